/*
 * Resolves a relative resource name to a file. The folders given to setDirectories are searched
 * first, in their order, then the compiled-in ":/brindel", so a file in a set folder hides the
 * built-in one.
 */
#include "palette/shell/BrindelResources.h"

#include <QFileInfo>

// Outside any namespace, as the resource initialiser requires.
static void initBrindelResources()
{
    Q_INIT_RESOURCE(brindel);
}

namespace vantle::BrindelResources {

namespace {

QStringList& extraDirectories()
{
    static QStringList folders;
    return folders;
}

} // namespace

QStringList directories()
{
    // The static runs the registration once, before the built-in path is first handed out.
    static const bool initialised = (initBrindelResources(), true);
    Q_UNUSED(initialised);
    return extraDirectories() + QStringList{QStringLiteral(":/brindel")};
}

void setDirectories(const QStringList& folders)
{
    extraDirectories() = folders;
}

QString path(const QString& relative)
{
    // Whole segments are compared: "a/../b" is refused, "a..b" is not.
    if (relative.isEmpty() || relative.startsWith(u'/') || relative.split(u'/').contains(QStringLiteral("..")))
        return {};
    for (const QString& folder : directories()) {
        const QString candidate = folder + u'/' + relative;
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return {};
}

} // namespace vantle::BrindelResources
