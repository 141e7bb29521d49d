#include "palette/destinations/ProviderMarks.h"

#include "palette/look/BrindelColor.h"
#include "palette/look/BrindelResources.h"
#include "common/Characters.h"
#include "palette/policy/OfficialSites.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QIcon>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QSettings>
#include <QStandardPaths>

#include <cstdlib>
#include <limits>

namespace vantle::ProviderMarks {

namespace {

constexpr qreal renderScale = 2.0;

QHash<QString, QImage>& mutableCache()
{
    static QHash<QString, QImage> marks;
    return marks;
}

bool usesWholeSquare(const QString& slug)
{
    return slug == u"ltx" || slug == u"higgsfield" || slug == u"typesafe";
}

QImage loadImage(const QString& path, int side)
{
    if (path.isEmpty())
        return {};
    // Read as the format the file's name says: a reader left to work the format
    // out asks every image format plugin, and they stay loaded with their
    // libraries for the life of the process. Only a file whose name says nothing
    // known, or whose content is not what its name says, is read that way.
    static const QList<QByteArray> named{"png", "svg", "svgz", "xpm", "ico", "jpg", "jpeg", "webp"};
    const QByteArray suffix = QFileInfo(path).suffix().toLower().toLatin1();
    const auto read = [&](QImageReader& reader) {
        // Vector images are rendered at the size the mark needs, in their
        // own proportions.
        if (reader.format() == "svg" || reader.format() == "svgz") {
            QSize size = reader.size();
            size = size.isEmpty() ? QSize(side, side) : size.scaled(side, side, Qt::KeepAspectRatio);
            reader.setScaledSize(size);
        }
        return reader.read();
    };
    if (named.contains(suffix)) {
        QImageReader reader(path, suffix);
        reader.setAutoDetectImageFormat(false);
        if (QImage image = read(reader); !image.isNull())
            return image;
    }
    QImageReader reader(path);
    return read(reader);
}

void drawMark(QPainter& painter, const QImage& source, bool whole, const QString& label)
{
    const QRectF rect(0, 0, markSize, markSize);
    painter.fillRect(rect, Qt::white);
    if (!source.isNull() && source.width() > 0 && source.height() > 0) {
        const QSizeF imageSize = source.deviceIndependentSize();
        const qreal inset = whole ? 0 : 4;
        const qreal available = markSize - inset;
        const qreal scale = std::min(available / imageSize.width(), available / imageSize.height());
        const QSizeF drawn = imageSize * scale;
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(QPointF((markSize - drawn.width()) / 2, (markSize - drawn.height()) / 2), drawn),
                          source);
        return;
    }
    painter.fillRect(rect, BrindelColor::lime());
    const QString letter = firstCharacter(label).toUpper();
    const QFont font = systemFontOf(14, QFont::Bold);
    const QFontMetricsF metrics(font);
    const qreal width = metrics.horizontalAdvance(letter);
    const qreal height = metrics.height();
    painter.setFont(font);
    painter.setPen(BrindelColor::ink());
    painter.drawText(QRectF((markSize - width) / 2, (markSize - height) / 2, width, height), Qt::AlignCenter,
                     letter);
}

// The value of one key of a desktop entry's [Desktop Entry] group.
QString desktopEntryValue(const QString& path, const QString& key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text) || file.size() > 1024 * 1024)
        return {};
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            inEntry = line == u"[Desktop Entry]";
            continue;
        }
        if (!inEntry || line.startsWith(u'#'))
            continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals > 0 && line.first(equals).trimmed() == key)
            return line.sliced(equals + 1).trimmed();
    }
    return {};
}

// One folder of an icon theme, as the theme's index describes it.
struct ThemeFolder {
    QString path; // relative to the theme's folder
    QStringList places; // where it is: the roots' copies of it that exist
    enum class Type { fixed, scalable, threshold } type = Type::threshold;
    int size = 0;
    int minSize = 0;
    int maxSize = 0;
    int threshold = 2;

