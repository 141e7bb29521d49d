// The real vantle-brindel on the private desktop: it starts hidden in its
// tray, owns its name on the session bus, and a second launch shows the
// palette of the first and ends.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Asks xdotool for the windows of one process, one id per output line. If the tool cannot run or
// finds nothing, the list is empty, which reads the same as a process without visible windows.
QStringList visibleWindowsOf(qint64 pid)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid)});
    p.waitForFinished(5000);
    return QString::fromLatin1(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The palette takes this name on the session bus, so an owned name is the sign that an instance is
// up.
bool serviceOwned()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("app.vantle.VantleBrindel"));
}

} // namespace

// The bus name must be free when the test begins, otherwise the first wait ends at once because of
// another instance. Both launches share one environment, so the second finds the first over the
// same session bus.
TEST(BrindelDesktop, SingleInstanceAndARelaunchShowsThePalette)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Home and configuration point into the temporary directory, which keeps the user's own
    // settings out of the run and the run out of them.
    env.insert(QStringLiteral("HOME"), tmp.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), tmp.path() + QStringLiteral("/config"));
    // The test program may itself run on a windowless Qt platform; the palette must not inherit
    // that, since real windows are counted.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    const QString exe = QStringLiteral(BRINDEL_EXECUTABLE);

    QProcess first;
    first.setProcessEnvironment(env);
    first.start(exe, {});
    ASSERT_TRUE(first.waitForStarted(5000));
    // Waiting for the name comes first: before it is owned, a hidden palette would prove nothing
    // and a second launch might not find the first.
    ASSERT_TRUE(QTest::qWaitFor([] { return serviceOwned(); }, 15000)) << first.readAllStandardError().constData();
    EXPECT_TRUE(visibleWindowsOf(first.processId()).isEmpty()); // launch leaves the palette hidden

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(exe, {});
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().constData();
    // The window has to belong to the first process; the second has already ended.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !visibleWindowsOf(first.processId()).isEmpty(); }, 8000));
    EXPECT_EQ(first.state(), QProcess::Running);

    // On Linux this sends SIGTERM. A normal exit with code 0 shows that the program handled the
    // signal and shut down, since an unhandled one would be reported as a crash.
    first.terminate();
    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
}

TEST(BrindelDesktop, CommandLineAnswersWithoutStartingThePalette)
{
    const QString exe = QStringLiteral(BRINDEL_EXECUTABLE);
    struct Case {
        QStringList arguments;
        bool withDisplay;
        int code;
        QByteArray out;
        QByteArray err;
    };
    // The expected texts are looked for anywhere in the streams, so the help may grow without
    // touching the table. Without a display a plain start fails with 1, while the self-test still
    // passes.
    const Case cases[] = {
        {{"--help"}, true, 0, "--self-test", ""},
        {{"-h"}, true, 0, "--version", ""},
        {{"--version"}, true, 0, "VANTLE Brindel 1.7.0\n", ""},
        {{"--frobnicate"}, true, 2, "", "Usage: vantle-brindel"},
        {{}, false, 1, "", "no display: set DISPLAY or use --self-test\n"},
        {{"--self-test"}, false, 0, "PASS", ""},
    };
    for (const Case& c : cases) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        // Both variables have to go, as either one could lead the program to a display.
        if (!c.withDisplay) {
            env.remove(QStringLiteral("DISPLAY"));
            env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        }
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(exe, c.arguments);
        ASSERT_TRUE(p.waitForFinished(15000));
        const QByteArray out = p.readAllStandardOutput();
        const QByteArray err = p.readAllStandardError();
        const std::string name = c.arguments.join(' ').toStdString();
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << name;
        EXPECT_EQ(p.exitCode(), c.code) << name << err.constData();
        EXPECT_TRUE(out.contains(c.out)) << name << out.constData();
        EXPECT_TRUE(err.contains(c.err)) << name << err.constData();
    }
}
