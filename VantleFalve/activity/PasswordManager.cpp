#include "VantleFalve/activity/PasswordManager.h"

#include "VantleFalve/activity/ConnectionRules.h"
#include "platform/ChildProcess.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QStandardPaths>

namespace vantle {

namespace PasswordManager {

namespace {

const QString kGnome = QStringLiteral("org.gnome.seahorse.Application.desktop");
const QString kGnomeOld = QStringLiteral("seahorse.desktop");
const QString kKde5 = QStringLiteral("org.kde.kwalletmanager5.desktop");
const QString kKde = QStringLiteral("org.kde.kwalletmanager.desktop");
const QString kKdeOld = QStringLiteral("kwalletmanager5-kwalletd.desktop");

QStringList xdgDataDirs()
{
    QStringList dirs;
    const QString home = qEnvironmentVariable("XDG_DATA_HOME");
    dirs << (QDir::isAbsolutePath(home) ? home : QDir::homePath() + QStringLiteral("/.local/share"));
    QString system = qEnvironmentVariable("XDG_DATA_DIRS");
    if (system.isEmpty())
        system = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& dir : system.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(dir))
            dirs << dir;
    }
    return dirs;
}

// The general escapes of a desktop entry string value.
QString unescapeValue(const QString& value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case 's': out += QLatin1Char(' '); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'r': out += QLatin1Char('\r'); break;
        default: out += next; break;
        }
    }
    return out;
}

struct Entry {
    QString exec;
    QString tryExec;
    bool hidden = false;
    bool application = false;
};

std::optional<Entry> readEntry(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > 1024 * 1024)
        return std::nullopt;
    Entry entry;
    bool inMain = false;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inMain = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMain)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("Exec"))
            entry.exec = unescapeValue(value);
        else if (key == QLatin1String("TryExec"))
            entry.tryExec = unescapeValue(value);
        else if (key == QLatin1String("Hidden"))
            entry.hidden = value == QLatin1String("true");
        else if (key == QLatin1String("Type"))
            entry.application = value == QLatin1String("Application");
    }
    return entry;
}

bool executableFound(const QString& program)
{
    if (program.contains(QLatin1Char('/')))
        return QFileInfo(program).isExecutable() && QFileInfo(program).isFile();
    return !QStandardPaths::findExecutable(program).isEmpty();
}

} // namespace

QStringList candidates(const QString& currentDesktop)
{
    const QStringList gnome = {kGnome, kGnomeOld};
    const QStringList kde = {kKde5, kKde, kKdeOld};
    const bool kdeSession = currentDesktop.split(QLatin1Char(':')).contains(QStringLiteral("KDE"));
    return kdeSession ? kde + gnome : gnome + kde;
}

std::optional<QStringList> execArguments(const QString& exec)
{
    QStringList words;
    QString word;
    bool inWord = false;
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                quoted = false;
            } else if (c == QLatin1Char('\\') && i + 1 < exec.size()
                       && QStringLiteral("\"`$\\").contains(exec.at(i + 1))) {
                word += exec.at(++i);
            } else {
                word += c;
            }
            continue;
        }
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            inWord = true;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quoted)
        return std::nullopt;
    if (inWord)
        words << word;

    // Field codes: the file and URL ones take nothing here and go; "%%" is a
    // percent sign; deprecated and unknown codes are dropped as well.
    QStringList arguments;
    for (const QString& w : std::as_const(words)) {
        if (w.size() == 2 && w.startsWith(QLatin1Char('%')) && w != QLatin1String("%%"))
            continue;
        QString expanded;
        for (qsizetype i = 0; i < w.size(); ++i) {
            if (w.at(i) == QLatin1Char('%') && i + 1 < w.size()) {
                if (w.at(i + 1) == QLatin1Char('%'))
                    expanded += QLatin1Char('%');
                ++i;
                continue;
            }
            expanded += w.at(i);
        }
        arguments << expanded;
    }
    if (arguments.isEmpty() || arguments.first().isEmpty())
        return std::nullopt;
    return arguments;
}

std::optional<Command> find(QStringList dataDirs, const QString& currentDesktop)
{
    if (dataDirs.isEmpty())
        dataDirs = xdgDataDirs();
    for (const QString& id : candidates(currentDesktop)) {
        // The first folder holding the id decides for it, usable or not.
        for (const QString& dir : std::as_const(dataDirs)) {
            const QString path = dir + QStringLiteral("/applications/") + id;
            if (!QFileInfo::exists(path))
                continue;
            const std::optional<Entry> entry = readEntry(path);
            if (!entry || entry->hidden || !entry->application)
                break;
            if (!entry->tryExec.isEmpty() && !executableFound(entry->tryExec))
                break;
            const std::optional<QStringList> words = execArguments(entry->exec);
            if (!words || !executableFound(words->first()))
                break;
            return Command{id, words->first(), words->mid(1)};
        }
    }
    return std::nullopt;
}

Outcome open()
{
    const std::optional<Command> command = find({}, qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
    if (!command)
        return Outcome::NotFound;
    if (const std::optional<QString> error = launchDetached(command->program, command->arguments)) {
        qCWarning(lcConnections) << "could not start" << command->desktopId << ":" << *error;
        return Outcome::Failed;
    }
    return Outcome::Opened;
}

} // namespace PasswordManager

} // namespace vantle
