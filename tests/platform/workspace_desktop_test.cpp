// The X11 workspace on the private display of the desktop harness, with
// openbox as the window manager (started by the harness): fixture desktop entries start a helper
// window program; the launched application becomes frontmost and is listed
// as running with its desktop id; activation goes through the window
// manager; URLs reach the program as single arguments; the termination check
// is not fooled by a reused process id.
#include "platform/X11Workspace.h"
#include "platform/XConnection.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

using namespace vantle;
using namespace std::chrono_literals;

namespace {

bool windowManagerRunning()
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const char* name = "_NET_SUPPORTING_WM_CHECK";
    auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    bool found = false;
    if (atom) {
        auto* prop = xcb_get_property_reply(c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
        found = prop && xcb_get_property_value_length(prop) == 4;
        free(prop);
        free(atom);
    }
    xcb_disconnect(c);
    return found;
}

class WorkspaceDesktop : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"));
        ASSERT_TRUE(windowManagerRunning()) << "needs a window manager (VANTLE_DESKTOP_WM=openbox)";
        data = new QTemporaryDir;

        const QString helper = QStringLiteral(WORKSPACE_HELPER_APP);
        const QString copy = data->filePath(QStringLiteral("copy-helper"));
        ASSERT_TRUE(QFile::copy(helper, copy));
        const QString apps = data->filePath(QStringLiteral("applications"));
        QDir().mkpath(apps);
        auto entry = [&](const QString& id, const QByteArray& body) {
            QFile file(apps + u'/' + id + QStringLiteral(".desktop"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("[Desktop Entry]\nType=Application\n" + body);
        };
        entry("vantle-ws-one", "Name=Workspace One\nStartupWMClass=vantle-ws-one\nExec=\"" + helper.toUtf8()
                                   + "\" -name vantle-ws-one --record \"" + data->filePath("one-args").toUtf8()
                                   + "\" %U\n");
        entry("vantle-ws-two", "Name=Workspace Two\nStartupWMClass=vantle-ws-two\nExec=" + helper.toUtf8()
                                   + " -name vantle-ws-two\n");
        entry("vantle-by-exe", "Name=By Executable\nExec=" + copy.toUtf8() + "\n");
        // As a browser does: the first start shows a window; a later start
        // hands its URL to the running one (here after a second) and ends.
        QFile script(data->filePath(QStringLiteral("browser.sh")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        const QByteArray dir = data->path().toUtf8();
        script.write("if [ -e '" + dir + "/browser-running' ]; then sleep 1; echo \"$1\" > '" + dir
                     + "/browser-handed'; exit 0; fi\ntouch '" + dir + "/browser-running'\nexec '" + helper.toUtf8()
                     + "' -name vantle-ws-browser\n");
        script.close();
        entry("vantle-ws-browser", "Name=Workspace Browser\nStartupWMClass=vantle-ws-browser\nExec=/bin/sh \""
                                       + script.fileName().toUtf8() + "\" %u\n");
        ws = new X11Workspace(nullptr, {data->path()});
    }

    static void TearDownTestSuite()
    {
        for (qint64 pid : std::as_const(started))
            ::kill(pid_t(pid), SIGKILL);
        delete ws;
        delete data;
    }

    static RunningApplication open(const QString& id)
    {
        const auto app = ws->application(id);
        EXPECT_TRUE(app.has_value()) << id.toStdString();
        if (!app)
            return {};
        std::optional<OpenResult> result;
        ws->openApplication(app->url(), [&](const OpenResult& r) { result = r; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 20000)) << "no answer for " << id.toStdString();
        if (!result || !*result) {
            ADD_FAILURE() << "open failed: " << (result ? result->error().toStdString() : "");
            return {};
        }
        started << (*result)->pid;
        return **result;
    }

    static QString frontmostId()
    {
        const auto front = ws->frontmostApplication();
        return front ? front->desktopId : QString();
    }

    static inline QTemporaryDir* data = nullptr;
    static inline X11Workspace* ws = nullptr;
    static inline QList<qint64> started;
};

} // namespace

TEST_F(WorkspaceDesktop, ALaunchedEntryBecomesFrontmostAndIsListedRunning)
{
    QStringList installed;
    for (const InstalledApplication& app : ws->installedApplications())
        installed << app.desktopId;
    EXPECT_EQ(installed, (QStringList{"vantle-by-exe", "vantle-ws-browser", "vantle-ws-one", "vantle-ws-two"}));

    const RunningApplication one = open("vantle-ws-one");
    EXPECT_EQ(one.desktopId, "vantle-ws-one");
    EXPECT_EQ(one.name, "Workspace One");
    EXPECT_EQ(one.url, ws->application("vantle-ws-one")->url());
    EXPECT_GT(one.pid, 0);
    EXPECT_NE(one.pid, ws->ownProcessId());
    EXPECT_TRUE(one.regular);
    ASSERT_WAIT_EQ(frontmostId(), QStringLiteral("vantle-ws-one"), 5000);

    const QList<RunningApplication> running = ws->runningApplications();
    const auto listed = std::find_if(running.cbegin(), running.cend(),
                                     [&](const RunningApplication& r) { return r.pid == one.pid; });
    ASSERT_NE(listed, running.cend());
    // Both entries run the same program: the window class told them apart.
    EXPECT_EQ(listed->desktopId, "vantle-ws-one");

    // Opening it again brings the same process forward.
    const RunningApplication again = open("vantle-ws-one");
    EXPECT_EQ(again.pid, one.pid);

    // An entry without a window class is known by its executable.
    const RunningApplication byExe = open("vantle-by-exe");
    EXPECT_EQ(byExe.desktopId, "vantle-by-exe");
    EXPECT_EQ(byExe.executable, QFileInfo(data->filePath("copy-helper")).canonicalFilePath());
}

TEST_F(WorkspaceDesktop, ActivationGoesThroughTheWindowManager)
{
    const RunningApplication one = open("vantle-ws-one");
    const RunningApplication two = open("vantle-ws-two");
    ASSERT_WAIT_EQ(frontmostId(), QStringLiteral("vantle-ws-two"), 5000);
    ASSERT_TRUE(ws->activate(one));
    ASSERT_WAIT_EQ(frontmostId(), QStringLiteral("vantle-ws-one"), 5000);
    ASSERT_TRUE(ws->activate(two));
    ASSERT_WAIT_EQ(frontmostId(), QStringLiteral("vantle-ws-two"), 5000);
    EXPECT_EQ(ws->frontmostApplication()->pid, two.pid);

    // The first read once the window manager has made another window
    // active names that window's application, not the one read before.
    XConnection x;
    ASSERT_TRUE(x.open());
    const auto active = [&] {
        const QByteArray value = x.property(x.root(), x.atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 1);
        return value.size() == 4 ? *reinterpret_cast<const quint32*>(value.constData()) : 0U;
    };
    ASSERT_TRUE(ws->activate(one));
    ASSERT_WAIT_EQ(active(), quint32(one.window), 5000);
    const auto front = ws->frontmostApplication();
    ASSERT_TRUE(front.has_value());
    EXPECT_EQ(front->pid, one.pid);
    EXPECT_EQ(front->desktopId, QStringLiteral("vantle-ws-one"));
}

TEST_F(WorkspaceDesktop, URLsReachTheProgramAsSingleArguments)
{
    const QString record = data->filePath("one-args");
    QFile::remove(record);
    const QUrl web(QStringLiteral("https://example.org/a;b&c=$(id)%20d?q='x'#f"));
    const QUrl file = QUrl::fromLocalFile(data->filePath("a file; with `marks`.txt"));
    std::optional<OpenResult> result;
    ws->openURLs({web, file}, ws->application("vantle-ws-one")->url(), [&](const OpenResult& r) { result = r; });
    ASSERT_WAIT_TRUE(QFile::exists(record) && QFileInfo(record).size() > 0, 10000);
    QFile recorded(record);
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(recorded.readAll()),
              web.toString(QUrl::FullyEncoded) + u'\n' + file.toLocalFile() + u'\n');
    ASSERT_WAIT_TRUE(result.has_value(), 20000);
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ((*result)->desktopId, "vantle-ws-one");
    for (const RunningApplication& app : ws->runningApplications()) {
        if (app.desktopId == "vantle-ws-one")
            started << app.pid;
    }
}

TEST_F(WorkspaceDesktop, URLsForARunningBrowserAreOpenOnceHandedOver)
{
    const RunningApplication browser = open("vantle-ws-browser");
    ASSERT_GT(browser.pid, 0);
    const QString handed = data->filePath("browser-handed");
    const QUrl page(QStringLiteral("https://example.org/editor"));
    std::optional<OpenResult> result;
    bool handedFirst = false;
    ws->openURLs({page}, ws->application("vantle-ws-browser")->url(), [&](const OpenResult& r) {
        handedFirst = QFile::exists(handed);
        result = r;
    });
    ASSERT_WAIT_TRUE(result.has_value(), 10000);
    ASSERT_TRUE(result->has_value()) << result->error().toStdString();
    EXPECT_TRUE(handedFirst) << "the open was complete before the URL reached the browser";
    EXPECT_EQ((*result)->pid, browser.pid);
}

TEST_F(WorkspaceDesktop, TerminationIsNotFooledByAReusedProcessId)
{
    const RunningApplication app = open("vantle-by-exe");
    ASSERT_GT(app.startTime, 0u);
    EXPECT_FALSE(ws->isTerminated(app));
    RunningApplication reused = app;
    reused.startTime += 1; // another process that got the same id
    EXPECT_TRUE(ws->isTerminated(reused));

    ::kill(pid_t(app.pid), SIGTERM);
    ASSERT_WAIT_TRUE(ws->isTerminated(app), 5000);
    EXPECT_FALSE(ws->activate(app));
    const auto listed = [&] {
        const QList<RunningApplication> running = ws->runningApplications();
        return std::any_of(running.cbegin(), running.cend(), [&](const RunningApplication& r) { return r.pid == app.pid; });
    };
    ASSERT_WAIT_TRUE(!listed(), 5000);
}

// A GTK program written in Python, with no desktop entry of its own, beside
// the entries an interpreter comes with: one run in a terminal (as the
// distribution's Python entry), and one that runs a script of its own with
// the same interpreter. Neither owns the program's window: it is named by
// its window (the instance name the program gave itself), has no entry and
// no location, and so is never offered as an application to launch.
TEST_F(WorkspaceDesktop, AProgramWithoutAnEntryIsNotNamedAfterItsInterpreter)
{
    const QString python = QFileInfo(QStringLiteral("/usr/bin/python3")).canonicalFilePath();
    ASSERT_FALSE(python.isEmpty());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString program = dir.filePath(QStringLiteral("sketch.py"));
    {
        QFile script(program);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("import gi\ngi.require_version('Gtk', '3.0')\nfrom gi.repository import GLib, Gtk\n"
                     "GLib.set_prgname('vantle-sketch')\nGLib.set_application_name('Vantle Sketch')\n"
                     "w = Gtk.Window(title='Sketch window')\nw.connect('destroy', Gtk.main_quit)\n"
                     "w.show_all()\nGtk.main()\n");
    }
    const struct {
        const char* entry;
        QByteArray body;
    } cases[] = {
        {"vantle-python", "Name=Python Shell\nExec=" + python.toUtf8() + "\nTerminal=true\n"},
        {"vantle-py-tool", "Name=Python Tool\nExec=" + python.toUtf8() + " " + dir.filePath("tool.py").toUtf8() + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        QTemporaryDir data;
        ASSERT_TRUE(QDir().mkpath(data.filePath(QStringLiteral("applications"))));
        QFile file(data.filePath(QStringLiteral("applications/%1.desktop").arg(QLatin1String(c.entry))));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\n" + c.body);
        file.close();
        X11Workspace workspace(nullptr, {data.path()});
        ASSERT_TRUE(workspace.application(QLatin1String(c.entry)).has_value());

        QProcess sketch;
        sketch.start(python, {program});
        ASSERT_TRUE(sketch.waitForStarted(10000));
        std::optional<RunningApplication> found;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                for (const RunningApplication& app : workspace.runningApplications())
                    if (app.pid == sketch.processId())
                        found = app;
                return found.has_value();
            },
            20000));
        if (found) {
            EXPECT_EQ(found->executable, python);
            EXPECT_EQ(found->desktopId, QString());
            EXPECT_TRUE(found->url.isEmpty()) << found->url.toString().toStdString();
            // The name it gave itself, not its script's file name.
            EXPECT_EQ(found->name, QStringLiteral("vantle-sketch"));
        }
        sketch.kill();
        sketch.waitForFinished(5000);
    }
}
