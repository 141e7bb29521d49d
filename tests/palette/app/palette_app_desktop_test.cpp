// The real vantle-brindel on the private desktop: it starts hidden in its
// tray, owns its name on the session bus, and a second launch shows the
// palette of the first and ends. "Quit" and every terminating signal end it
// at once whatever it shows, with an XEmbed tray (trayer) as on a plain
// desktop; a launch right after the running one was told to end runs on its
// own; Qt's own options pass; its start removes the private folders that a
// run killed outright left behind.
#include "support/XWindowProbe.h"
#include "support/TestTime.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>

namespace {

bool xdotool(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString xdotoolOutput(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    p.waitForFinished(10000);
    return QString::fromLatin1(p.readAllStandardOutput()).trimmed();
}

QStringList visibleWindowsOf(qint64 pid)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid)});
    p.waitForFinished(5000);
    return QString::fromLatin1(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool serviceOwned()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("app.vantle.VantleBrindel"));
}

} // namespace

TEST(BrindelDesktop, SingleInstanceAndARelaunchShowsThePalette)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), tmp.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), tmp.path() + QStringLiteral("/config"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    const QString exe = QStringLiteral(BRINDEL_EXECUTABLE);

    QProcess first;
    first.setProcessEnvironment(env);
    first.start(exe, {});
    ASSERT_TRUE(first.waitForStarted(5000));
    ASSERT_TRUE(QTest::qWaitFor([] { return serviceOwned(); }, 15000)) << first.readAllStandardError().constData();
    EXPECT_TRUE(visibleWindowsOf(first.processId()).isEmpty()); // launch leaves the palette hidden

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(exe, {});
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().constData();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !visibleWindowsOf(first.processId()).isEmpty(); }, 8000));
    EXPECT_EQ(first.state(), QProcess::Running);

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
        QStringList environment = {}; // NAME=value, set after the display is taken away
    };
    const Case cases[] = {
        {{"--help"}, true, 0, "--self-test", ""},
        {{"-h"}, true, 0, "--version", ""},
        {{"--version"}, true, 0, "VANTLE Brindel 1.7.0\n", ""},
        {{"--frobnicate"}, true, 2, "", "Usage: vantle-brindel"},
        // Qt's own options are Qt's.
        {{"-style", "Fusion", "-reverse", "--version"}, true, 0, "VANTLE Brindel 1.7.0\n", ""},
        {{"--self-test"}, false, 0, "PASS", ""},
        // A display that cannot be had is one line and status 1, never Qt's
        // abort: none, one that does not answer (in the environment or as
        // Qt's -display), a Wayland session without XWayland.
        {{}, false, 1, "", "no display: set DISPLAY or use --self-test\n"},
        {{}, false, 1, "", "no display: cannot open DISPLAY :4711; set DISPLAY or use --self-test\n", {"DISPLAY=:4711"}},
        {{"-display", ":4712"}, true, 1, "", "no display: cannot open DISPLAY :4712; set DISPLAY or use --self-test\n"},
        {{"--display", ":4713"}, false, 1, "", "no display: cannot open DISPLAY :4713; set DISPLAY or use --self-test\n"},
        {{}, false, 1, "",
         "no display: this Wayland session has no XWayland (DISPLAY is not set); set DISPLAY or use --self-test\n",
         {"WAYLAND_DISPLAY=wayland-0"}},
        {{"-platform", "xcb"}, false, 1, "", "no display: set DISPLAY or use --self-test\n", {"WAYLAND_DISPLAY=wayland-0"}},
        {{}, false, 1, "", "no display: cannot open DISPLAY :4711; set DISPLAY or use --self-test\n",
         {"DISPLAY=:4711", "QT_QPA_PLATFORM=xcb"}},
    };
    for (const Case& c : cases) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        if (!c.withDisplay) {
            env.remove(QStringLiteral("DISPLAY"));
            env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        }
        for (const QString& variable : c.environment)
            env.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(exe, c.arguments);
        ASSERT_TRUE(p.waitForFinished(15000));
        const QByteArray out = p.readAllStandardOutput();
        const QByteArray err = p.readAllStandardError();
        const std::string name = (c.arguments + c.environment).join(' ').toStdString();
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << name;
        EXPECT_EQ(p.exitCode(), c.code) << name << err.constData();
        EXPECT_TRUE(out.contains(c.out)) << name << out.constData();
        if (c.code == 1)
            EXPECT_EQ(err.toStdString(), c.err.toStdString()) << name; // that line alone
        else
            EXPECT_TRUE(err.contains(c.err)) << name << err.constData();
    }
}

