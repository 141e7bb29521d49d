// `vantle-falve --render-decision-preview` run as a process without a display.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A code of -1 means there is no exit status to judge: the process did not finish in time, did not
// start or crashed.
struct ProcessRun {
    int code = -1;
    QByteArray out, err;
};

ProcessRun render(const QStringList& args, const QString& dir)
{
    QProcess p;
    // With both display variables and the platform choice removed, the program has to find a way
    // to draw by itself, whatever the machine running the test has set.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("HOME"), dir);
    p.setProcessEnvironment(env);
    // Relative file names in the arguments land in the temporary directory.
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral(VANTLE_BINARY_DIR "/VantleFalve/shell/vantle-falve"), args);
    if (!p.waitForFinished(60000)) {
        // Waiting once more after the kill lets the process end before p is destroyed.
        p.kill();
        p.waitForFinished();
        return {};
    }
    // exitCode() means something only after a normal exit, so a crash is reported as -1.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

} // namespace

TEST(DecisionRenderTest, WritesTheCardInBothSchemes)
{
    QTemporaryDir tmp;
    QImage images[2];
    const char* appearances[] = {"light", "dark"};
    for (int i = 0; i < 2; ++i) {
        const QString name = QStringLiteral("decision-%1.png").arg(appearances[i]);
        const ProcessRun run =
            render({"--render-decision-preview", name, "--appearance", appearances[i]}, tmp.path());
        ASSERT_EQ(run.code, 0) << run.err.constData();
        EXPECT_EQ(run.out, "render-decision-preview: wrote " + name.toUtf8() + " (1080x1240)\n");
        EXPECT_TRUE(run.err.isEmpty()) << run.err.constData();
        ASSERT_TRUE(images[i].load(tmp.filePath(name), "PNG"));
        EXPECT_EQ(images[i].size(), QSize(1080, 1240));
    }
    // The light card lies on paper, the dark one on ink; both carry the lime
    // Approve button near the bottom right.
    EXPECT_EQ(images[0].pixelColor(8, 8).name(), QColor::fromRgbF(0.9804f, 0.9804f, 0.9804f).name());
    EXPECT_EQ(images[1].pixelColor(8, 8).name(), QColor::fromRgbF(0.0941f, 0.0941f, 0.1059f).name());
    for (const QImage& image : images) {
        // Every second pixel in both directions is sampled, 100 rows of 180, so more than 1000
        // hits out of 18000 stand for over 4000 lime pixels.
        int lime = 0;
        for (int y = 1000; y < 1200; y += 2)
            for (int x = 700; x < 1060; x += 2)
                if (image.pixelColor(x, y).name() == QColor::fromRgbF(0.8431f, 0.9804f, 0.3176f).name())
                    ++lime;
        EXPECT_GT(lime, 1000);
    }
    // Appearances are compared exactly: "Light" is none of them, and the
    // card lies on ink as with "dark".
    const ProcessRun other = render({"--render-decision-preview", "other.png", "--appearance", "Light"}, tmp.path());
    EXPECT_EQ(other.code, 0) << other.err.constData();
    EXPECT_EQ(QImage(tmp.filePath("other.png")).pixelColor(8, 8).name(), images[1].pixelColor(8, 8).name());
}

// The target's parent directories do not exist, and the program must not create them to make the
// write succeed.
TEST(DecisionRenderTest, AWriteFailureIsOneLineAndStatusOne)
{
    QTemporaryDir tmp;
    const ProcessRun run = render({"--render-decision-preview", "no/such/dir/d.png"}, tmp.path());
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(run.err.startsWith("render-preview: write failed: ")) << run.err.constData();
    EXPECT_EQ(run.err.count('\n'), 1);
    EXPECT_FALSE(QFile::exists(tmp.filePath("no/such/dir/d.png")));
}
