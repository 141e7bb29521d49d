#pragma once
// Small fixtures shared by the palette's delegate tests.

#include "platform/Workspace.h"

#include <QString>

namespace vantle::palette::testing {

// An installed application as the desktop entries would give it.
inline InstalledApplication installed(const QString& id, const QString& name)
{
    InstalledApplication app;
    app.desktopId = id;
    app.name = name;
    app.path = QStringLiteral("/usr/share/applications/%1.desktop").arg(id);
    return app;
}

} // namespace vantle::palette::testing