namespace {

// An XEmbed system tray in the panel at the top of the screen.
struct Tray {
    QProcess trayer;
    vantle::test::XWindowProbe x;

    bool start()
    {
        trayer.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                                               QStringLiteral("right"), QStringLiteral("--height"), QStringLiteral("32"),
                                               QStringLiteral("--widthtype"), QStringLiteral("request")});
        if (!trayer.waitForStarted(5000))
            return false;
        const xcb_atom_t selection = x.atom("_NET_SYSTEM_TRAY_S0");
        return QTest::qWaitFor([&] {
            xcb_get_selection_owner_reply_t* reply =
                xcb_get_selection_owner_reply(x.connection(), xcb_get_selection_owner(x.connection(), selection), nullptr);
            const bool owned = reply && reply->owner != XCB_WINDOW_NONE;
            std::free(reply);
            return owned;
        }, 10000);
    }
    ~Tray()
    {
        trayer.terminate();
        trayer.waitForFinished(3000);
    }
};

// One vantle-brindel with a home of its own.
struct Brindel {
    QTemporaryDir tmp;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QProcess process;
    QString iconWindow;

    Brindel()
    {
        env.insert(QStringLiteral("HOME"), tmp.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), tmp.path() + QStringLiteral("/config"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        process.setProcessEnvironment(env);
    }
    ~Brindel()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(3000);
        }
    }
    // Started, owning its name, and with a tray, its icon docked there.
    bool start(bool withTray = true)
    {
        process.start(QStringLiteral(BRINDEL_EXECUTABLE), {});
        if (!process.waitForStarted(5000) || !QTest::qWaitFor([] { return serviceOwned(); }, 15000))
            return false;
        return !withTray || QTest::qWaitFor([&] {
            const QStringList windows = visibleWindowsOf(process.processId());
            iconWindow = windows.value(0);
            return windows.size() == 1;
        }, 10000);
    }
    // Reads its standard error into `err` until `text` has come, for at most `ms`.
    bool says(QByteArray& err, const char* text, int ms)
    {
        return QTest::qWaitFor([&] {
            err += process.readAllStandardError();
            return err.contains(text);
        }, ms);
    }
    bool paletteShown() const
    {
        return !xdotoolOutput({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                               QString::number(process.processId()), QStringLiteral("--name"), QStringLiteral("^VANTLE$")})
                    .isEmpty();
    }
    // A relaunch shows the palette (its home view).
    bool showPalette()
    {
        QProcess second;
        second.setProcessEnvironment(env);
        second.start(QStringLiteral(BRINDEL_EXECUTABLE), {});
        return second.waitForFinished(15000) && second.exitCode() == 0
            && QTest::qWaitFor([&] { return paletteShown(); }, 8000);
    }
    // A right click on the tray icon pops the menu up. A second press of the
    // same button on the same spot within the double-click interval is a
    // double click, which opens no menu: clicks are kept further apart.
    QElapsedTimer lastClick;
    ::testing::AssertionResult openMenu()
    {
        constexpr qint64 apart = 800; // Qt's double-click interval is 400 ms
        if (lastClick.isValid() && lastClick.elapsed() < apart)
            QTest::qWait(int(apart - lastClick.elapsed()));
        lastClick.start();
        const QStringList before = visibleWindowsOf(process.processId());
        if (!xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), iconWindow, QStringLiteral("8"),
                      QStringLiteral("8"), QStringLiteral("click"), QStringLiteral("3")}))
            return ::testing::AssertionFailure() << "xdotool could not click the icon " << iconWindow.toStdString();
        QStringList now;
        if (QTest::qWaitFor([&] { return (now = visibleWindowsOf(process.processId())).size() > before.size(); }, 8000))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no menu: visible windows before the click " << before.join(' ').toStdString()
                                             << ", after it " << now.join(' ').toStdString() << ", icon "
                                             << iconWindow.toStdString();
    }
    // Ended by itself within a moment, normally and with status 0.
    ::testing::AssertionResult endsAtOnce()
    {
        if (!process.waitForFinished(vantle::test::scaledMs(4000)))
            return ::testing::AssertionFailure() << "still running; it said: " << process.readAllStandardError().constData();
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return ::testing::AssertionFailure() << "ended with status " << process.exitCode() << ": "
                                                 << process.readAllStandardError().constData();
        return ::testing::AssertionSuccess();
    }
};

} // namespace

