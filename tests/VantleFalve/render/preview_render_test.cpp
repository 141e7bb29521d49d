// `vantle-falve --render-preview` run as a process without a display, with
// and without a server on loopback.

#include "support/TestHttpServer.h"
#include "support/TestTime.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using vantle::test::TestHttpServer;
using namespace std::chrono_literals;

namespace {

// Runs the preview command as a child process and judges it from outside: by exit code, exact
// output, the requests a loopback server saw and the pixels of the PNG it wrote. RenderFixture
// supplies a private home, a token and a port that refuses connections; a test that wants a server
// starts one and overwrites the port before calling render(). That server answers from this
// thread's event loop, so render() keeps the loop running while it waits for the child. Pictures
// are compared by size, transparency and shares of light or dark pixels, not against stored
// images.
const QString kProgram = QStringLiteral(VANTLE_BINARY_DIR "/VantleFalve/shell/vantle-falve");

// A single project, so that most of the list stays empty and the picture can be told from one
// drawn with the twelve samples.
const QByteArray kOneProject = R"({
  "projects": [{"id": "live-1", "name": "live-project", "path": "/home/me/live-project", "version": 3}],
  "destinations": [{"key": "gemini", "label": "Gemini", "kind": "web", "available": true}]
})";

// An exit code of -1 stands for a program that did not start, crashed or was killed, so it cannot
// be mistaken for the codes 0 and 1 that the tests expect.
struct ProcessRun {
    int exitCode = -1;
    QString out;
    QString err;
    // Counted from just before the start, so it includes the program's start-up; it stays 0 if the
    // program did not start.
    qint64 elapsedMs = 0;
};

// A home, a runtime directory with a token and a port with no server.
class RenderFixture {
public:
    RenderFixture()
    {
        // Opening a file for writing does not create its folder, so this comes first.
        QDir(dir.path()).mkpath(QStringLiteral("runtime"));
        QFile token(dir.filePath(QStringLiteral("runtime/token")));
        token.open(QIODevice::WriteOnly);
        token.write("render-token\n");
        token.close();
        TestHttpServer probe; // take a free port, then give it up: connections are refused
        probe.listen();
        // Read while the probe still listens; the probe closes when the constructor ends.
        port = QString::number(probe.port());
    }

    QString path(const QString& name) const { return dir.filePath(name); }

    // Builds the environment anew on each call, so a changed port takes effect at the next render.
    // Without a working directory the child runs in the temporary home, which is where a relative
    // output path ends up.
    ProcessRun render(const QStringList& arguments, const QString& workingDirectory = QString())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // No display at all: the program must choose the offscreen platform itself.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("VANTLE_RUNTIME_DIR"), dir.filePath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("VANTLE_PORT"), port);
        QDir(dir.path()).mkpath(QStringLiteral("xdg-runtime"));
        // Owner-only access is what the XDG rules ask of a runtime directory. A warning about
        // wider access would go to standard error, which the first test expects to be empty.
        QFile::setPermissions(dir.filePath(QStringLiteral("xdg-runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("xdg-runtime")));

        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(workingDirectory.isEmpty() ? dir.path() : workingDirectory);
        QElapsedTimer timer;
        timer.start();
        process.start(kProgram, arguments);
        ProcessRun run;
        if (!process.waitForStarted(10000))
            return run;
        // Keep this thread's event loop turning: the test server lives in it.
        if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 60000))
            process.kill(), process.waitForFinished(5000);
        // Taken before the output is read; after a time-out it also includes the wait for the
        // killed process.
        run.elapsedMs = timer.elapsed();
        // exitCode() means something only after a normal exit, so a crash or a kill is mapped to
        // -1.
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

    // Holds the pictures too, so they have to be loaded before the fixture goes away.
    QTemporaryDir dir;
    QString port;
};

// Samples every seventh pixel both ways and counts just the fully opaque ones. The clear corners
// and the blended edge of the rounded frame would otherwise pull the mean towards black. With
// nothing to count it gives -1, outside the range of a lightness.
double meanLightness(const QImage& image)
{
    double sum = 0;
    int count = 0;
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() == 255) {
                sum += c.lightnessF();
                ++count;
            }
        }
    return count ? sum / count : -1;
}

