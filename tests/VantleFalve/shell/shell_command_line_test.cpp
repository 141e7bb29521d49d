// The render switches as a process: the first switch with a path wins, a
// render runs on the offscreen platform whatever the display, and renders
// that this build does not have fail with their one line and status 1.
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct ProcessRun {
    int code = -1;
    QByteArray out, err;
};

// This process's environment without a Wayland display (a test run from a
// Wayland session).
QProcessEnvironment testEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

ProcessRun runFalve(const QStringList& args, const QString& dir, bool withRuntimeDir = true,
                    const QString& display = QStringLiteral(":4711") /* no such display */,
                    QProcessEnvironment env = testEnvironment())
{
    QProcess p;
    if (display.isNull())
        env.remove(QStringLiteral("DISPLAY"));
    else
        env.insert(QStringLiteral("DISPLAY"), display);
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
        {{"--render-decision-preview", "d.png", "--appearance", "dark"}, 0,
         "render-decision-preview: wrote d.png (1080x1240)\n", "", "d.png"},
        {{"--render-activity-preview", "a.png", "--fixture", "empty"}, 0, "render-activity-preview: wrote a.png\n", "",
         "a.png"},
        {{"--render-connections-preview", "c.png"}, 0, "render-connections-preview: wrote c.png\n", "", "c.png"},
        // Values a render does not name take its default; an option without
        // its value is none.
        {{"--render-preview", "p2.png", "--appearance", "Dark"}, 0, "render-preview: wrote p2.png (1360x920)\n", "",
         "p2.png"},
        {{"--render-decision-preview", "d2.png", "--appearance"}, 0,
         "render-decision-preview: wrote d2.png (1080x1240)\n", "", "d2.png"},
        {{"--render-activity-preview", "a2.png", "--fixture", "nosuch"}, 0, "render-activity-preview: wrote a2.png\n",
         "", "a2.png"},
        {{"--render-connections-preview", "c2.png", "--fixture", "Installing"}, 0,
         "render-connections-preview: wrote c2.png\n", "", "c2.png"},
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

TEST(FalveCommandLine, HelpVersionAndUnknownOptionsEndAtOnce)
{
    QTemporaryDir tmp;
    // Help names every switch, on standard output, status 0; -h is the same.
    ProcessRun help = runFalve({"--help"}, tmp.path());
    EXPECT_EQ(help.code, 0) << help.err.constData();
    for (const char* name : {"--render-preview", "--render-decision-preview", "--render-activity-preview",
                             "--render-connections-preview", "--appearance", "--fixture", "--help", "--version",
                             "VANTLE_PORT", "VANTLE_RUNTIME_DIR", "vantle-decision://"})
        EXPECT_TRUE(help.out.contains(name)) << name;
    // ... the values the renders name, and what any other value does.
    for (const char* text : {"\"light\" or \"dark\", exactly", "any other value, or none, renders dark", "offline",
                             "empty", "verdict", "finished", "verification", "installing", "account", "unavailable"})
        EXPECT_TRUE(help.out.contains(text)) << text;
    EXPECT_TRUE(help.err.isEmpty()) << help.err.constData();
    EXPECT_EQ(runFalve({"-h"}, tmp.path()).out, help.out);
    // ... also before a render switch, and without a display.
    EXPECT_EQ(runFalve({"--help", "--render-preview", "p.png"}, tmp.path(), true, QString()).out, help.out);
    EXPECT_FALSE(QFile::exists(tmp.filePath("p.png")));

    const ProcessRun version = runFalve({"--version"}, tmp.path(), true, QString());
    EXPECT_EQ(version.code, 0);
    EXPECT_TRUE(version.out.startsWith("VANTLE Falve ")) << version.out.constData();
    EXPECT_EQ(version.out.count('\n'), 1);

    // An unknown option: what was wrong and the usage line, status 2, even
    // with a render switch beside it.
    for (const QStringList& args : {QStringList{"--bogus"}, QStringList{"--render-preview=p.png"},
                                    QStringList{"--render-preview", "p.png", "-x"}}) {
        const ProcessRun run = runFalve(args, tmp.path());
        EXPECT_EQ(run.code, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(run.out.isEmpty());
        const QList<QByteArray> lines = run.err.trimmed().split('\n');
        ASSERT_EQ(lines.size(), 2) << run.err.constData();
        EXPECT_EQ(lines[0], "vantle-falve: unknown option " + args.last().toUtf8());
        EXPECT_TRUE(lines[1].startsWith("Usage: vantle-falve ")) << lines[1].constData();
    }
    EXPECT_FALSE(QFile::exists(tmp.filePath("p.png")));

    // A render switch without its path: what was wrong and the usage line,
    // status 2, nothing written, with or without a display (the tray app
    // never starts).
    struct Refusal {
        QStringList args;
        QByteArray line;
    };
    const Refusal refusals[] = {
        {{"--render-preview"}, "vantle-falve: --render-preview needs an output path"},
        {{"--render-decision-preview", "d.png", "--render-preview"}, "vantle-falve: --render-preview needs an output path"},
    };
    for (const Refusal& r : refusals) {
        for (const QString& display : {QStringLiteral(":4711"), QString()}) {
            const ProcessRun run = runFalve(r.args, tmp.path(), true, display);
            const std::string what = r.args.join(' ').toStdString();
            EXPECT_EQ(run.code, 2) << what << run.err.constData();
            const QList<QByteArray> lines = run.err.trimmed().split('\n');
            ASSERT_EQ(lines.size(), 2) << run.err.constData();
            EXPECT_EQ(lines[0], r.line) << what;
            EXPECT_TRUE(lines[1].startsWith("Usage: vantle-falve ")) << lines[1].constData();
        }
    }
    EXPECT_FALSE(QFile::exists(tmp.filePath("p.png")));
    EXPECT_FALSE(QFile::exists(tmp.filePath("d.png")));
}

TEST(FalveCommandLine, ABadPortIsSaidOnceAtStart)
{
    QTemporaryDir tmp;
    for (const char* port : {"abc", "0", "65536", ""}) {
        QProcessEnvironment env = testEnvironment();
        env.insert(QStringLiteral("VANTLE_PORT"), QString::fromLatin1(port));
        const ProcessRun run = runFalve({}, tmp.path(), true, QString(), env);
        EXPECT_EQ(run.code, 1) << port;
        EXPECT_EQ(run.err, "vantle-falve: VANTLE_PORT is not a port number ('" + QByteArray(port)
                               + "'): every call to the VANTLE server fails with \"Bad URL\" until it is a number "
                                 "from 1 to 65535 (unset, it is 4329).\n"
                                 "no display: set DISPLAY or use a render switch\n");
    }
    QProcessEnvironment env = testEnvironment();
    env.insert(QStringLiteral("VANTLE_PORT"), QStringLiteral("4329"));
    EXPECT_EQ(runFalve({}, tmp.path(), true, QString(), env).err, "no display: set DISPLAY or use a render switch\n");
}

TEST(FalveCommandLine, WithoutADisplayItSaysSoInsteadOfAborting)
{
    QTemporaryDir tmp;
    ProcessRun run = runFalve({}, tmp.path(), true, QString());
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, QByteArray("no display: set DISPLAY or use a render switch\n"));
    EXPECT_TRUE(run.out.isEmpty());

    run = runFalve({"vantle-decision://review?task=t1"}, tmp.path(), true, QStringLiteral(":4711"));
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, QByteArray("no display: cannot open DISPLAY :4711; set DISPLAY or use a render switch\n"));

    // Qt's -display counts as it does for Qt, over DISPLAY.
    run = runFalve({"-display", ":4712"}, tmp.path(), true, QString());
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, QByteArray("no display: cannot open DISPLAY :4712; set DISPLAY or use a render switch\n"));

    // A Wayland session without XWayland.
    QProcessEnvironment env = testEnvironment();
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-0"));
    run = runFalve({}, tmp.path(), true, QString(), env);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, QByteArray("no display: this Wayland session has no XWayland (DISPLAY is not set); set DISPLAY"
                                  " or use a render switch\n"));
}

