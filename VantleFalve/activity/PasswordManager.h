#pragma once
// The desktop's password manager (the keyring's own application, such as
// GNOME's Passwords and Keys or KWalletManager), found through its desktop
// entry and started, detached, as the argument list of the entry's Exec line.

#include <QString>
#include <QStringList>

#include <optional>

namespace vantle {

namespace PasswordManager {

enum class Outcome { Opened, NotFound, Failed };

struct Command {
    QString desktopId;     // e.g. "org.gnome.seahorse.Application"
    QString program;
    QStringList arguments;
};

// The desktop ids tried, in order: the current desktop's own manager first
// (KDE's in a KDE session), then the others.
QStringList candidates(const QString& currentDesktop);

// The command of the first candidate with a usable entry whose program is
// installed. dataDirs as for DesktopEntries (empty: the XDG folders).
std::optional<Command> find(const QStringList& dataDirs = {}, const QString& currentDesktop = {});

// Finds the manager for this session and starts it: NotFound when none is
// installed, Failed when it could not be started.
Outcome open();

} // namespace PasswordManager

} // namespace vantle