// The share of pixels in the rectangle whose lightness passes the test.
template <typename Test>
double shareOfPixels(const QImage& image, const QRect& rect, Test test)
{
    // bottom() and right() are inclusive in QRect, hence the <= below. A rectangle at (40, 300) of
    // 900 by 450 gives 450 columns and 225 rows at a step of two, 101250 samples. It must not be
    // empty and must lie within the picture.
    int hits = 0, count = 0;
    for (int y = rect.top(); y <= rect.bottom(); y += 2)
        for (int x = rect.left(); x <= rect.right(); x += 2) {
            hits += test(image.pixelColor(x, y).lightnessF()) ? 1 : 0;
            ++count;
        }
    return double(hits) / count;
}

} // namespace

TEST(RenderPreviewProcess, WithoutAServerDrawsTheSamples)
{
    RenderFixture fixture;
    const QString out = fixture.path(QStringLiteral("picker.png"));
    const ProcessRun run = fixture.render({QStringLiteral("--render-preview"), out});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QStringLiteral("render-preview: wrote %1 (1360x920)\n").arg(out));
    // A single warning from Qt or the program is enough to fail this.
    EXPECT_EQ(run.err, QString());

    const QImage image(out);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(1360, 920));
    // Clipped to the rounded rectangle: the corners are transparent, the
    // middle of every edge is not.
    for (const QPoint corner : {QPoint(0, 0), QPoint(1359, 0), QPoint(0, 919), QPoint(1359, 919)})
        EXPECT_EQ(image.pixelColor(corner).alpha(), 0);
    // 680 and 460 are half of 1360 and 920; full opacity here shows that the clipping stays at the
    // corners.
    for (const QPoint edge : {QPoint(680, 0), QPoint(0, 460), QPoint(1359, 460), QPoint(680, 919)})
        EXPECT_EQ(image.pixelColor(edge).alpha(), 255);
    // The sample rows fill the list.
    EXPECT_GT(shareOfPixels(image, QRect(40, 300, 900, 450), [](double l) { return l > 0.7; }), 0.01);
}

TEST(RenderPreviewProcess, RelativePathAndReplacingAFile)
{
    RenderFixture fixture;
    // Lies in the folder the child runs in, so the relative name below refers to this file.
    QFile old(fixture.path(QStringLiteral("old.png")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("not a picture");
    old.close();

    const ProcessRun run = fixture.render({QStringLiteral("--render-preview"), QStringLiteral("old.png")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QStringLiteral("render-preview: wrote old.png (1360x920)\n"));
    // The old text does not load as an image and would give an empty size, so this proves that the
    // content was replaced.
    EXPECT_EQ(QImage(fixture.path(QStringLiteral("old.png"))).size(), QSize(1360, 920));
}

TEST(RenderPreviewProcess, AServersProjectsAreFetchedWithTheToken)
{
    RenderFixture fixture;
    TestHttpServer server;
    ASSERT_TRUE(server.listen());
    server.route("GET", QStringLiteral("/api/falve-targets"), TestHttpServer::json(200, kOneProject));
    // The child gets the port through its environment, so this must come before render().
    fixture.port = QString::number(server.port());

    const QString out = fixture.path(QStringLiteral("live.png"));
    const ProcessRun run = fixture.render({QStringLiteral("--render-preview"), out});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QStringLiteral("render-preview: wrote %1 (1360x920)\n").arg(out));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].header("X-Vantle-Token"), QByteArray("render-token"));
    const QImage image(out);
    EXPECT_EQ(image.size(), QSize(1360, 920));
    // One row only: below it the list is empty (the twelve samples fill it).
    const QRect belowFirstRow(40, 300, 900, 450);
    // Without an appearance option the picture is dark, so pixels lighter than 0.7 are mostly
    // text. Of 101250 samples at most 101 may be that light, while the sample rows must give more
    // than 1012 in the same rectangle.
    EXPECT_LT(shareOfPixels(image, belowFirstRow, [](double l) { return l > 0.7; }), 0.001);
}

