// The render switches as a process: the first switch with a path wins, a
// render runs on the offscreen platform whatever the display, and renders
// that this build does not have fail with their one line and status 1.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct ProcessRun {
    int code = -1;
    QByteArray out, err;
};

ProcessRun runFalve(const QStringList& args, const QString& dir, bool withRuntimeDir = true)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":4711")); // no such display
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    if (withRuntimeDir)
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir);
    else
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env.insert(QStringLiteral("VANTLE_RUNTIME_DIR"), QStringLiteral("relative")); // no live fetch
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral(VANTLE_BINARY_DIR "/VantleFalve/shell/vantle-falve"), args);
    if (!p.waitForFinished(60000))
        return {};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

} // namespace

TEST(FalveCommandLine, RenderSwitches)
{
    QTemporaryDir tmp;
    QFile::setPermissions(tmp.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    struct Case {
        QStringList args;
        int code;
        QByteArray out, err;
        QString file; // written on success only
    };
    const Case cases[] = {
        {{"--render-preview", "p.png", "--render-decision-preview", "d.png", "--appearance", "light"}, 0,
         "render-preview: wrote p.png (1360x920)\n", "", "p.png"},
        {{"--render-decision-preview", "d.png", "--render-preview"}, 0,
         "render-decision-preview: wrote d.png (1080x1240)\n", "", "d.png"},
        {{"--render-activity-preview", "a.png", "--fixture", "empty"}, 1, "",
         "render-preview: could not render activity\n", "a.png"},
        {{"--render-connections-preview", "c.png"}, 0, "render-connections-preview: wrote c.png\n", "", "c.png"},
    };
    for (const Case& c : cases) {
        const ProcessRun run = runFalve(c.args, tmp.path());
        const std::string what = c.args.join(' ').toStdString();
        EXPECT_EQ(run.code, c.code) << what << run.err.constData();
        EXPECT_EQ(run.out, c.out) << what;
        EXPECT_EQ(run.err, c.err) << what;
        EXPECT_EQ(QFile::exists(tmp.filePath(c.file)), c.code == 0) << what;
    }
}

TEST(FalveCommandLine, AFailedRenderWritesOneLineEvenWithoutARuntimeDirectory)
{
    QTemporaryDir tmp;
    ProcessRun run = runFalve({"--render-decision-preview", "missing/d.png"}, tmp.path(), /*withRuntimeDir=*/false);
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.startsWith("render-preview: write failed: ")) << run.err.constData();
    EXPECT_EQ(run.err.count('\n'), 1) << run.err.constData();

    run = runFalve({"--render-preview", "missing/p.png"}, tmp.path(), /*withRuntimeDir=*/false);
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.startsWith("render-preview: write failed: ")) << run.err.constData();
    EXPECT_EQ(run.err.count('\n'), 1) << run.err.constData();
    EXPECT_TRUE(run.out.isEmpty());
}
