// Choosing the desktop's password manager among desktop entries in
// temporary data folders, and starting it as a real detached process.
#include "VantleFalve/activity/PasswordManager.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace vantle;

namespace {

// Creates missing parent folders and replaces any earlier content, so a test can rewrite an entry
// under the same path. A failed open marks the test as failed but returns only from this helper.
void writeFile(const QString& path, const QByteArray& text, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();
    // The file is created without the right to execute; a script has to be given it before it can
    // be started.
    if (executable)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// `extra` is placed before the action group, so a line like "Hidden=true" belongs to the main
// entry. The action's own Exec is a decoy: a reader that ignores group headers could take
// /bin/false for the program.
QByteArray entry(const QByteArray& exec, const QByteArray& extra = {})
{
    return "[Desktop Entry]\nType=Application\nName=Keys\nExec=" + exec + "\n" + extra
        + "\n[Desktop Action new]\nExec=/bin/false\n";
}

const QString kGnome = QStringLiteral("org.gnome.seahorse.Application.desktop");
const QString kKde = QStringLiteral("org.kde.kwalletmanager5.desktop");
const QString kGnomeId = QStringLiteral("org.gnome.seahorse.Application");
const QString kKdeId = QStringLiteral("org.kde.kwalletmanager5");

} // namespace

// Both managers are installed, so only the desktop name can decide between them. "ubuntu:KDE" is a
// colon-separated list in which KDE stands second. The %U of KDE's entry must vanish from the
// arguments, as there are no URLs to pass.
TEST(PasswordManager, TheSessionsOwnManagerComesFirst)
{
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("share"));
    writeFile(data + "/applications/" + kGnome, entry("/bin/true --gnome"));
    writeFile(data + "/applications/" + kKde, entry("/bin/true --kde %U"));

    const auto gnome = PasswordManager::find({data}, QStringLiteral("GNOME"));
    ASSERT_TRUE(gnome);
    EXPECT_EQ(gnome->desktopId, kGnomeId);
    EXPECT_EQ(gnome->program, QStringLiteral("/bin/true"));
    EXPECT_EQ(gnome->arguments, QStringList{"--gnome"});

    const auto kde = PasswordManager::find({data}, QStringLiteral("ubuntu:KDE"));
    ASSERT_TRUE(kde);
    EXPECT_EQ(kde->desktopId, kKdeId);
    EXPECT_EQ(kde->arguments, QStringList{"--kde"});
}

// Folders are searched in the order given, and an entry in an earlier folder stands in for one of
// the same name in a later folder, even when it is itself unusable.
TEST(PasswordManager, UnusableEntriesAreSkipped)
{
    QTemporaryDir dir;
    const QString user = dir.filePath(QStringLiteral("user"));
    const QString system = dir.filePath(QStringLiteral("system"));

    // The user's folder hides GNOME's manager; the system one is then not used.
    writeFile(user + "/applications/" + kGnome, entry("/bin/true", "Hidden=true"));
    // The argument "--system" tells this entry apart from the user's one when it is found further
    // down.
    writeFile(system + "/applications/" + kGnome, entry("/bin/true --system"));
    // KDE's names a program that is not installed.
    writeFile(system + "/applications/" + kKde, entry("/bin/true", "TryExec=" + dir.filePath("nothing").toUtf8()));
    EXPECT_FALSE(PasswordManager::find({user, system}, QStringLiteral("GNOME")));

    // Without the hiding entry the system one is found.
    QFile::remove(user + "/applications/" + kGnome);
    const auto found = PasswordManager::find({user, system}, QStringLiteral("GNOME"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->arguments, QStringList{"--system"});

    // A program that does not exist is as good as no entry.
    writeFile(user + "/applications/" + kGnome, entry(dir.filePath("missing-program").toUtf8()));
    // The system entry is still there and usable, but the user's entry of the same name hides it,
    // so nothing is found.
    EXPECT_FALSE(PasswordManager::find({user, system}, QStringLiteral("GNOME")));
}

TEST(PasswordManager, OpenStartsTheEntrysProgram)
{
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("data"));
    const QString marker = dir.filePath(QStringLiteral("started"));
    // The space in the file name makes the start depend on the quotes in Exec being read
    // correctly.
    const QString script = dir.filePath(QStringLiteral("keys tool"));
    // Writes its first argument to the file named by its second, without a newline, so the content
    // can be compared exactly.
    writeFile(script, "#!/bin/sh\nprintf '%s' \"$1\" > \"$2\"\n", true);

    qputenv("XDG_DATA_HOME", data.toUtf8());
    // Points at a folder that was never created, so a password manager installed on the machine
    // running the test cannot be found and opened.
    qputenv("XDG_DATA_DIRS", dir.filePath(QStringLiteral("empty")).toUtf8());
    qputenv("XDG_CURRENT_DESKTOP", "GNOME");

    EXPECT_EQ(PasswordManager::open(), PasswordManager::Outcome::NotFound);

    writeFile(data + "/applications/" + kGnome,
              entry("\"" + script.toUtf8() + "\" \"with space\" \"" + marker.toUtf8() + "\" %U"));
    EXPECT_EQ(PasswordManager::open(), PasswordManager::Outcome::Opened);
    // The process is detached, so its end cannot be waited for. The size is tested rather than
    // mere existence because the shell creates the file empty before printf writes to it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(marker).size() > 0; }, 10000));
    QFile written(marker);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("with space"));

    // An executable that cannot be run (its interpreter is missing).
    const QString broken = dir.filePath(QStringLiteral("broken"));
    // The file exists and is executable, so the lookup accepts it and only the start goes wrong.
    // That must be reported as Failed, not as NotFound.
    writeFile(broken, "#!/nonexistent/interpreter\n", true);
    writeFile(data + "/applications/" + kGnome, entry(broken.toUtf8()));
    EXPECT_EQ(PasswordManager::open(), PasswordManager::Outcome::Failed);
}