    bool matches(int side) const
    {
        switch (type) {
        case Type::fixed:
            return side == size;
        case Type::scalable:
            return minSize <= side && side <= maxSize;
        case Type::threshold:
            return size - threshold <= side && side <= size + threshold;
        }
        return false;
    }
    int distance(int side) const
    {
        switch (type) {
        case Type::fixed:
            return std::abs(size - side);
        case Type::scalable:
            return side < minSize ? minSize - side : side > maxSize ? side - maxSize : 0;
        case Type::threshold:
            return side < size - threshold ? minSize - side : side > size + threshold ? side - maxSize : 0;
        }
        return 0;
    }
};

// The folders icon themes are looked up in: the user's, the XDG data
// folders' and whatever the application was told.
QStringList iconRoots()
{
    QStringList roots{QDir::homePath() + QStringLiteral("/.icons")};
    roots << QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                       QStandardPaths::LocateDirectory);
    roots << QIcon::themeSearchPaths();
    roots.removeDuplicates();
    return roots;
}

// A theme's index (index.theme) from the first root that has one: its
// folders and the themes it inherits from. Without an index, the usual
// folders of hicolor.
struct ThemeIndex {
    QList<ThemeFolder> folders;
    QStringList inherits;
};

ThemeIndex readThemeIndex(const QStringList& roots, const QString& theme)
{
    ThemeIndex made;
    bool indexed = false;
    for (const QString& root : roots) {
        const QString index = root + u'/' + theme + QStringLiteral("/index.theme");
        if (!QFileInfo(index).isFile() || QFileInfo(index).size() > 1024 * 1024)
            continue;
        const QSettings settings(index, QSettings::IniFormat);
        const auto list = [&](const QString& key) {
            const QVariant value = settings.value(key);
            return value.userType() == QMetaType::QStringList ? value.toStringList()
                                                                : value.toString().split(u',', Qt::SkipEmptyParts);
        };
        for (const QString& parent : list(QStringLiteral("Icon Theme/Inherits")))
            made.inherits << parent.trimmed();
        for (const QString& path : list(QStringLiteral("Icon Theme/Directories"))) {
            const QString group = path.trimmed() + u'/';
            if (settings.value(group + QStringLiteral("Scale"), 1).toInt() != 1)
                continue;
            ThemeFolder folder;
            folder.path = path.trimmed();
            folder.size = settings.value(group + QStringLiteral("Size")).toInt();
            if (folder.size <= 0)
                continue;
            const QString type = settings.value(group + QStringLiteral("Type"), QStringLiteral("Threshold")).toString();
            folder.type = type == u"Fixed"      ? ThemeFolder::Type::fixed
                          : type == u"Scalable" ? ThemeFolder::Type::scalable
                                                : ThemeFolder::Type::threshold;
            folder.minSize = settings.value(group + QStringLiteral("MinSize"), folder.size).toInt();
            folder.maxSize = settings.value(group + QStringLiteral("MaxSize"), folder.size).toInt();
            folder.threshold = settings.value(group + QStringLiteral("Threshold"), 2).toInt();
            made.folders << folder;
        }
        indexed = true;
        break;
    }
    if (!indexed && theme == u"hicolor") {
        made.folders << ThemeFolder{QStringLiteral("scalable/apps"), {}, ThemeFolder::Type::scalable, 128, 8, 512, 2};
        for (int size : {512, 256, 128, 96, 64, 48, 32, 24, 22, 16})
            made.folders << ThemeFolder{QStringLiteral("%1x%1/apps").arg(size), {}, ThemeFolder::Type::fixed,
                                        size, size, size, 2};
    }
    // Most folders of a large theme are in one root or none: only the copies
    // that exist are looked into for an icon.
    for (ThemeFolder& folder : made.folders) {
        for (const QString& root : roots) {
            const QString place = root + u'/' + theme + u'/' + folder.path;
            if (QFileInfo(place).isDir())
                folder.places << place;
        }
    }
    made.folders.removeIf([](const ThemeFolder& folder) { return folder.places.isEmpty(); });
    return made;
}

