#include "palette/look/BrindelResources.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPixmap>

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
    if (relative.isEmpty() || relative.startsWith(u'/') || relative.split(u'/').contains(QStringLiteral("..")))
        return {};
    for (const QString& folder : directories()) {
        const QString candidate = folder + u'/' + relative;
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return {};
}

QIcon windowIcon()
{
    QIcon icon;
    for (const QString& name : {QStringLiteral("vantle-small.svg"), QStringLiteral("vantle-small.png")}) {
        const QString file = path(name);
        if (file.isEmpty())
            continue;
        for (int size : {16, 24, 32, 48, 64, 128, 256}) {
            QImageReader reader(file);
            reader.setScaledSize(QSize(size, size));
            const QImage image = reader.read();
            if (!image.isNull())
                icon.addPixmap(QPixmap::fromImage(image));
        }
        if (!icon.isNull())
            return icon;
    }
    return icon;
}

} // namespace vantle::BrindelResources