TEST(RenderPreviewProcess, ASlowOrFailingServerStillRendersInTime)
{
    TestHttpServer::Response slow = TestHttpServer::json(200, kOneProject);
    // Far longer than both the wait and the time limit below, so a render that waited for this
    // answer would fail.
    slow.delay = 20000ms;
    TestHttpServer::Response failing = TestHttpServer::json(500, R"({"error": "down"})");
    for (const auto& response : {slow, failing}) {
        RenderFixture fixture;
        TestHttpServer server;
        ASSERT_TRUE(server.listen());
        server.route("GET", QStringLiteral("/api/falve-targets"), response);
        fixture.port = QString::number(server.port());

        const QString out = fixture.path(QStringLiteral("fallback.png"));
        const ProcessRun run = fixture.render({QStringLiteral("--render-preview"), out});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        // Shows that the program did ask the server before it fell back to the samples.
        EXPECT_EQ(server.requests().size(), 1);
        // The wait is bounded at 3.5 s; the rest is start-up and drawing.
        EXPECT_LT(run.elapsedMs, vantle::test::scaledMs(10000));
        EXPECT_EQ(QImage(out).size(), QSize(1360, 920));
    }
}

TEST(RenderPreviewProcess, AnUnwritablePathFailsWithoutAFile)
{
    RenderFixture fixture;
    // The parent folder does not exist, and the last check makes sure the program does not create
    // it.
    const QString out = fixture.path(QStringLiteral("missing/picker.png"));
    const ProcessRun run = fixture.render({QStringLiteral("--render-preview"), out});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, QString());
    EXPECT_TRUE(run.err.startsWith(QStringLiteral("render-preview: write failed: "))) << run.err.toStdString();
    EXPECT_TRUE(run.err.endsWith(QLatin1Char('\n')));
    // Together with the check above this means exactly one line, ending in a line break.
    EXPECT_EQ(run.err.count(QLatin1Char('\n')), 1);
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_FALSE(QDir(fixture.path(QStringLiteral("missing"))).exists());
}

TEST(RenderPreviewProcess, AppearanceChoosesThePalette)
{
    RenderFixture fixture;
    // Index 0 is the light render and index 1 the dark one, in the order of the list below.
    double lightness[2] = {};
    QImage images[2];
    const QStringList appearances = {QStringLiteral("light"), QStringLiteral("dark")};
    for (int i = 0; i < 2; ++i) {
        const QString out = fixture.path(appearances[i] + QStringLiteral(".png"));
        const ProcessRun run = fixture.render({QStringLiteral("--render-preview"), out, QStringLiteral("--appearance"),
                                        appearances[i]});
        // Ends the test on a failed render, since the later checks need both pictures.
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        images[i] = QImage(out);
        lightness[i] = meanLightness(images[i]);
    }
    // The gap between 0.35 and 0.6 keeps the two schemes clearly apart while leaving room for
    // small changes in the colours.
    EXPECT_GT(lightness[0], 0.6);  // light
    EXPECT_LT(lightness[1], 0.35); // dark
    // "Dark" is not "dark": any other appearance renders the dark scheme.
    const QString other = fixture.path(QStringLiteral("Dark.png"));
    // The earlier pictures are already in memory, so this further render cannot affect them.
    const ProcessRun run = fixture.render({QStringLiteral("--render-preview"), other, QStringLiteral("--appearance"),
                                           QStringLiteral("Dark")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_LT(meanLightness(QImage(other)), 0.35);

    // The project rows are readable: light text on dark, dark text on light.
    const QRect rows(40, 120, 900, 650);
    // The mean alone would also pass for a blank panel; this asks for text in the contrasting
    // tone, more than 1462 of the 146250 samples in the rectangle.
    EXPECT_GT(shareOfPixels(images[0], rows, [](double l) { return l < 0.3; }), 0.01);
    EXPECT_GT(shareOfPixels(images[1], rows, [](double l) { return l > 0.7; }), 0.01);
}