TEST(BrindelDesktop, QuitAndEverySignalEndItAtOnceWhateverItShows)
{
    Tray tray;
    ASSERT_TRUE(tray.start()) << "trayer did not take the tray";
    const auto key = [](const char* keys) { return xdotool({QStringLiteral("key"), QString::fromLatin1(keys)}); };

    {
        SCOPED_TRACE("the home view shown, SIGTERM");
        Brindel b;
        ASSERT_TRUE(b.start()) << b.process.readAllStandardError().constData();
        ASSERT_TRUE(b.showPalette());
        ::kill(pid_t(b.process.processId()), SIGTERM);
        EXPECT_TRUE(b.endsAtOnce());
    }
    {
        SCOPED_TRACE("the search page shown, Quit chosen in the tray menu");
        Brindel b;
        ASSERT_TRUE(b.start()) << b.process.readAllStandardError().constData();
        ASSERT_TRUE(b.showPalette());
        ASSERT_TRUE(key("slash"));
        QTest::qWait(300);
        ASSERT_TRUE(b.paletteShown());
        ASSERT_TRUE(b.openMenu());
        ASSERT_TRUE(key("Up"));     // the last item, "Quit VANTLE Brindel"
        ASSERT_TRUE(key("Return"));
        EXPECT_TRUE(b.endsAtOnce());
    }
    {
        SCOPED_TRACE("the context page shown, Ctrl+Q with the tray menu open");
        Brindel b;
        ASSERT_TRUE(b.start()) << b.process.readAllStandardError().constData();
        ASSERT_TRUE(b.openMenu());
        ASSERT_TRUE(key("Down")); // "Capture active context": the palette on its context page
        ASSERT_TRUE(key("Return"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return b.paletteShown(); }, 8000));
        ASSERT_TRUE(b.openMenu());
        ASSERT_TRUE(key("ctrl+q"));
        EXPECT_TRUE(b.endsAtOnce());
    }
    for (int signal : {SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal == SIGINT ? "the palette and the tray menu open, SIGINT"
                                      : "the palette and the tray menu open, SIGHUP");
        Brindel b;
        ASSERT_TRUE(b.start()) << b.process.readAllStandardError().constData();
        ASSERT_TRUE(b.showPalette());
        ASSERT_TRUE(b.openMenu());
        ::kill(pid_t(b.process.processId()), signal);
        EXPECT_TRUE(b.endsAtOnce());
    }
}

// The tray shows the icon before the palette is built, and the open key
// pressed as soon as the icon is there opens the palette.
TEST(BrindelDesktop, TheIconComesFirstAndTheKeyWorksAsSoonAsItIsThere)
{
    Tray tray;
    ASSERT_TRUE(tray.start()) << "trayer did not take the tray";
    Brindel b;
    b.env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("vantle.timing.debug=true"));
    b.process.setProcessEnvironment(b.env);
    b.process.start(QStringLiteral(BRINDEL_EXECUTABLE), {});
    ASSERT_TRUE(b.process.waitForStarted(5000));
    QByteArray err;
    ASSERT_TRUE(b.says(err, "tray icon shown", 15000)) << err.constData();
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+space")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return b.paletteShown(); }, 8000)) << "the key pressed right away did nothing";
    ASSERT_TRUE(b.says(err, "palette page built", 5000)) << err.constData();
    const qsizetype icon = err.indexOf("tray icon shown");
    const qsizetype built = err.indexOf("palette page built");
    EXPECT_LT(icon, built) << "the palette was built before the tray showed the icon:\n" << err.constData();
    ::kill(pid_t(b.process.processId()), SIGTERM);
    EXPECT_TRUE(b.endsAtOnce());
}

