// Desktop entries over fixture data folders: Exec parsing and field codes,
// localized names, precedence between folders, hidden and filtered entries,
// TryExec, and the cache noticing a new entry.
#include "platform/DesktopEntries.h"
#include "platform/X11Workspace.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vantle;

namespace {

// Fills the entry in memory without going through parse, so exec is the value as it stands after
// file escapes are undone. Name, icon and path are set because %c, %i and %k are replaced from
// them.
DesktopEntry entryWithExec(const QString& exec, bool terminal = false)
{
    DesktopEntry entry;
    entry.exec = exec;
    entry.terminal = terminal;
    entry.app.name = QStringLiteral("My App");
    entry.app.icon = QStringLiteral("my-icon");
    entry.app.path = QStringLiteral("/usr/share/applications/my.desktop");
    return entry;
}

// Returns void because ASSERT_TRUE needs that. A failed open therefore ends only this helper, and
// the calling test runs on. The file is closed when QFile leaves scope, so the text is written out
// before the caller continues.
void write(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// The smallest application entry these tests use. The extra text lands after Exec in the same
// group, so it can add keys such as Hidden or Name[de].
QByteArray app(const QByteArray& name, const QByteArray& extra = {})
{
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=/bin/true %U\n" + extra;
}

// Keeps the order of the list, so comparing the result checks sorting as well as content.
QStringList ids(const QList<DesktopEntry>& entries)
{
    QStringList out;
    for (const DesktopEntry& e : entries)
        out << e.app.desktopId;
    return out;
}

// Sets an environment variable for one scope and puts the former state back at its end, including
// when an ASSERT leaves the test early.
class EnvGuard {
public:
    // The old value is read in the initializers, which run before the body overwrites it.
    EnvGuard(const char* name, const QByteArray& value) : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~EnvGuard()
    {
        // qgetenv gives an empty array both for an unset and for an empty variable; m_had tells
        // them apart, so a variable that was unset is removed again instead of being left empty.
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // The pointer is kept, not the text, so the name has to outlive the guard; string literals do.
    const char* m_name;
    QByteArray m_old;
    bool m_had;
};

} // namespace

TEST(DesktopEntryExec, CommandLinesFromExecValues)
{
    // The space in the path shows that a substituted file stays one argument and is not split
    // again.
    const QUrl a = QUrl::fromLocalFile(QStringLiteral("/tmp/a b.txt"));
    const QUrl b = QUrl::fromLocalFile(QStringLiteral("/tmp/c.txt"));
    const QUrl web(QStringLiteral("https://example.org/x?y=1"));
    struct Case {
        const char* exec;
        QList<QUrl> urls;
        // The outer list holds one item per process to start, the inner one its arguments. %U puts
        // both addresses into one command, while %u with the same two gives two commands.
        QList<QStringList> expected;
    };
    // Quotes and spaces split the template before values go in: --name=%c stays one argument
    // although the name is "My App". %i becomes two arguments, --icon and the icon name. %d and %m
    // vanish without leaving an empty argument, and %% becomes a single percent sign.
    const QList<Case> cases{
        {"foo %U", {a, web}, {{"foo", "/tmp/a b.txt", "https://example.org/x?y=1"}}},
        {"foo %U", {}, {{"foo"}}},
        {"foo %u", {a, web}, {{"foo", "/tmp/a b.txt"}, {"foo", "https://example.org/x?y=1"}}},
        {"foo --new-window %u", {web}, {{"foo", "--new-window", "https://example.org/x?y=1"}}},
        {"foo %F", {a, b}, {{"foo", "/tmp/a b.txt", "/tmp/c.txt"}}},
        {"\"/opt/My App/run\" \"two words\" %f", {b}, {{"/opt/My App/run", "two words", "/tmp/c.txt"}}},
        // Inside quotes a backslash protects " ` $ and itself; nothing is expanded by a shell.
        {"sh -c \"echo \\\"hi\\\" \\$HOME \\`x\\` \\\\\"", {},
         {{"sh", "-c", "echo \"hi\" $HOME `x` \\"}}},
        {"foo; rm -rf ~ $(id) %u", {web}, {{"foo;", "rm", "-rf", "~", "$(id)", "https://example.org/x?y=1"}}},
        {"foo %i --name=%c %k", {}, {{"foo", "--icon", "my-icon", "--name=My App", "/usr/share/applications/my.desktop"}}},
        {"foo 100%% %d %m %U", {b}, {{"foo", "100%", "/tmp/c.txt"}}},
    };
    for (const Case& c : cases) {
        const auto lines = DesktopEntryFormat::commandLines(entryWithExec(QString::fromUtf8(c.exec)), c.urls);
        ASSERT_TRUE(lines.has_value()) << c.exec << ": " << lines.error().toStdString();
        EXPECT_EQ(*lines, c.expected) << c.exec;
    }
}

TEST(WorkspaceRules, InterpretersAreKnownByTheirExecutablesName)
{
    // Only the last part of the path counts, so /opt/python/app is no interpreter. A version may
    // follow the name, as in python3.11, node-18 or bash5_1, but not other text, as in
    // python3-config. Case matters for Rscript, and a trailing newline must not slip through, as
    // it would with a pattern ending in a plain dollar sign.
    const std::pair<const char*, bool> executables[] = {
        {"/usr/bin/python3.11", true}, {"python", true},        {"/usr/bin/nodejs", true}, {"node-18", true},
        {"/bin/sh", true},             {"bash5_1", true},       {"Rscript", true},         {"rscript", false},
        {"/usr/bin/shotwell", false},  {"python3-config", false}, {"pythonw", false},        {"/usr/bin/ssh", false},
        {"/opt/python/app", false},    {"", false},             {"python3\n", false},      {"xbash", false},
    };
    for (const auto& [executable, interpreter] : executables)
        EXPECT_EQ(X11Workspace::isInterpreter(QString::fromUtf8(executable)), interpreter) << executable;
}

TEST(DesktopEntryExec, RefusedCommandLines)
{
    const QUrl web(QStringLiteral("https://example.org/"));
    const QList<std::pair<const char*, QList<QUrl>>> cases{
        {"foo %x", {}},             // unknown field code
        {"foo \"open", {}},         // unbalanced quote
        {"", {}},                   // nothing to run
        {"foo %f", {web}},          // a file-only program given a web address
        {"foo 50%", {}},            // lone percent sign
    };
    // Only the refusal is checked, not the wording of the error.
    for (const auto& [exec, urls] : cases)
        EXPECT_FALSE(DesktopEntryFormat::commandLines(entryWithExec(QString::fromUtf8(exec)), urls).has_value()) << exec;
}

TEST(DesktopEntryExec, TerminalProgramsRunInATerminal)
{
    const auto lines = DesktopEntryFormat::commandLines(entryWithExec(QStringLiteral("htop"), true), {});
    ASSERT_TRUE(lines.has_value());
    // The terminal and its -e go in front as separate arguments, and the program's own command
    // follows unchanged.
    EXPECT_EQ(*lines, (QList<QStringList>{{"x-terminal-emulator", "-e", "htop"}}));
}

TEST(DesktopEntryParse, ValuesEscapesAndLocalizedNames)
{
    // C++ escaping comes on top of the file's: the Exec value in the file is ed \\n %F with two
    // backslashes. Read once from left to right, that gives one backslash and the letter n, not a
    // line break.
    const QByteArray text = "# comment\n[Desktop Entry]\nType=Application\n"
                            "Name=Editor\nName[de]=Bearbeiter\nName[de_DE]=Editor DE\nName[sr@latin]=Urednik\n"
                            "GenericName=Text\\sEditor\nExec=ed \\\\n %F\nOnlyShowIn=GNOME;X\\;Y;\n"
                            "NoDisplay=true\n[Desktop Action new]\nName=Other group\n";
    // The encoding after the dot is ignored. The closest key wins: de_DE has its own name, de_AT
    // falls back to de, and sr_RS@latin falls back to sr@latin. With no match the plain Name is
    // used. The Name in the later action group must never replace it.
    const QList<std::pair<const char*, const char*>> names{
        {"de_DE.UTF-8", "Editor DE"}, {"de_AT", "Bearbeiter"}, {"sr_RS@latin", "Urednik"},
        {"fr_FR", "Editor"}, {"C", "Editor"}, {"", "Editor"}};
    for (const auto& [locale, name] : names) {
        const auto entry = DesktopEntryFormat::parse(text, QString::fromUtf8(locale));
        ASSERT_TRUE(entry.has_value()) << locale;
        EXPECT_EQ(entry->app.name, QString::fromUtf8(name)) << locale;
    }
    const auto entry = DesktopEntryFormat::parse(text, {});
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->app.genericName, "Text Editor");
    EXPECT_EQ(entry->exec, "ed \\n %F");
    // The program is the first word of Exec, without its arguments.
    EXPECT_EQ(entry->app.program, "ed");
    EXPECT_EQ(entry->onlyShowIn, (QStringList{"GNOME", "X;Y"}));
    EXPECT_TRUE(entry->app.noDisplay);
    // An entry needs the [Desktop Entry] group and, as the next check shows, a Name.
    EXPECT_FALSE(DesktopEntryFormat::parse("[Other]\nName=x\n", {}).has_value());
    EXPECT_FALSE(DesktopEntryFormat::parse("[Desktop Entry]\nType=Application\nExec=x\n", {}).has_value());
}

TEST(DesktopEntryParse, ListEscapesAreReadInPairs)
{
    // Written as in the file: "\\" is a backslash, "\;" a semicolon inside an item.
    const QList<std::pair<QByteArray, QStringList>> cases{
        {"a;b;", {"a", "b"}},
        {"X\\;Y;", {"X;Y"}},
        {"a\\\\;b", {"a\\", "b"}},
        {"a\\\\\\;b;", {"a\\;b"}},
        {"a\\sb;;c\\", {"a b", "c\\"}},
    };
    for (const auto& [raw, items] : cases) {
        // For a\\\;b; the first pair gives a backslash and the second a semicolon, so the item is
        // a\;b. In a\\;b the pair is used up before the semicolon, which therefore separates.
        // Empty items are dropped, and a lone backslash at the end is kept. Parsing succeeds
        // without an Exec line.
        const auto entry = DesktopEntryFormat::parse("[Desktop Entry]\nType=Application\nName=x\nMimeType=" + raw + "\n", {});
        ASSERT_TRUE(entry.has_value()) << raw.constData();
        EXPECT_EQ(entry->mimeTypes, items) << raw.constData();
    }
}

TEST(DesktopEntries, PrecedenceVisibilityAndTryExec)
{
    // Declared before the entries, so it is destroyed after them and the folders exist for as long
    // as they are in use.
    QTemporaryDir tmp;
    const QString home = tmp.filePath(QStringLiteral("home"));
    const QString system = tmp.filePath(QStringLiteral("system"));
    // A colon-separated list, of which one matching name is enough: Plasma lets kde-only in, and
    // KDE keeps not-kde out.
    const EnvGuard desktop("XDG_CURRENT_DESKTOP", "KDE:Plasma");
    const EnvGuard lang("LC_ALL", "de_DE.UTF-8");

    write(system + "/applications/editor.desktop", app("System Editor"));
    // The same id as the system's file, so this one replaces it whole.
    write(home + "/applications/editor.desktop", app("Home Editor", "Name[de]=Heim\n"));
    write(system + "/applications/removed.desktop", app("Removed"));
    // Hidden in the first folder takes the id away altogether; the system's visible entry must not
    // show through.
    write(home + "/applications/removed.desktop", app("Removed", "Hidden=true\n"));
    write(system + "/applications/helper.desktop", app("Helper", "NoDisplay=true\n"));
    write(system + "/applications/gnome-only.desktop", app("Gnome Only", "OnlyShowIn=GNOME;\n"));
    write(system + "/applications/kde-only.desktop", app("KDE Only", "OnlyShowIn=Plasma;\n"));
    write(system + "/applications/not-kde.desktop", app("Not KDE", "NotShowIn=KDE;\n"));
    write(system + "/applications/missing.desktop", app("Missing", "TryExec=/nonexistent/program\n"));
    // A bare name is looked up on PATH, unlike the absolute path of the entry before.
    write(system + "/applications/present.desktop", app("Present", "TryExec=sh\n"));
    // A subfolder becomes part of the id, joined with a dash: kde4-sub.
    write(system + "/applications/kde4/sub.desktop", app("Sub"));
    write(system + "/applications/link.desktop", "[Desktop Entry]\nType=Link\nName=Link\nURL=https://x/\n");
    // A broken file in the first folder does not hide a good one behind it.
    write(home + "/applications/broken.desktop", "not an entry");
    write(system + "/applications/broken.desktop", app("Mended"));

    // Folders are given in order of precedence, the first one winning.
    DesktopEntries entries({home, system});
    // Sorted by id, not by shown name: "Mended" comes before "Heim" because broken sorts before
    // editor.
    EXPECT_EQ(ids(entries.listed()),
              (QStringList{"broken", "editor", "kde-only", "kde4-sub", "present"}));
    EXPECT_EQ(entries.entry("editor")->app.name, "Heim");
    EXPECT_EQ(entries.entry("editor")->app.path, QDir::cleanPath(home + "/applications/editor.desktop"));
    EXPECT_EQ(entries.entry("broken")->app.name, "Mended");
    EXPECT_FALSE(entries.entry("removed").has_value());
    // A failed TryExec removes the entry even when asked for by id, whereas NoDisplay and
    // OnlyShowIn only keep it out of the list.
    EXPECT_FALSE(entries.entry("missing").has_value());
    EXPECT_FALSE(entries.entry("link").has_value());
    // Usable, though no menu lists them.
    ASSERT_TRUE(entries.entry("helper").has_value());
    EXPECT_TRUE(entries.entry("helper")->app.noDisplay);
    ASSERT_TRUE(entries.entry("gnome-only").has_value());
    EXPECT_FALSE(entries.entry("gnome-only")->listed());
    // The losing file's location is not the application's.
    EXPECT_FALSE(entries.entryAt(system + "/applications/editor.desktop").has_value());
    EXPECT_TRUE(entries.entryAt(home + "/applications/editor.desktop").has_value());
}

TEST(DesktopEntries, ANewEntryIsSeenAfterTheFolderChanges)
{
    QTemporaryDir tmp;
    const QString dir = tmp.filePath(QStringLiteral("data"));
    write(dir + "/applications/first.desktop", app("First"));
    DesktopEntries entries({dir});
    EXPECT_EQ(ids(entries.listed()), QStringList{"first"});

    // The spy has to exist before the file is written, or a change signal could be missed.
    QSignalSpy changed(&entries, &DesktopEntries::changed);
    write(dir + "/applications/second.desktop", app("Second"));
    // Runs the event loop, which delivers the notice, and returns as soon as the signal comes;
    // five seconds is only the limit.
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(ids(entries.listed()), (QStringList{"first", "second"}));

    // A folder that did not exist yet is noticed once it is made.
    QTemporaryDir other;
    const QString late = other.filePath(QStringLiteral("late"));
    // The data folder itself exists, but has no applications folder yet.
    QDir().mkpath(late);
    DesktopEntries lateEntries({late});
    EXPECT_TRUE(lateEntries.listed().isEmpty());
    QSignalSpy lateChanged(&lateEntries, &DesktopEntries::changed);
    // Makes the applications folder and the file in one go, before the event loop runs again.
    write(late + "/applications/new.desktop", app("New"));
    ASSERT_TRUE(lateChanged.wait(5000));
    EXPECT_EQ(ids(lateEntries.listed()), QStringList{"new"});
}

// The workspace keeps its list of installed applications between calls: an
// entry added or removed on disk is in, or gone from, the next list.
TEST(DesktopEntries, TheInstalledApplicationsFollowEntriesAddedAndRemoved)
{
    QTemporaryDir tmp;
    const QString dir = tmp.filePath(QStringLiteral("data"));
    write(dir + "/applications/first.desktop", app("First"));
    X11Workspace ws(nullptr, {dir});
    // Asks the workspace afresh on each call, so a stale kept list would show up.
    const auto installedIds = [&] {
        QStringList out;
        for (const InstalledApplication& a : ws.installedApplications())
            out << a.desktopId;
        return out;
    };
    EXPECT_EQ(installedIds(), QStringList{"first"});

    // Listens to the workspace's own entries, since those are what its list has to follow.
    QSignalSpy changed(&ws.entries(), &DesktopEntries::changed);
    write(dir + "/applications/second.desktop", app("Second"));
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(installedIds(), (QStringList{"first", "second"}));
    EXPECT_EQ(ws.application(QStringLiteral("second"))->name, QStringLiteral("Second"));

    ASSERT_TRUE(QFile::remove(dir + "/applications/first.desktop"));
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(installedIds(), QStringList{"second"});
}

TEST(DesktopEntries, DefaultHandlerFromMimeAppsListsThenDeclaredTypes)
{
    QTemporaryDir tmp;
    const QString data = tmp.filePath(QStringLiteral("data"));
    const QString config = tmp.filePath(QStringLiteral("config"));
    const QString systemConfig = tmp.filePath(QStringLiteral("etc"));
    // The desktop's name in lower case forms the file name test-mimeapps.list used below.
    const EnvGuard desktop("XDG_CURRENT_DESKTOP", "Test");
    write(data + "/applications/web-a.desktop", app("Web A", "MimeType=text/html;x-scheme-handler/https;\n"));
    write(data + "/applications/web-b.desktop", app("Web B", "MimeType=x-scheme-handler/https;\n"));
    write(data + "/applications/mail.desktop", app("Mail", "MimeType=x-scheme-handler/mailto;\n"));
    // The user's configuration folder comes before the system's, and the same order decides
    // between their lists.
    X11Workspace ws(nullptr, {data}, {config, systemConfig});
    // An address without a handler gives an empty id, so it can be compared like the others.
    auto handler = [&](const char* url) {
        const auto app = ws.defaultApplication(QUrl(QString::fromLatin1(url)));
        return app ? app->desktopId : QString();
    };
    // Nothing configured: an entry that declares the scheme.
    EXPECT_EQ(handler("https://example.org/"), "web-a");
    EXPECT_EQ(handler("mailto:a@example.org"), "mail");
    EXPECT_EQ(handler("gopher://x/"), "");
    // The system's choice, then the user's, then the user's choice for this desktop;
    // a listed id that is not installed is passed over.
    write(systemConfig + "/mimeapps.list", "[Default Applications]\nx-scheme-handler/https=web-b.desktop\n");
    // No event loop is run between writing a list and asking, so the new choice has to be picked
    // up by the call itself.
    EXPECT_EQ(handler("https://example.org/"), "web-b");
    // gone.desktop has no entry and is skipped, so web-a is next and beats the system's web-b.
    write(config + "/mimeapps.list", "[Added Associations]\nx-scheme-handler/https=web-a.desktop;\n"
                                     "[Default Applications]\nx-scheme-handler/https=gone.desktop;web-a.desktop;\n");
    EXPECT_EQ(handler("https://example.org/"), "web-a");
    // Lies in the same folder as the user's general list and wins over it for this desktop,
    // turning the answer back to web-b.
    write(config + "/test-mimeapps.list", "[Default Applications]\nx-scheme-handler/https=web-b.desktop\n");
    EXPECT_EQ(handler("https://example.org/"), "web-b");
}
