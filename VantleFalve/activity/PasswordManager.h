#pragma once
// The desktop's password manager (the keyring's own application, such as
// GNOME's Passwords and Keys or KWalletManager), found through its desktop
// entry and started as an argument list from the entry's Exec line.

#include <QString>
#include <QStringList>

#include <optional>

namespace vantle {

namespace PasswordManager {

enum class Outcome { Opened, NotFound, Failed };

struct Command {
    QString desktopId;     // e.g. "org.gnome.seahorse.Application.desktop"
    QString program;
    QStringList arguments;
};

// The entries tried, in order: the current desktop's own manager first
// (KDE's for a KDE session), then the others.
QStringList candidates(const QString& currentDesktop);

// The command of the first candidate with a usable entry (not Hidden, its
// TryExec found) in the data folders, searched in order. dataDirs empty:
// XDG_DATA_HOME, then XDG_DATA_DIRS, with their defaults.
std::optional<Command> find(QStringList dataDirs = {}, const QString& currentDesktop = {});

// The words of an Exec value with its quoting undone and field codes removed;
// none when it is malformed or empty.
std::optional<QStringList> execArguments(const QString& exec);

// Finds the manager for this session and starts it, detached; NotFound when
// no entry is installed, Failed when it could not be started.
Outcome open();

} // namespace PasswordManager

} // namespace vantle
