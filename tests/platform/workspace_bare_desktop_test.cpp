// The X11 workspace on the harness's private display without a window
// manager: no client list, so the running applications are the mapped
// top-level windows that name a process, read from the X server's window
// tree. Helper windows started and ended by the test come and go from that
// list, each application once, named by its desktop entry; a window mapped
// after it was first seen, and a process that goes on to run another
// program, are described as they are now.
#include "platform/X11Workspace.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <unistd.h>

using namespace vantle;

namespace {

std::optional<RunningApplication> listed(X11Workspace& ws, qint64 pid)
{
    const QList<RunningApplication> running = ws.runningApplications();
    if (std::count_if(running.cbegin(), running.cend(), [&](const RunningApplication& r) { return r.pid == pid; }) > 1)
        ADD_FAILURE() << "process " << pid << " listed more than once";
    const auto found =
        std::find_if(running.cbegin(), running.cend(), [&](const RunningApplication& r) { return r.pid == pid; });
    return found == running.cend() ? std::nullopt : std::optional<RunningApplication>(*found);
}

// A top-level window of this process on a connection of its own, with its
// process id and a window class; made unmapped.
class OwnWindow {
public:
    explicit OwnWindow(const QByteArray& windowClass) : m_c(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_c))
            return;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        window = xcb_generate_id(m_c);
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, window, root, 0, 0, 100, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        const char* name = "_NET_WM_PID";
        if (auto* atom = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(std::strlen(name)), name), nullptr)) {
            const uint32_t pid = uint32_t(::getpid());
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, window, atom->atom, XCB_ATOM_CARDINAL, 32, 1, &pid);
            free(atom);
        }
        const QByteArray value = windowClass + '\0' + windowClass + '\0';
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            uint32_t(value.size()), value.constData());
        sync();
    }
    ~OwnWindow()
    {
        if (window != XCB_WINDOW_NONE) {
            xcb_destroy_window(m_c, window);
            sync();
        }
        xcb_disconnect(m_c);
    }
    bool ok() const { return !xcb_connection_has_error(m_c); }
    // Mapped, once this returns, as far as the server is concerned.
    void map()
    {
        xcb_map_window(m_c, window);
        sync();
    }

    xcb_window_t window = XCB_WINDOW_NONE;

private:
    void sync() { free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }
    xcb_connection_t* m_c;
};

} // namespace

TEST(WorkspaceWithoutWindowManager, TheMappedWindowsOfProcessesAreTheRunningApplications)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"));
    QTemporaryDir data;
    QDir().mkpath(data.filePath(QStringLiteral("applications")));
    for (const char* id : {"vantle-bare-one", "vantle-bare-two"}) {
        QFile file(data.filePath(QStringLiteral("applications/%1.desktop").arg(QLatin1String(id))));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("[Desktop Entry]\nType=Application\nName=Bare ") + (id + 12) + "\nStartupWMClass=" + id
                   + "\nExec=/bin/true\n");
    }
    X11Workspace ws(nullptr, {data.path()});

    std::vector<std::unique_ptr<QProcess>> helpers;
    const auto start = [&](const QString& name) -> qint64 {
        auto& helper = helpers.emplace_back(std::make_unique<QProcess>());
        helper->start(QStringLiteral(WORKSPACE_HELPER_APP), {QStringLiteral("-name"), name});
        return helper->waitForStarted(10000) ? helper->processId() : 0;
    };
    const qint64 one = start(QStringLiteral("vantle-bare-one"));
    const qint64 two = start(QStringLiteral("vantle-bare-two"));
    ASSERT_GT(one, 0);
    ASSERT_GT(two, 0);
    ASSERT_WAIT_TRUE(listed(ws, one).has_value() && listed(ws, two).has_value(), 10000);

    const RunningApplication first = *listed(ws, one);
    EXPECT_EQ(first.desktopId, QStringLiteral("vantle-bare-one"));
    EXPECT_EQ(first.name, QStringLiteral("Bare one"));
    EXPECT_TRUE(first.regular);
    EXPECT_NE(first.window, 0u);
    EXPECT_EQ(listed(ws, two)->desktopId, QStringLiteral("vantle-bare-two"));
    // This process shows no window: it is not among them.
    EXPECT_FALSE(listed(ws, ws.ownProcessId()).has_value());

    // An application whose window is gone is no longer listed.
    helpers.front()->kill();
    helpers.front()->waitForFinished(5000);
    ASSERT_WAIT_TRUE(!listed(ws, one).has_value(), 10000);
    EXPECT_TRUE(listed(ws, two).has_value());
    for (auto& helper : helpers) {
        helper->kill();
        helper->waitForFinished(5000);
    }
}

