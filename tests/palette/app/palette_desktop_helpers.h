#pragma once
// What the palette's desktop tests share: the Qt helper application under
// names of its own, its desktop entries, and a palette kept in the test's
// home. Needs A11Y_HELPER_APP, the helper's path.
#include "palette/app/AppDelegate.h"
#include "tests/palette/trip/a11y_apps.h"

#include <QFile>
#include <QTemporaryDir>

namespace vantle::palette::testing {

// A helper application under another name, so that two stand for two
// different applications.
class NamedHelper : public vantle::test::HelperDriver {
public:
    explicit NamedHelper(const QString& name)
        : HelperDriver(QStringLiteral(A11Y_HELPER_APP), {QStringLiteral("--name"), name})
    {
    }
};

// A desktop entry for a named helper, told apart from the others by its
// window class.
inline bool writeHelperEntry(const QString& dir, const QString& id, const QString& name)
{
    QFile file(dir + u'/' + id + QStringLiteral(".desktop"));
    return file.open(QIODevice::WriteOnly)
        && file.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2 --name %3\n"
                                     "StartupWMClass=%3\n")
                          .arg(name, QStringLiteral(A11Y_HELPER_APP), id)
                          .toUtf8())
               > 0;
}

// The palette's bundle and resources inside the test's home.
inline AppDelegate::Parts partsIn(const QTemporaryDir& home)
{
    AppDelegate::Parts parts;
    parts.bundlePath = home.filePath(QStringLiteral("Brindel.app"));
    parts.resourceDirectory = home.filePath(QStringLiteral("resources"));
    return parts;
}

} // namespace vantle::palette::testing