// Until the palette is first shown, nothing of it is measured or drawn: the
// launch opens no bold face for a button's title, and reads no image in a
// way that loads the image format plugins.
TEST(BrindelDesktop, TheLaunchLoadsNoFaceOrImagePluginThePaletteDrawsWithLater)
{
    Brindel b;
    b.env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("vantle.timing.debug=true"));
    b.process.setProcessEnvironment(b.env);
    ASSERT_TRUE(b.start(/*withTray=*/false)) << b.process.readAllStandardError().constData();
    QByteArray err;
    ASSERT_TRUE(b.says(err, "palette launched", 15000)) << err.constData();
    // What the launch posted for later has run.
    QTest::qWait(500);
    QFile maps(QStringLiteral("/proc/%1/maps").arg(b.process.processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    QStringList loaded;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QString file = QString::fromUtf8(line.mid(line.indexOf('/')));
        if (file.contains(QLatin1String("/imageformats/"))
            || (file.contains(QLatin1String("/fonts/")) && file.contains(QLatin1String("Bold"))))
            loaded << file;
    }
    loaded.removeDuplicates();
    EXPECT_EQ(loaded.join(u' ').toStdString(), "");
    ::kill(pid_t(b.process.processId()), SIGTERM);
    EXPECT_TRUE(b.endsAtOnce());
}

TEST(BrindelDesktop, ALaunchRightAfterTheRunningOneWasToldToEndRunsOnItsOwn)
{
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Brindel first;
        ASSERT_TRUE(first.start(/*withTray=*/false)) << first.process.readAllStandardError().constData();
        QTest::qWait(300); // it has launched
        Brindel next;
        ::kill(pid_t(first.process.processId()), SIGTERM);
        next.process.start(QStringLiteral(BRINDEL_EXECUTABLE), {});
        EXPECT_TRUE(first.endsAtOnce());
        // It is not refused by the one that was ending: it runs and owns the name.
        EXPECT_FALSE(next.process.waitForFinished(3000)) << next.process.readAllStandardError().constData();
        EXPECT_TRUE(QTest::qWaitFor([] { return serviceOwned(); }, 10000));
        ::kill(pid_t(next.process.processId()), SIGTERM);
        EXPECT_TRUE(next.endsAtOnce());
    }
}

TEST(BrindelDesktop, ThePaletteComesUpInFrontOfAWindowKeptAboveOthers)
{
    vantle::test::XWindowProbe x;
    ASSERT_TRUE(x.wmRuns()) << "needs a window manager (VANTLE_DESKTOP_WM=openbox)";
    // Another program's window pinned above ordinary windows, as VANTLE
    // Falve's pinned Activity window is.
    vantle::test::ForeignWindow pinned(x);
    ASSERT_TRUE(QTest::qWaitFor([&] { return x.managed(pinned.id()); }, 5000));
    xcb_client_message_event_t above{};
    above.response_type = XCB_CLIENT_MESSAGE;
    above.format = 32;
    above.window = pinned.id();
    above.type = x.atom("_NET_WM_STATE");
    above.data.data32[0] = 1; // add
    above.data.data32[1] = x.atom("_NET_WM_STATE_ABOVE");
    above.data.data32[3] = 2; // a direct request of the user
    xcb_send_event(x.connection(), 0, x.root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&above));
    xcb_flush(x.connection());
    ASSERT_TRUE(QTest::qWaitFor([&] { return x.hasState(pinned.id(), "_NET_WM_STATE_ABOVE"); }, 5000));

    Brindel b;
    ASSERT_TRUE(b.start(/*withTray=*/false)) << b.process.readAllStandardError().constData();
    ASSERT_TRUE(b.showPalette());
    const auto palette = xcb_window_t(xdotoolOutput({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                     QStringLiteral("--pid"), QString::number(b.process.processId()),
                                                     QStringLiteral("--name"), QStringLiteral("^VANTLE$")})
                                          .toUInt());
    ASSERT_NE(palette, 0u);
    // _NET_CLIENT_LIST_STACKING runs from the bottom to the top.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        const QList<quint32> stacking = x.property(x.root(), "_NET_CLIENT_LIST_STACKING");
        return stacking.contains(palette) && stacking.indexOf(palette) > stacking.indexOf(pinned.id());
    }, 5000)) << "the palette stays behind the pinned window";
    EXPECT_EQ(x.activeWindow(), palette);
    ::kill(pid_t(b.process.processId()), SIGTERM);
    EXPECT_TRUE(b.endsAtOnce());
}

