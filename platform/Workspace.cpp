/*
 * Resolves an entry file's URL by turning it into a desktop id and asking the subclass's
 * application() for that id.
 */
#include "platform/Workspace.h"

#include "platform/DesktopEntries.h"

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

namespace vantle {

qint64 Workspace::ownProcessId() const
{
    return static_cast<qint64>(::getpid());
}

std::optional<InstalledApplication> Workspace::applicationAt(const QUrl& url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    // Cleaning is textual: "/a//b.desktop" becomes "/a/b.desktop", symlinks stay unresolved.
    const QString path = QDir::cleanPath(url.toLocalFile());
    auto found = application(desktopIdOf(url));
    // The id may be won by another file; a shadowed entry's location yields nothing.
    if (!found || found->path != path)
        return std::nullopt;
    return found;
}

QString Workspace::desktopIdOf(const QUrl& location)
{
    if (!location.isLocalFile())
        return {};
    return DesktopEntries::idOf(location.toLocalFile(), DesktopEntries::xdgDataDirs());
}

} // namespace vantle