// Read once per theme and set of roots, for the life of the process.
const ThemeIndex& themeIndex(const QStringList& roots, const QString& theme)
{
    static QHash<QString, ThemeIndex> read;
    const QString key = roots.join(u'\n') + u'\n' + theme;
    auto found = read.find(key);
    if (found == read.end())
        found = read.insert(key, readThemeIndex(roots, theme));
    return *found;
}

// The file of a named icon in the desktop's icon theme, or in the themes it
// inherits from, else in hicolor: of the first theme that has the icon, the
// file of a folder made for `side` pixels, else of the folder nearest to it.
QString themeIconFile(const QString& name, int side)
{
    const QStringList roots = iconRoots();
    QStringList themes{QIcon::themeName(), QStringLiteral("hicolor")};
    themes.removeAll(QString());
    themes.removeDuplicates();
    for (qsizetype next = 0; next < themes.size() && next < 16; ++next) {
        const ThemeIndex& index = themeIndex(roots, themes.at(next));
        for (const QString& parent : index.inherits) {
            if (!themes.contains(parent))
                themes.insert(themes.size() - 1, parent);
        }
        QString nearest;
        int nearestDistance = std::numeric_limits<int>::max();
        for (const ThemeFolder& folder : index.folders) {
            for (const QString& place : folder.places) {
                for (const char* extension : {"png", "svg", "xpm"}) {
                    const QString file = place + u'/' + name + u'.' + QLatin1String(extension);
                    if (!QFileInfo(file).isFile())
                        continue;
                    if (folder.matches(side))
                        return file;
                    if (const int distance = folder.distance(side); distance < nearestDistance) {
                        nearestDistance = distance;
                        nearest = file;
                    }
                }
            }
        }
        if (!nearest.isEmpty())
            return nearest;
    }
    return {};
}

QImage themeIcon(const QString& name, int side)
{
    if (name.isEmpty() || name.contains(u'/'))
        return {};
    // Found by name and read as the format its name says: reading it as an
    // icon of the theme (QIcon::fromTheme) would have the reader ask every
    // image format plugin about a PNG, and keep them all loaded.
    if (const QString file = themeIconFile(name, side); !file.isEmpty()) {
        if (QImage image = loadImage(file, side); !image.isNull()) {
            // A larger drawing is brought down to the size asked for, as an
            // icon of the theme is (as a pixmap, in the screen's format); a
            // smaller one stays as it is.
            if (image.width() > side || image.height() > side)
                return QPixmap::fromImage(image)
                    .scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                    .toImage();
            return image;
        }
    }
    static const QStringList extensions{QStringLiteral("png"), QStringLiteral("svg"), QStringLiteral("xpm")};
    for (const QString& extension : extensions) {
        const QString found = QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                                     QStringLiteral("pixmaps/%1.%2").arg(name, extension));
        if (!found.isEmpty())
            if (QImage image = loadImage(found, side); !image.isNull())
                return image;
    }
    return {};
}

} // namespace

const QHash<QString, QString>& domains()
{
    static const QHash<QString, QString> table{
        {OfficialSites::chatGPT, QStringLiteral("openai")},
        {OfficialSites::claude, QStringLiteral("claude-color")},
        {OfficialSites::gemini, QStringLiteral("gemini-color")},
        {OfficialSites::grok, QStringLiteral("grok")},
        {OfficialSites::kimi, QStringLiteral("kimi-color")},
        {OfficialSites::microsoftCopilot, QStringLiteral("copilot-color")},
        {OfficialSites::perplexity, QStringLiteral("perplexity-color")},
        {OfficialSites::higgsfield, QStringLiteral("higgsfield")},
        {OfficialSites::ltx, QStringLiteral("ltx")},
        {OfficialSites::kling, QStringLiteral("kling-color")},
        {OfficialSites::typeSafe, QStringLiteral("typesafe")},
    };
    return table;
}