// On a desktop without a tray the palette says so once, a few seconds after
// its start: what still works, and how to end it (its own PID).
TEST(BrindelDesktop, WithoutATrayItSaysSoOnce)
{
    Brindel b;
    ASSERT_TRUE(b.start(/*withTray=*/false)) << b.process.readAllStandardError().constData();
    QByteArray err;
    ASSERT_TRUE(b.says(err, "no system tray", 20000)) << err.constData();
    EXPECT_TRUE(err.contains("Ctrl+Alt+Space")) << err.constData();
    EXPECT_TRUE(err.contains("starting vantle-brindel again shows the palette")) << err.constData();
    EXPECT_TRUE(err.contains("kill " + QByteArray::number(b.process.processId()))) << err.constData();
    // It still runs, and a relaunch shows the palette as the line says.
    EXPECT_EQ(b.process.state(), QProcess::Running);
    ASSERT_TRUE(b.showPalette());
    err += b.process.readAllStandardError();
    EXPECT_EQ(err.count("no system tray"), 1) << err.constData();
    ::kill(pid_t(b.process.processId()), SIGTERM);
    EXPECT_TRUE(b.endsAtOnce());
}

// A program that ran the palette's kind of scripts, each in a private folder
// of its own, and was killed outright leaves those folders behind; the
// palette's start removes them and leaves those of a running program alone.
TEST(BrindelDesktop, ItsStartRemovesThePrivateFoldersOfARunKilledOutright)
{
    Brindel b;
    const QString base = b.tmp.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(base));
    b.env.insert(QStringLiteral("TMPDIR"), base);
    b.process.setProcessEnvironment(b.env);

    // Runs the helper until its scripts run; their two folders.
    QTemporaryDir reports;
    auto runHelper = [&](QProcess& helper, const QString& report) {
        QDir().mkpath(report);
        helper.setProcessEnvironment(b.env);
        helper.start(QStringLiteral(CHILD_QUIT_HELPER), {report});
        QByteArray out;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            out += helper.readAllStandardOutput();
            return out.contains("ready\n");
        }, 10000)) << out.constData();
        QStringList folders;
        for (const QByteArray& line : out.split('\n')) {
            const QList<QByteArray> f = line.split(' ');
            if ((f.value(0) == "async" || f.value(0) == "blocking") && f.size() == 4)
                folders << QString::fromLocal8Bit(f.at(3));
        }
        return folders;
    };
    QProcess killed, running;
    const QStringList left = runHelper(killed, reports.filePath(QStringLiteral("killed")));
    const QStringList kept = runHelper(running, reports.filePath(QStringLiteral("running")));
    ASSERT_EQ(left.size(), 2);
    ASSERT_EQ(kept.size(), 2);
    ::kill(pid_t(killed.processId()), SIGKILL);
    ASSERT_TRUE(killed.waitForFinished(5000));
    for (const QString& folder : left + kept)
        ASSERT_TRUE(folder.startsWith(base + QStringLiteral("/vantle-")) && QFileInfo(folder).isDir())
            << folder.toStdString();

    ASSERT_TRUE(b.start(/*withTray=*/false)) << b.process.readAllStandardError().constData();
    for (const QString& folder : left)
        EXPECT_FALSE(QFileInfo::exists(folder)) << folder.toStdString();
    for (const QString& folder : kept)
        EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
    ::kill(pid_t(b.process.processId()), SIGTERM);
    EXPECT_TRUE(b.endsAtOnce());
    running.kill();
    running.waitForFinished(3000);
}
