// Provider marks: which mark a destination gets, how it is cached, and what
// it looks like (logo scaled into the square, application icon, or a lime
// letter mark). The cache lives for the process, so each case uses its own keys.
#include "palette/look/BrindelColor.h"
#include "palette/look/BrindelResources.h"
#include "palette/policy/OfficialSites.h"
#include "palette/destinations/ProviderMarks.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vantle;

namespace {

// Colour at a point given in device-independent pixels of the 22 x 22 mark.
QColor at(const QImage& mark, qreal x, qreal y)
{
    // The ratio turns a point of the 22-unit mark into a pixel of the backing image: at ratio 2,
    // (20.5, 20.5) reads pixel (41, 41). The int cast truncates, so 21.5 still lands on column 43,
    // the last of 44.
    const qreal ratio = mark.devicePixelRatio();
    return mark.pixelColor(int(x * ratio), int(y * ratio));
}

// Allows 8 steps of difference on each colour channel, which absorbs the rounding of scaling and
// blending. Alpha is not compared, so a half transparent pixel can match on its colour alone.
bool near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 && std::abs(a.blue() - b.blue()) <= 8;
}

// Counts backing pixels rather than device-independent units, so a mark at ratio 2 offers 44 x 44
// = 1936 of them. Thresholds passed by callers are in these pixels.
int countNear(const QImage& mark, const QColor& colour)
{
    int count = 0;
    for (int y = 0; y < mark.height(); ++y)
        for (int x = 0; x < mark.width(); ++x)
            count += near(mark.pixelColor(x, y), colour);
    return count;
}

QImage solid(const QSize& size, const QColor& colour)
{
    // A QImage made from a size alone starts with undefined contents, so the fill is what makes
    // the picture usable.
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

void expectLetterMark(const QImage& mark, const char* what)
{
    // A failed ASSERT returns from this helper only and the calling case runs on. It is here to
    // keep the pixel reads below off a null image.
    ASSERT_FALSE(mark.isNull()) << what;
    EXPECT_EQ(mark.deviceIndependentSize(), QSizeF(22, 22)) << what;
    EXPECT_TRUE(near(at(mark, 1, 1), BrindelColor::lime())) << what;
    EXPECT_TRUE(near(at(mark, 20.5, 20.5), BrindelColor::lime())) << what;
    // The blended edge pixels of the letter are too far from ink to count, so the limit of 20 is
    // met by the solid strokes alone. It is kept low enough to hold for thin letters too.
    EXPECT_GT(countNear(mark, BrindelColor::ink()), 20) << what << ": the letter is drawn in ink";
}

AppTarget website(const QString& name, const QString& url)
{
    // The braces fill the target by position, so a change in the order of its members has to be
    // followed here and in the helper below.
    return AppTarget{name, AppTarget::Kind::destination, QUrl(url), std::nullopt, QString()};
}

AppTarget application(const QString& name, AppTarget::Kind kind, const QString& path)
{
    // A path such as /opt/x.desktop becomes a file address, and its local path is what the cache
    // files the mark under. An empty path gives an empty address, which one case below relies on.
    return AppTarget{name, kind, QUrl::fromLocalFile(path), std::nullopt, QString()};
}

} // namespace