// What a process runs is kept while it lives, but a process that goes on to
// run another program (exec keeps its id and its start, as a reused id would
// look) is described by the program it runs now. Each program is known only
// by its executable here.
TEST(WorkspaceWithoutWindowManager, AProcessThatRunsAnotherProgramIsDescribedByIt)
{
    QTemporaryDir data;
    QDir().mkpath(data.filePath(QStringLiteral("applications")));
    QStringList copies;
    for (const char* id : {"vantle-exe-before", "vantle-exe-after"}) {
        // Named unlike the entry, so that its window's class does not name it.
        const QString copy = QFileInfo(data.path()).canonicalFilePath() + QStringLiteral("/program-")
                             + QString::number(copies.size());
        ASSERT_TRUE(QFile::copy(QStringLiteral(WORKSPACE_HELPER_APP), copy));
        copies << copy;
        QFile file(data.filePath(QStringLiteral("applications/%1.desktop").arg(QLatin1String(id))));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\nName=" + QByteArray(id) + "\nExec=" + copy.toUtf8() + "\n");
    }
    X11Workspace ws(nullptr, {data.path()});

    QProcess helper;
    helper.start(copies.at(0), {QStringLiteral("-name"), QStringLiteral("vantle-exe"), QStringLiteral("--then"),
                                copies.at(1), QStringLiteral("-name"), QStringLiteral("vantle-exe")});
    ASSERT_TRUE(helper.waitForStarted(10000));
    const qint64 pid = helper.processId();
    ASSERT_WAIT_TRUE(listed(ws, pid).has_value(), 10000);
    const RunningApplication before = *listed(ws, pid);
    EXPECT_EQ(before.desktopId, QStringLiteral("vantle-exe-before"));
    const quint64 start = before.startTime;

    // The new program's window (its class is made from the program's name).
    helper.write("run\n");
    std::optional<RunningApplication> after;
    ASSERT_WAIT_TRUE((after = listed(ws, pid)) && after->windowClass != before.windowClass, 10000);
    EXPECT_EQ(after->startTime, start);
    EXPECT_EQ(after->desktopId, QStringLiteral("vantle-exe-after"));
    EXPECT_EQ(after->executable, copies.at(1));
    helper.kill();
    helper.waitForFinished(5000);
}

// A window that is there but not mapped is no application; once mapped it
// is one, described in full, even though it was seen before. A window
// mapped after the list's questions were sent ahead is listed as soon as
// events have run.
TEST(WorkspaceWithoutWindowManager, WindowsMappedLaterAreListedInFull)
{
    QTemporaryDir data;
    QDir().mkpath(data.filePath(QStringLiteral("applications")));
    for (const char* id : {"vantle-bare-late", "vantle-bare-later"}) {
        QFile file(data.filePath(QStringLiteral("applications/%1.desktop").arg(QLatin1String(id))));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("[Desktop Entry]\nType=Application\nName=") + id + "\nStartupWMClass=" + id
                   + "\nExec=/bin/true\n");
    }
    X11Workspace ws(nullptr, {data.path()});
    const qint64 pid = ::getpid();
    std::optional<RunningApplication> app;

    {
        OwnWindow late("vantle-bare-late");
        ASSERT_TRUE(late.ok());
        // Seen twice unmapped: the second read asks only what tells whether
        // that window is an application.
        EXPECT_FALSE(listed(ws, pid).has_value());
        EXPECT_FALSE(listed(ws, pid).has_value());
        late.map();
        app = listed(ws, pid);
        ASSERT_TRUE(app.has_value());
        EXPECT_EQ(app->window, late.window);
        EXPECT_EQ(app->desktopId, QStringLiteral("vantle-bare-late"));
        EXPECT_EQ(app->name, QStringLiteral("vantle-bare-late"));
        EXPECT_EQ(app->windowClass, QStringLiteral("vantle-bare-late"));
    }

    // One window of this process at a time: it is the one listed.
    OwnWindow later("vantle-bare-later");
    ASSERT_TRUE(later.ok());
    ws.prepareRunningApplications();
    later.map();
    QCoreApplication::processEvents();
    app = listed(ws, pid);
    ASSERT_TRUE(app.has_value());
    EXPECT_EQ(app->window, later.window);
}
