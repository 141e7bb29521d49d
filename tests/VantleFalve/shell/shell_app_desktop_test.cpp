// VANTLE Falve as a process on the private Xvfb display and session bus, run
// from the installed bundle layout: the readiness file carries the bundle and
// the build revision, Super+Alt+J toggles the picker, the tray item registers
// with a StatusNotifierWatcher and answers clicks, a second launch hands its
// URL to the first instance, SIGTERM ends it through its shut-down, and
// without any tray a plain relaunch shows the picker.
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "install_support.h"

#include <signal.h>

namespace {

// A minimal StatusNotifierWatcher: the tray host side of the protocol.
class Watcher final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
public:
    // Constant true, so a client that reads the property sees a host although nobody has called
    // RegisterStatusNotifierHost, whose slot does nothing.
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const { return m_items; }
    // Unique bus names of the callers, appended in step with m_items, so the same index in both
    // lists belongs to the same registration. It is needed when an item registers with an object
    // path, which does not say whom to call.
    QStringList senders;

public Q_SLOTS:
    // QtDBus fills the trailing QDBusMessage with the incoming call; it is not part of the
    // method's D-Bus signature, so callers pass one string. On a received message, service() is
    // the sender's unique name.
    void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message)
    {
        m_items << service;
        senders << message.service();
        Q_EMIT StatusNotifierItemRegistered(service);
    }
    void RegisterStatusNotifierHost(const QString&) {}

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();

private:
    QStringList m_items;
};