// First in this file: it checks what the whole process has loaded, before any
// other case reads an unreadable logo (which may ask every format plugin).
TEST(PaletteProviderMarks, ReadingIconsLoadsNoImageFormatPlugin)
{
    // Reads the list of files mapped into this process, which Linux keeps in /proc. A Qt image
    // plugin is a shared library in a folder called imageformats, so a loaded one shows up there
    // by its path.
    const auto loadedPlugins = [] {
        QFile maps("/proc/self/maps");
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // lambda that returns a list.
        EXPECT_TRUE(maps.open(QIODevice::ReadOnly));
        QStringList plugins;
        for (const QByteArray& line : maps.readAll().split('\n'))
            if (line.contains("/imageformats/"))
                plugins << QString::fromUtf8(line.mid(line.lastIndexOf(' ') + 1));
        // One library is mapped in several segments, each with its own line, so the same path
        // turns up repeatedly.
        plugins.removeDuplicates();
        return plugins;
    };
    // The icons are written by another process: writing an image here would
    // itself ask the format plugins.
    QTemporaryDir data;
    const QString iconDir = data.filePath("icons/hicolor/64x64/apps");
    ASSERT_TRUE(QDir().mkpath(iconDir));
    // Builds a plain RGB picture by hand: signature, header, one compressed data chunk and the end
    // chunk. Each row starts with a zero filter byte, so a side of 64 gives rows of 1 + 64 x 3 =
    // 193 bytes. The colour is passed as six hex digits. It needs python3 on the search path;
    // without it the lambda returns false and the case stops.
    const auto writePng = [](const QString& path, int side, const char* rgb) {
        QProcess python;
        python.start("python3", {"-c", "import sys, struct, zlib\n"
                                       "path, side, rgb = sys.argv[1], int(sys.argv[2]), bytes.fromhex(sys.argv[3])\n"
                                       "def chunk(kind, data):\n"
                                       "    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))\n"
                                       "rows = b''.join(b'\\0' + rgb * side for _ in range(side))\n"
                                       "open(path, 'wb').write(b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', side, side, 8, 2, 0, 0, 0))"
                                       " + chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))\n",
                                 path, QString::number(side), rgb});
        // waitForFinished is false if the process never started or ran past ten seconds, so the
        // exit code is read only from a process that has ended.
        return python.waitForFinished(10000) && python.exitCode() == 0;
    };
    ASSERT_TRUE(writePng(iconDir + "/org.example.Sheets.png", 64, "00ff00"));
    ASSERT_TRUE(writePng(data.filePath("viewer.png"), 32, "ff00ff"));
    // The desktop's own theme, which inherits hicolor: its icon is taken at
    // the size of its folder nearest to the mark's 44 pixels, and hicolor's
    // copy of the same icon is not used.
    const QString theme = data.filePath("icons/Example");
    ASSERT_TRUE(QDir().mkpath(theme + "/16x16/apps") && QDir().mkpath(theme + "/48x48/apps"));
    {
        // The inner block ends the file's life, which writes its buffered text to disk before any
        // icon lookup reads the theme.
        QFile index(theme + "/index.theme");
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        index.write("[Icon Theme]\nName=Example\nInherits=hicolor\nDirectories=16x16/apps,48x48/apps\n\n"
                    "[16x16/apps]\nSize=16\nType=Fixed\n\n[48x48/apps]\nSize=48\nType=Threshold\n");
    }
    // The three copies of the Mail icon differ in colour so that the finished mark tells which
    // file was read. Measured from 44 pixels, the 16 folder is 28 away and the 48 folder 4 away,
    // so cyan is expected; red would mean the wrong folder and blue the hicolor copy.
    ASSERT_TRUE(writePng(theme + "/16x16/apps/org.example.Mail.png", 16, "ff0000"));
    ASSERT_TRUE(writePng(theme + "/48x48/apps/org.example.Mail.png", 48, "00ffff"));
    ASSERT_TRUE(writePng(iconDir + "/org.example.Mail.png", 64, "0000ff"));
    // The baseline has to be empty, or the same check at the end could not tell what reading the
    // icons had loaded. Joining the list makes a failure print the plugin paths.
    ASSERT_EQ(loadedPlugins().join(u' ').toStdString(), "") << "a format plugin was loaded before this case";

    // Writes a small desktop entry and returns its full path. The file is closed when the lambda
    // returns, so the text is on disk before the entry is read.
    const auto entry = [&](const QString& name, const QString& icon) {
        QFile file(data.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\nName=App\nIcon=" + icon.toUtf8() + "\nExec=app\n");
        return file.fileName();
    };
    // The Icon value comes in two forms: a bare name to be looked up in a theme, as here, and a
    // full path to a picture, as in the next entry.
    const QString themed = entry("sheets.desktop", "org.example.Sheets");
    const QString absolute = entry("viewer.desktop", data.filePath("viewer.png"));
    const QString ownTheme = entry("mail.desktop", "org.example.Mail");

    // The environment and the theme are changed only around the calls that draw. No ASSERT stands
    // in between, since a failed one would return early and leave the changes to the cases that
    // follow.
    const QByteArray saved = qgetenv("XDG_DATA_DIRS");
    qputenv("XDG_DATA_DIRS", data.path().toUtf8());
    const QImage sheets = ProviderMarks::forTarget(application("Sheets", AppTarget::Kind::installed, themed));
    const QImage viewer = ProviderMarks::forTarget(application("Viewer", AppTarget::Kind::running, absolute));
    const QStringList savedPaths = QIcon::themeSearchPaths();
    const QString savedTheme = QIcon::themeName();
    // Both Example and hicolor lie under this one folder, so the lookup has a real choice between
    // the theme's icon and the inherited one. Sheets and Viewer were drawn before the theme was
    // switched.
    QIcon::setThemeSearchPaths({data.filePath("icons")});
    QIcon::setThemeName("Example");
    const QImage mail = ProviderMarks::forTarget(application("Mail", AppTarget::Kind::installed, ownTheme));
    QIcon::setThemeName(savedTheme);
    QIcon::setThemeSearchPaths(savedPaths);
    qputenv("XDG_DATA_DIRS", saved);

    EXPECT_TRUE(near(at(sheets, 11, 11), Qt::green));
    EXPECT_TRUE(near(at(viewer, 11, 11), Qt::magenta));
    EXPECT_TRUE(near(at(mail, 11, 11), Qt::cyan)) << at(mail, 11, 11).name().toStdString();
    // Checked again once three marks have been read and scaled. PNG is handled inside QtGui
    // itself, so reading these files needs no plugin.
    EXPECT_EQ(loadedPlugins().join(u' ').toStdString(), "");
}

TEST(PaletteProviderMarks, TablesUseTheOfficialHosts)
{
    const QHash<QString, QString> expected{
        {"chatgpt.com", "openai"},        {"claude.ai", "claude-color"},    {"gemini.google.com", "gemini-color"},
        {"grok.com", "grok"},             {"kimi.com", "kimi-color"},       {"copilot.microsoft.com", "copilot-color"},
        {"perplexity.ai", "perplexity-color"}, {"higgsfield.ai", "higgsfield"}, {"ltx.studio", "ltx"},
        {"klingai.com", "kling-color"},   {"typesafe.ai", "typesafe"},
    };
    EXPECT_EQ(ProviderMarks::domains(), expected);
    EXPECT_EQ(ProviderMarks::services().size(), 7);
    // The slug alone decides the file name, and the extension is not the same for all: this one is
    // an .ico, the next a .png.
    EXPECT_EQ(ProviderMarks::resourceName("higgsfield"), "ProviderMarks/higgsfield.ico");
    EXPECT_EQ(ProviderMarks::resourceName("openai"), "ProviderMarks/openai.png");
}

TEST(PaletteProviderMarks, CacheKeys)
{
    // The three calls show the order of choice: a local file's path wins over the slug, the slug
    // wins over the label, and the label is used last. The site: prefix keeps labels apart from
    // slugs, so a label "openai" would be filed as site:openai and not as the logo.
    EXPECT_EQ(ProviderMarks::cacheKey("openai", "ChatGPT", QUrl::fromLocalFile("/opt/x.desktop")), "/opt/x.desktop");
    EXPECT_EQ(ProviderMarks::cacheKey("openai", "ChatGPT", std::nullopt), "openai");
    EXPECT_EQ(ProviderMarks::cacheKey("", "example.org", std::nullopt), "site:example.org");
}

TEST(PaletteProviderMarks, ApplicationsWithoutAnAddressEachGetTheirOwnMark)
{
    // QUrl::fromLocalFile("") is the empty address; no icon can be found for it.
    const AppTarget alpha = application("Alpha Notes", AppTarget::Kind::running, "");
    const AppTarget beta = application("Beta Editor", AppTarget::Kind::running, "");
    ASSERT_TRUE(alpha.url.isEmpty());
    // The address is present but empty, so it cannot serve as a key. If it did, both applications
    // would share one entry and whichever was drawn first would be shown for both.
    EXPECT_NE(ProviderMarks::cacheKey("", alpha.name, alpha.url), ProviderMarks::cacheKey("", beta.name, beta.url));

    const QImage first = ProviderMarks::forTarget(alpha);
    const QImage second = ProviderMarks::forTarget(beta);
    // The mark carries the label it was made for as image text, which stays with it in the cache
    // and so reveals whose mark came back.
    EXPECT_EQ(first.text("Description"), "Alpha Notes");
    EXPECT_EQ(second.text("Description"), "Beta Editor") << "the second application shows the first one's mark";
    expectLetterMark(second, "application without an address");
    EXPECT_NE(first, second) << "A and B are different letters";
    // Asking again still gives each its own, from the cache.
    EXPECT_EQ(ProviderMarks::forTarget(alpha).cacheKey(), first.cacheKey());
    // QImage::cacheKey is a number for the image's data in memory, not the string key of
    // ProviderMarks. A mark drawn again would get a new number even with identical pixels, so
    // equality shows that the cached one was returned.
    EXPECT_EQ(ProviderMarks::forTarget(beta).cacheKey(), second.cacheKey());
}

TEST(PaletteProviderMarks, LogosAreScaledIntoTheSquareAndBrokenOnesFallBackToLetters)
{
    QTemporaryDir resources;
    // Logos are looked up as ProviderMarks/ plus the slug's file name inside each folder given.
    // The slugs drawn here are not drawn by an earlier case in this file; otherwise the cache
    // would answer and these files would not be read.
    ASSERT_TRUE(QDir(resources.path()).mkpath("ProviderMarks"));
    // A wide logo keeps its aspect within the 18-pixel area of an inset mark.
    ASSERT_TRUE(solid({100, 50}, Qt::red).save(resources.filePath("ProviderMarks/claude-color.png")));
    // The whole-square logos fill all 22 pixels.
    ASSERT_TRUE(solid({64, 64}, Qt::blue).save(resources.filePath("ProviderMarks/ltx.png")));
    QFile broken(resources.filePath("ProviderMarks/grok.png"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not an image");
    broken.close();
    // Set only after the files are written, since the first request for a slug settles its mark
    // for the rest of the process.
    BrindelResources::setDirectories({resources.path()});

    const QImage claude = ProviderMarks::forTarget(website("Claude", "https://claude.ai/"));
    EXPECT_EQ(claude.deviceIndependentSize(), QSizeF(22, 22));
    EXPECT_TRUE(near(at(claude, 11, 11), Qt::red));
    EXPECT_TRUE(near(at(claude, 2.5, 11), Qt::red));   // drawn from x = 2 ...
    EXPECT_TRUE(near(at(claude, 1.5, 11), Qt::white)); // ... inside a white border
    EXPECT_TRUE(near(at(claude, 11, 5.5), Qt::white)); // 18 x 9, centred: rows 6.5 to 15.5
    // At ratio 2 the logo's top edge falls on pixel row 13. The white probe reads row 11 and this
    // one row 14, which leaves room for blending at the edge.
    EXPECT_TRUE(near(at(claude, 11, 7), Qt::red));
    // A website's mark is labelled with its host, not with the name the target was given.
    EXPECT_EQ(claude.text("Description"), "claude.ai");

    // The path after the host plays no part in choosing the logo.
    const QImage ltx = ProviderMarks::forTarget(website("LTX", "https://ltx.studio/projects"));
    EXPECT_TRUE(near(at(ltx, 0.5, 0.5), Qt::blue));
    EXPECT_TRUE(near(at(ltx, 21.5, 21.5), Qt::blue));

    // This file exists but cannot be decoded, while the next slug has no file in the folder at
    // all. Both ways of failing have to end in a letter and not in a null image.
    expectLetterMark(ProviderMarks::forTarget(website("Grok", "https://grok.com/")), "unreadable logo");
    expectLetterMark(ProviderMarks::logo("copilot-color", "Microsoft Copilot"), "missing logo");
    // The temporary folder is deleted when the case ends, so the search must no longer point at
    // it.
    BrindelResources::setDirectories({});
}

TEST(PaletteProviderMarks, WebsitesByHostAndApplicationsByServiceName)
{
    // Each row gives a target and the key its mark must be filed under. QUrl lowers the host, so
    // Example.org becomes example.org. A service name beats the entry's path, which is why
    // /opt/chat.desktop is filed as openai; "Claude Desktop" is not such a name and keeps its
    // path.
    const struct {
        const char* what;
        AppTarget target;
        QString key;
    } cases[] = {
        {"saved link", website("Docs", "https://Example.org/docs"), "site:example.org"},
        {"www. is dropped", website("Perplexity", "https://www.perplexity.ai/"), "perplexity-color"},
        {"Kimi with www.", website("Kimi", "https://www.kimi.com/"), "kimi-color"},
        {"no host", website("Notes", "about:blank"), "site:Notes"},
        {"running app, any case", application("chatgpt", AppTarget::Kind::running, "/opt/chat.desktop"), "openai"},
        {"service with a space", application("Kimi Code", AppTarget::Kind::installed, "/opt/kimi.desktop"), "kimi-color"},
        {"other app: its own icon", application("Claude Desktop", AppTarget::Kind::installed, "/nowhere/claude.desktop"),
         "/nowhere/claude.desktop"},
    };
    for (const auto& c : cases) {
        const QImage mark = ProviderMarks::forTarget(c.target);
        EXPECT_FALSE(mark.isNull()) << c.what;
        // ASSERT, because value() on a missing key hands back a null image and the comparison
        // after it would say little.
        ASSERT_TRUE(ProviderMarks::cache().contains(c.key)) << c.what << ": " << c.key.toStdString();
        EXPECT_EQ(ProviderMarks::cache().value(c.key).cacheKey(), mark.cacheKey()) << c.what;
    }
    // The saved link shows its host's first letter; without an icon anywhere,
    // an application falls back to a letter mark as well.
    expectLetterMark(ProviderMarks::cache().value("site:example.org"), "saved link");
    expectLetterMark(ProviderMarks::cache().value("/nowhere/claude.desktop"), "application without an icon");

    // A cached mark is never replaced, whatever the label.
    const QImage first = ProviderMarks::logo("", "site label");
    EXPECT_EQ(ProviderMarks::cache().value("site:site label").cacheKey(), first.cacheKey());
    // The loop above already drew openai for an application called chatgpt. The new label is
    // therefore ignored, and the description keeps the first caller's spelling.
    EXPECT_EQ(ProviderMarks::logo("openai", "Another label").cacheKey(), ProviderMarks::cache().value("openai").cacheKey());
    EXPECT_EQ(ProviderMarks::logo("openai", "Another label").text("Description"), "chatgpt");
}

TEST(PaletteProviderMarks, InstalledApplicationsShowTheirDesktopEntryIcon)
{
    QTemporaryDir data;
    const QString iconDir = data.filePath("icons/hicolor/48x48/apps");
    ASSERT_TRUE(QDir().mkpath(iconDir));
    // Pictures can be saved from this process here, because the check on format plugins has its
    // own case at the top of the file.
    ASSERT_TRUE(solid({48, 48}, Qt::green).save(iconDir + "/org.example.Writer.png"));
    ASSERT_TRUE(solid({32, 32}, Qt::magenta).save(data.filePath("absolute.png")));

    const auto entry = [&](const QString& name, const QString& icon) {
        QFile file(data.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The second group also has an Icon line. Reading must keep to [Desktop Entry]; taking the
        // later value would look for an icon named "wrong" and end in a letter mark.
        file.write("[Desktop Entry]\nType=Application\nName=App\nIcon=" + icon.toUtf8() + "\nExec=app\n"
                   "[Desktop Action New]\nIcon=wrong\n");
        return file.fileName();
    };
    const QString themed = entry("writer.desktop", "org.example.Writer");
    const QString absolute = entry("absolute.desktop", data.filePath("absolute.png"));

    const QByteArray saved = qgetenv("XDG_DATA_DIRS");
    qputenv("XDG_DATA_DIRS", data.path().toUtf8());
    const QImage writer = ProviderMarks::forTarget(application("Writer", AppTarget::Kind::installed, themed));
    const QImage other = ProviderMarks::forTarget(application("Other", AppTarget::Kind::running, absolute));
    qputenv("XDG_DATA_DIRS", saved);

    // Application icons use the whole square, without the 4-pixel inset.
    EXPECT_TRUE(near(at(writer, 0.5, 0.5), Qt::green));
    EXPECT_TRUE(near(at(writer, 11, 11), Qt::green));
    EXPECT_TRUE(near(at(other, 0.5, 21.5), Qt::magenta));
    EXPECT_EQ(writer.text("Description"), "Writer");
}

TEST(PaletteProviderMarks, DecorateMarksItemsSideBySideWithSlugs)
{
    QComboBox fewer;
    fewer.addItems({"GPT via ChatGPT or Codex", "Custom chat completions API", "LTX video"});
    // Items and slugs are paired by index. With three items and two slugs the last item is left
    // alone.
    ProviderMarks::decorate(&fewer, {"gemini-color", ""});
    EXPECT_FALSE(fewer.itemIcon(0).isNull());
    EXPECT_FALSE(fewer.itemIcon(1).isNull());
    EXPECT_TRUE(fewer.itemIcon(2).isNull()) << "an item without a slug keeps its image";
    EXPECT_EQ(fewer.iconSize(), QSize(17, 17));
    // The empty slug draws the title's first letter; the cached 22-point mark is not resized.
    ASSERT_TRUE(ProviderMarks::cache().contains("site:Custom chat completions API"));
    EXPECT_EQ(ProviderMarks::cache().value("site:Custom chat completions API").deviceIndependentSize(), QSizeF(22, 22));
    // A 17-unit icon at ratio 2 is asked for as 34 x 34 pixels, so pixel (2, 2) lies one unit in
    // from the corner, on the background and clear of the letter.
    const QImage small = fewer.itemIcon(1).pixmap(QSize(17, 17), 2.0).toImage();
    EXPECT_TRUE(near(small.pixelColor(2, 2), BrindelColor::lime()));

    QComboBox more;
    more.addItems({"Only"});
    // The reverse case: three slugs for one item. The surplus is ignored and must neither add
    // items nor reach past the end.
    ProviderMarks::decorate(&more, {"typesafe", "ltx", "grok"});
    EXPECT_FALSE(more.itemIcon(0).isNull());
    EXPECT_EQ(more.count(), 1);
}
