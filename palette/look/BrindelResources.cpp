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

QImage markImage(int pixels, const QStringList& names)
{
    for (const QString& name : names) {
        const QString file = path(name);
        if (file.isEmpty())
            continue;
        // A drawing made ahead at this size, beside the SVG it was drawn from,
        // is read instead: no SVG renderer is loaded for it.
        if (file.endsWith(QLatin1String(".svg"))) {
            const QString drawn = file.chopped(4) + QStringLiteral("-%1.png").arg(pixels);
            if (QFileInfo(drawn).isFile()) {
                // Read as PNG by Qt's own reader, without asking every image
                // plugin whether it knows the file.
                QImageReader png(drawn, "png");
                png.setAutoDetectImageFormat(false);
                if (const QImage image = png.read(); !image.isNull() && image.size() == QSize(pixels, pixels))
                    return image;
            }
        }
        QImageReader reader(file);
        reader.setScaledSize(QSize(pixels, pixels));
        const QImage image = reader.read();
        if (!image.isNull())
            return image;
    }
    return {};
}

QIcon windowIcon()
{
    QIcon icon;
    for (const QString& name : {QStringLiteral("vantle-small.svg"), QStringLiteral("vantle-small.png")}) {
        for (int size : {16, 24, 32, 48, 64, 128, 256}) {
            const QImage image = markImage(size, {name});
            if (!image.isNull())
                icon.addPixmap(QPixmap::fromImage(image));
        }
        if (!icon.isNull())
            return icon;
    }
    return icon;
}

} // namespace vantle::BrindelResources