// Creates the parent folders first. The result of mkpath is not looked at, because a folder that
// could not be made shows up as a failed open. A short write returns false as well.
bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Asks xdotool for the mapped windows of a process and returns one window id per entry. Empty
// output becomes an empty list through SkipEmptyParts, and so does an xdotool that cannot be
// started, so "is empty" checks rely on xdotool being installed.
QStringList visibleWindowsOf(qint64 pid)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid)});
    p.waitForFinished(5000);
    return QString::fromLatin1(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// True only if xdotool ended by itself with status 0 within ten seconds; a missing program, a
// crash and a timeout all give false.
bool xdotool(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Fetches the item's ToolTip through the standard Properties interface and returns it as
// "title|subTitle". An error reply, a timeout or a reply without arguments gives an empty string,
// so a caller can poll this until the expected text appears.
QString toolTipText(const QString& service)
{
    QDBusMessage get = QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("ToolTip");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // Get wraps its result in a variant, and a structure without a registered Qt type stays a
    // QDBusArgument inside it. That is why the fields are taken out by hand below, in the order
    // the structure holds them: icon name, pixmaps, title, subtitle.
    const QDBusArgument arg = reply.arguments().at(0).value<QDBusVariant>().variant().value<QDBusArgument>();
    QString iconName, title, subTitle;
    arg.beginStructure();
    arg >> iconName;
    arg.beginArray();
    // The pixmaps are of no interest, but a QDBusArgument is read strictly in sequence, so they
    // must be consumed to reach the title. With no pixmaps the loop runs zero times.
    while (!arg.atEnd()) {
        int w = 0, h = 0;
        QByteArray data;
        arg.beginStructure();
        arg >> w >> h >> data;
        arg.endStructure();
    }
    arg.endArray();
    arg >> title >> subTitle;
    arg.endStructure();
    return title + QLatin1Char('|') + subTitle;
}

// VANTLE Falve as `cmake --install` lays it out, with the main app's build
// file beside it, started through its link in bin/.
struct InstalledFalve {
    // Holds the installation, the runtime directory and the home of the run, and removes them when
    // the struct goes. The tests declare the struct before their QProcess objects, so the
    // processes are destroyed before their files are.
    QTemporaryDir tmp;
    QString root, app, exe, runtime;
    // These exact bytes go into BUILD.json, and the tray test hashes the same field for the
    // expected revision, so the two cannot drift apart.
    QByteArray build = R"({"build":"2026.1"})";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

    // Must succeed before the paths or env are used: it fills the paths, installs the build,
    // points the environment into tmp and last writes the build file into the installed bundle.
    bool make()
    {
        if (!tmp.isValid())
            return false;
        const QString prefix = tmp.path() + QStringLiteral("/opt");
        root = prefix + QStringLiteral("/Vantle.app");
        app = root + QStringLiteral("/Contents/Helpers/VANTLE Falve.app");
        exe = prefix + QStringLiteral("/bin/vantle-falve");
        runtime = tmp.path() + QStringLiteral("/run");
        QString log;
        // ADD_FAILURE records the install log without leaving the function; the false that follows
        // makes the caller's ASSERT_TRUE stop the test.
        if (!vantle::test::installBuild(prefix, &log)) {
            ADD_FAILURE() << log.toStdString();
            return false;
        }
        // Both launches of a test get this same directory, and the readiness file is looked for in
        // it, away from a Falve running outside the test.
        env.insert(QStringLiteral("VANTLE_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("VANTLE_PORT"), QStringLiteral("9"));
        env.insert(QStringLiteral("HOME"), tmp.path() + QStringLiteral("/home"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), tmp.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("vantle.instance.debug=true;vantle.statusitem.debug=true"));
        // An inherited value such as "offscreen" would keep the windows off the X display, where
        // xdotool could not find them or send keys to them.
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        return writeFile(root + QStringLiteral("/Contents/Resources/BUILD.json"), build);
    }
    QString statusFile() const { return runtime + QStringLiteral("/hotkey-status.json"); }
};

} // namespace

// No watcher is registered on the bus here, which is what makes this the case without a tray.
TEST(FalveDesktop, WithoutTrayItRunsAndARelaunchShowsTheActivityWindow)
{
    InstalledFalve falve;
    ASSERT_TRUE(falve.make());
    QProcess first;
    first.setProcessEnvironment(falve.env);
    first.start(falve.exe, {});
    ASSERT_TRUE(first.waitForStarted(5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(falve.statusFile()); }, 15000))
        << first.readAllStandardError().constData();
    // The baseline for the check after the relaunch: with no window now, one that appears later in
    // the first process is due to the second launch.
    EXPECT_TRUE(visibleWindowsOf(first.processId()).isEmpty());

    QProcess second;
    second.setProcessEnvironment(falve.env);
    second.start(falve.exe, {});
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !visibleWindowsOf(first.processId()).isEmpty(); }, 8000));
    EXPECT_EQ(first.state(), QProcess::Running);

    ::kill(pid_t(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(first.exitCode(), 0);
}

// One process goes through all the steps in order. A step that opens a window also closes it
// before the next begins, so a window seen later belongs to the action just taken. The watcher
// lives in the test process and answers the app from its event loop, which QTest::qWaitFor keeps
// running.
TEST(FalveDesktop, RunsAsTrayCompanionFromItsBundle)
{
    InstalledFalve falve;
    ASSERT_TRUE(falve.make());
    const QString& app = falve.app;
    const QString& exe = falve.exe;
    const QByteArray& build = falve.build;
    const QProcessEnvironment& env = falve.env;

    // The tray host must be there before the app asks for it.
    Watcher watcher;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object is exported before the name is claimed, so a client that reacts to the name finds
    // the watcher already behind it.
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals
                                       | QDBusConnection::ExportAllProperties));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));

    QProcess first;
    first.setProcessEnvironment(env);
    first.setProgram(exe);
    first.start();
    ASSERT_TRUE(first.waitForStarted(5000));

    // Readiness file.
    const QString statusFile = falve.statusFile();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(statusFile); }, 15000))
        << first.readAllStandardError().constData();
    QFile status(statusFile);
    ASSERT_TRUE(status.open(QIODevice::ReadOnly));
    const QJsonObject json = QJsonDocument::fromJson(status.readAll()).object();
    EXPECT_EQ(json.value("pid").toInteger(), first.processId());
    EXPECT_EQ(json.value("bundle_path").toString(), app);
    // The revision is the SHA-256 of the BUILD.json bytes in lowercase hex, so even a change of
    // whitespace in that file changes it.
    EXPECT_EQ(json.value("revision").toString(),
              QString::fromLatin1(QCryptographicHash::hash(build, QCryptographicHash::Sha256).toHex()));
    const QJsonArray shortcuts = json.value("shortcuts").toArray();
    ASSERT_EQ(shortcuts.size(), 2);
    EXPECT_TRUE(shortcuts.at(0).toObject().value("registered").toBool());
    EXPECT_TRUE(shortcuts.at(1).toObject().value("registered").toBool());

    // Super+Alt+J opens the picker; pressed again it closes it.
    ASSERT_TRUE(visibleWindowsOf(first.processId()).isEmpty());
    // Without a window argument xdotool sends the key as if typed on the display, so it reaches
    // the app through its global grab although the app has no window to focus.
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("super+alt+j")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !visibleWindowsOf(first.processId()).isEmpty(); }, 8000));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("super+alt+j")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return visibleWindowsOf(first.processId()).isEmpty(); }, 8000));

    // The tray item registered with the watcher and carries the tooltip.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watcher.items().isEmpty(); }, 10000));
    // An item may register with a bus name or with an object path. If it sent
    // "/StatusNotifierItem" from ":1.42", the path is replaced by ":1.42", the name that the calls
    // below need.
    QString item = watcher.items().first();
    if (item.startsWith(QLatin1Char('/')))
        item = watcher.senders.first();
    // The hot-key tooltip of the launch stays until the first activity poll
    // ends; with no server here that poll fails and says so.
    EXPECT_TRUE(QTest::qWaitFor([&] { return toolTipText(item).contains(QStringLiteral("VANTLE activity unavailable")); },
                                10000))
        << toolTipText(item).toStdString();
    // A left click opens the Activity popover and a second one closes it; a
    // right click pops up the menu.
    QDBusMessage activate = QDBusMessage::createMethodCall(
        item, QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.kde.StatusNotifierItem"),
        QStringLiteral("Activate"));
    // Activate takes the click's x and y as two integers. The same message is sent again below for
    // the second click.
    activate << 10 << 10;
    const QDBusMessage activated = bus.call(activate, QDBus::Block, 5000);
    EXPECT_EQ(activated.type(), QDBusMessage::ReplyMessage) << activated.errorMessage().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !visibleWindowsOf(first.processId()).isEmpty(); }, 8000))
        << "status item " << item.toStdString() << "; falve said: " << first.readAllStandardError().constData();
    const QDBusMessage closed = bus.call(activate, QDBus::Block, 5000);
    EXPECT_EQ(closed.type(), QDBusMessage::ReplyMessage) << closed.errorMessage().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return visibleWindowsOf(first.processId()).isEmpty(); }, 8000));
    QDBusMessage contextMenu = QDBusMessage::createMethodCall(
        item, QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.kde.StatusNotifierItem"),
        QStringLiteral("ContextMenu"));
    contextMenu << 10 << 10;
    // No reply is awaited; the window that appears afterwards is the evidence that the menu
    // opened.
    bus.call(contextMenu, QDBus::NoBlock);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !visibleWindowsOf(first.processId()).isEmpty(); }, 8000));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return visibleWindowsOf(first.processId()).isEmpty(); }, 8000));

    // A second launch hands its URL to the first and ends.
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(exe, {QStringLiteral("vantle-decision://review?task=t1")});
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().constData();
    // Reading standard error drains it, so a poll gets just what arrived since the last one.
    // Collecting the pieces here lets the search find a line that came in two parts.
    QByteArray firstErr;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        firstErr += first.readAllStandardError();
        return firstErr.contains("open requested: vantle-decision://review?task=t1");
    }, 5000)) << firstErr.constData();
    EXPECT_EQ(first.state(), QProcess::Running);

    // SIGTERM ends it through its shut-down: the readiness file goes.
    ::kill(pid_t(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(10000));
    // A process killed by an unhandled SIGTERM would be reported as CrashExit, so NormalExit shows
    // that the app caught the signal and returned by itself.
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(statusFile));
    // sessionBus() is one connection shared by the whole process, so without this the name would
    // stay claimed and a test that runs later without a tray would still find a host.
    bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
}

#include "shell_app_desktop_test.moc"
