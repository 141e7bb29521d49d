/*
 * Turns the session's desktop name into an ordered list of desktop ids, takes the first whose
 * entry gives a command line with an installed program, and starts that program detached. open
 * runs these steps and tells a manager that was not found from one that failed to start.
 */
#include "VantleFalve/activity/PasswordManager.h"

#include "VantleFalve/activity/ConnectionRules.h"
#include "platform/ChildProcess.h"
#include "platform/DesktopEntries.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace vantle {

namespace PasswordManager {

namespace {

bool installed(const QString& program)
{
    // A program with a slash is checked as a file; a bare name is searched for in PATH.
    if (program.contains(QLatin1Char('/'))) {
        const QFileInfo info(program);
        return info.isFile() && info.isExecutable();
    }
    return !QStandardPaths::findExecutable(program).isEmpty();
}

} // namespace

QStringList candidates(const QString& currentDesktop)
{
    const QStringList gnome = {QStringLiteral("org.gnome.seahorse.Application"), QStringLiteral("seahorse")};
    const QStringList kde = {QStringLiteral("org.kde.kwalletmanager5"), QStringLiteral("org.kde.kwalletmanager")};
    // The variable can hold several names split by colons, so one whole part must match: "X:KDE"
    // counts, "KDEX" does not.
    const bool kdeSession = currentDesktop.split(QLatin1Char(':')).contains(QStringLiteral("KDE"));
    return kdeSession ? kde + gnome : gnome + kde;
}

std::optional<Command> find(const QStringList& dataDirs, const QString& currentDesktop)
{
    DesktopEntries entries(dataDirs);
    for (const QString& id : candidates(currentDesktop)) {
        const std::optional<DesktopEntry> entry = entries.entry(id);
        if (!entry)
            continue;
        const auto lines = DesktopEntryFormat::commandLines(*entry, {});
        // An unusable entry is logged and passed over, so it does not keep a later candidate from
        // being found.
        if (!lines || lines->isEmpty() || lines->first().isEmpty()) {
            qCWarning(lcConnections) << "unusable command line in" << entry->app.path;
            continue;
        }
        const QStringList& words = lines->first();
        if (!installed(words.first()))
            continue;
        return Command{id, words.first(), words.mid(1)};
    }
    return std::nullopt;
}

Outcome open()
{
    const std::optional<Command> command = find({}, qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
    if (!command)
        return Outcome::NotFound;
    if (const std::optional<QString> error = launchDetached(command->program, command->arguments)) {
        qCWarning(lcConnections).noquote() << "could not start" << command->desktopId << ":" << *error;
        return Outcome::Failed;
    }
    return Outcome::Opened;
}

} // namespace PasswordManager

} // namespace vantle