// The program carries its own images: a copy of it alone in a folder draws
// the same decision card (the mark included) and says nothing of a file it
// cannot open.
TEST(FalveCommandLine, ACopiedProgramDrawsItsMark)
{
    QTemporaryDir tmp;
    const QString copy = tmp.filePath(QStringLiteral("vantle-falve"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(VANTLE_BINARY_DIR "/VantleFalve/shell/vantle-falve"), copy));
    ASSERT_TRUE(QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcess p;
    QProcessEnvironment env = testEnvironment();
    env.insert(QStringLiteral("VANTLE_RUNTIME_DIR"), QStringLiteral("relative")); // no live fetch
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), tmp.path());
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(tmp.path());
    p.start(copy, {QStringLiteral("--render-decision-preview"), QStringLiteral("copy.png")});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0);
    const QByteArray said = p.readAllStandardError();
    EXPECT_TRUE(said.isEmpty()) << said.constData();
    const ProcessRun original = runFalve({"--render-decision-preview", "original.png"}, tmp.path());
    ASSERT_EQ(original.code, 0) << original.err.constData();
    // The card's header carries the mark; both pictures have it alike.
    const QImage a(tmp.filePath(QStringLiteral("copy.png")));
    const QImage b(tmp.filePath(QStringLiteral("original.png")));
    ASSERT_EQ(a.size(), b.size());
    const QRect header(0, 0, a.width(), 160);
    EXPECT_EQ(a.copy(header), b.copy(header));
}
