// Proves the private desktop works: a window shown on the Xvfb display gets
// the keyboard, and keys synthesised through XTest (xdotool) reach it.
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

bool runXdotool(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

TEST(DesktopHarness, RunsOnPrivateXDisplayAndBus)
{
    EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    EXPECT_FALSE(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").isEmpty());
    EXPECT_TRUE(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").contains(QStringLiteral("vantle-desktop-")));
}

TEST(DesktopHarness, SyntheticKeyReachesWindow)
{
    QLineEdit field;
    field.setWindowTitle(QStringLiteral("harness"));
    field.resize(300, 40);
    field.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
    field.activateWindow();
    field.setFocus();
    const auto wid = QString::number(field.winId());
    ASSERT_TRUE(runXdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), wid}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return field.hasFocus() && field.isActiveWindow(); }, 5000));

    ASSERT_TRUE(runXdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                            QStringLiteral("hi J")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return field.text() == QStringLiteral("hi J"); }, 5000))
        << field.text().toStdString();
}

// A second desktop of its own: the command leaves a process behind and notes
// when it ended. The harness ends it and is gone well within the 2 s it
// grants a process that ignores its TERM (it used to wait all of that on
// every run).
TEST(DesktopHarness, EndsPromptlyAndLeavesNothingRunning)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pidFile = dir.filePath(QStringLiteral("pid"));
    const QString endFile = dir.filePath(QStringLiteral("ended"));
    QProcess harness;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("VANTLE_DESKTOP_SESSION"));
    harness.setProcessEnvironment(environment);
    harness.start(QStringLiteral(VANTLE_SOURCE_DIR "/tests/desktop/with-desktop.sh"),
                  {QStringLiteral("bash"), QStringLiteral("-c"),
                   QStringLiteral("sleep 300 & echo $! > \"$1\"; date +%s%N > \"$2\""), QStringLiteral("bash"),
                   pidFile, endFile});
    ASSERT_TRUE(harness.waitForFinished(60000));
    const qint64 finished = QDateTime::currentMSecsSinceEpoch();
    EXPECT_EQ(harness.exitCode(), 0);

    QFile ended(endFile);
    ASSERT_TRUE(ended.open(QIODevice::ReadOnly));
    const qint64 endedMs = ended.readAll().trimmed().toLongLong() / 1000000;
    EXPECT_LT(finished - endedMs, 2000) << "the teardown took that long";

    QFile pid(pidFile);
    ASSERT_TRUE(pid.open(QIODevice::ReadOnly));
    const auto left = static_cast<pid_t>(pid.readAll().trimmed().toLongLong());
    ASSERT_GT(left, 0);
    // Gone, or a zombie that only waits for whoever adopted it to reap it.
    const auto running = [&] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(left));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        return close < 0 || line.mid(close + 2, 1) != "Z";
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return !running(); }, 2000)) << "the command's process still runs";
}