const QList<QPair<QString, QString>>& services()
{
    static const QList<QPair<QString, QString>> table{
        {QStringLiteral("ChatGPT"), QStringLiteral("openai")},
        {QStringLiteral("Claude"), QStringLiteral("claude-color")},
        {QStringLiteral("Kimi"), QStringLiteral("kimi-color")},
        {QStringLiteral("Gemini"), QStringLiteral("gemini-color")},
        {QStringLiteral("Kimi Code"), QStringLiteral("kimi-color")},
        {QStringLiteral("Grok"), QStringLiteral("grok")},
        {QStringLiteral("Perplexity"), QStringLiteral("perplexity-color")},
    };
    return table;
}

const QHash<QString, QImage>& cache()
{
    return mutableCache();
}

QString cacheKey(const QString& slug, const QString& label, const std::optional<QUrl>& installed)
{
    if (installed) {
        const QString path = installed->isLocalFile() ? installed->toLocalFile() : installed->path();
        if (!path.isEmpty())
            return path;
        // Without a location an application is known by its name alone; one
        // application must never show another one's mark.
        return QStringLiteral("app:") + label;
    }
    if (!slug.isEmpty())
        return slug;
    return QStringLiteral("site:") + label;
}

QString resourceName(const QString& slug)
{
    return QStringLiteral("ProviderMarks/%1.%2").arg(slug, slug == u"higgsfield" ? u"ico" : u"png");
}

QImage applicationIcon(const QString& path)
{
    const int side = qRound(markSize * renderScale);
    if (path.endsWith(QStringLiteral(".desktop"))) {
        const QString icon = desktopEntryValue(path, QStringLiteral("Icon"));
        if (icon.startsWith(u'/'))
            return loadImage(icon, side);
        return themeIcon(icon, side);
    }
    QString name = QFileInfo(path).fileName();
    if (name.endsWith(QStringLiteral(".app")))
        name.chop(4);
    return themeIcon(name, side);
}

QImage logo(const QString& slug, const QString& label, const std::optional<QUrl>& installed)
{
    const QString key = cacheKey(slug, label, installed);
    if (const auto found = mutableCache().constFind(key); found != mutableCache().constEnd())
        return *found;

    QImage source;
    if (installed)
        source = applicationIcon(installed->isLocalFile() ? installed->toLocalFile() : installed->path());
    else if (!slug.isEmpty())
        source = loadImage(BrindelResources::path(resourceName(slug)), qRound(markSize * renderScale));

    const int pixels = qRound(markSize * renderScale);
    QImage mark(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    mark.setDevicePixelRatio(renderScale);
    mark.fill(Qt::transparent);
    {
        QPainter painter(&mark);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        drawMark(painter, source, installed.has_value() || usesWholeSquare(slug), label);
    }
    mark.setText(QStringLiteral("Description"), label);
    mutableCache().insert(key, mark);
    return mark;
}

QImage forTarget(const AppTarget& target)
{
    if (target.kind == AppTarget::Kind::destination) {
        QString host = target.url.host().toLower();
        if (host.startsWith(QStringLiteral("www.")))
            host.remove(0, 4);
        const QString slug = domains().value(host);
        return logo(slug, host.isEmpty() ? target.name : host);
    }
    for (const auto& [service, slug] : services()) {
        if (service.compare(target.name, Qt::CaseInsensitive) == 0)
            return logo(slug, target.name);
    }
    return logo(QString(), target.name, target.url);
}

void decorate(QComboBox* popUp, const QStringList& slugs)
{
    if (!popUp)
        return;
    const int count = std::min<qsizetype>(popUp->count(), slugs.size());
    for (int i = 0; i < count; ++i) {
        const QImage mark = logo(slugs[i], popUp->itemText(i));
        QImage small = mark.scaled(QSize(menuMarkSize, menuMarkSize) * mark.devicePixelRatio(), Qt::KeepAspectRatio,
                                   Qt::SmoothTransformation);
        small.setDevicePixelRatio(mark.devicePixelRatio());
        popUp->setItemIcon(i, QIcon(QPixmap::fromImage(small)));
    }
    if (count > 0)
        popUp->setIconSize(QSize(menuMarkSize, menuMarkSize));
}

} // namespace vantle::ProviderMarks
