// The palette's main road on a private desktop (Xvfb, session bus and
// accessibility bus), through the real hot keys, workspace and accessibility
// layers and the palette delegate: two helper applications stand for the
// source (a text area with a selection) and the destination (an empty
// editor). Ctrl+Alt+Space pressed through XTest captures the selection and
// the trip types it into the destination; text typed there comes back, on
// Ctrl+Alt+BackSpace, after the source selection, as read from the source.
#include "tests/palette/app/palette_desktop_helpers.h"
#include "tests/palette/trip/a11y_apps.h"
#include "palette/app/AppDelegate.h"
#include "palette/app/BrindelHome.h"
#include "palette/app/BrindelWindow.h"
#include "palette/trip/ContextTrip.h"
#include "palette/app/HotKeyManager.h"
#include "palette/trip/TripStrip.h"
#include "platform/Defaults.h"
#include "platform/Workspace.h"

#include <QAccessible>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPointer>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QtGui/qguiapplication_platform.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include <xcb/xcb.h>

using namespace vantle;
using namespace vantle::palette;

using vantle::palette::testing::partsIn;
using vantle::palette::testing::writeHelperEntry;
using Helper = vantle::palette::testing::NamedHelper;

namespace {

bool xdotool(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The running palette answers a call to the object it exports on the bus.
// Qt answers that call on the object's thread, the main one, so the answer
// comes only once the launch is over and the event loop runs.
bool answersFromItsEventLoop()
{
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("app.vantle.VantleBrindel"), QStringLiteral("/app/vantle/VantleBrindel"),
        QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 30000).type() == QDBusMessage::ReplyMessage;
}

// The window that holds the X server's keyboard focus.
quint32 inputFocus()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* conn = x11 ? x11->connection() : nullptr;
    if (!conn)
        return 0;
    quint32 focus = 0;
    if (auto* reply = xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr)) {
        focus = reply->focus;
        std::free(reply);
    }
    return focus;
}

} // namespace

TEST(CaptureDesktop, TheFirstCaptureFindsTheSelectionOfAFieldFocusedBeforeThePaletteStarted)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());

    // The user selects and focuses first; only then does the palette start,
    // so its accessibility layer has not seen a single focus event.
    Helper notes(QStringLiteral("vantle-notes"));
    ASSERT_TRUE(notes.ready());
    ASSERT_TRUE(notes.set("area", QStringLiteral("alpha beta gamma")));
    ASSERT_TRUE(notes.select("area", 6, 4));
    ASSERT_TRUE(notes.focus("area"));
    AppDelegate palette(partsIn(home));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto front = palette.workspace().frontmostApplication();
            return front && front->pid == notes.pid();
        },
        15000));
    ASSERT_TRUE(palette.accessibility().requestTrust());
    palette.buildWindow();
    palette.registerHotKeys();

    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+space")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return palette.window->isVisible(); }, 20000));
    ASSERT_TRUE(palette.session().anchor().has_value());
    EXPECT_EQ(palette.session().selectedText(), QStringLiteral("beta"));
    EXPECT_EQ(palette.session().anchor()->range(), (AxTextRange{6, 4}));
}

// The user captures, goes back to the source, selects anew in the same field
// and captures again, round after round. The focus never moves inside the
// source application, so no focus change marks the field; the way back is
// either the return key or Escape and the user bringing the window forward
// again.
namespace {
void recaptureInTheSameField(vantle::test::AppDriver& notes)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    ASSERT_TRUE(notes.ready());
    AppDelegate palette(partsIn(home));
    ASSERT_TRUE(palette.accessibility().requestTrust());
    palette.buildWindow();
    palette.registerHotKeys();

    ASSERT_TRUE(notes.set("area", QStringLiteral("alpha beta gamma")));
    ASSERT_TRUE(notes.select("area", 6, 4));
    ASSERT_TRUE(notes.focus("area"));
    ASSERT_TRUE(vantle::test::waitForSelection(palette.workspace(), palette.accessibility(), notes.pid(),
                                               QStringLiteral("beta")));

    enum class Back { escape, returnKey };
    const struct {
        int start;
        int length;
        QString selection;
        Back back;
    } rounds[] = {
        {6, 4, QStringLiteral("beta"), Back::escape},
        {0, 5, QStringLiteral("alpha"), Back::escape},
        {11, 5, QStringLiteral("gamma"), Back::returnKey},
        {6, 10, QStringLiteral("beta gamma"), Back::returnKey},
    };
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.selection.toStdString());
        ASSERT_TRUE(notes.select("area", round.start, round.length));
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+space")}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return palette.window->isVisible(); }, 10000));
        ASSERT_TRUE(palette.session().anchor().has_value());
        EXPECT_EQ(palette.session().selectedText(), round.selection);
        EXPECT_EQ(palette.session().anchor()->range(), (AxTextRange{round.start, round.length}));

        ASSERT_TRUE(QTest::qWaitFor([&] { return palette.window->isActiveWindow(); }, 10000))
            << "the palette (window " << std::hex << palette.window->winId() << ") is not active; the X focus is on "
            << inputFocus() << std::dec;
        if (round.back == Back::escape) {
            ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
            ASSERT_TRUE(QTest::qWaitFor([&] { return !palette.window->isVisible(); }, 10000));
            ASSERT_TRUE(notes.focus("area"));
        } else {
            ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+BackSpace")}));
        }
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto front = palette.workspace().frontmostApplication();
                return !palette.window->isVisible() && front && front->pid == notes.pid();
            },
            10000))
            << "the source window did not come back";
    }
}
} // namespace

TEST(CaptureDesktop, ACaptureAfterGoingBackToTheSameQtFieldFindsTheNewSelection)
{
    Helper notes(QStringLiteral("vantle-notes"));
    recaptureInTheSameField(notes);
}

TEST(CaptureDesktop, ACaptureAfterGoingBackToTheSameGtkFieldFindsTheNewSelection)
{
    vantle::test::HelperDriver notes(QStringLiteral("/usr/bin/python3"), {QStringLiteral(A11Y_GTK_HELPER)});
    recaptureInTheSameField(notes);
}

TEST(CaptureDesktop, ASelectionTravelsToAnotherApplicationAndBack)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString applications = home.filePath(QStringLiteral("data/applications"));
    ASSERT_TRUE(QDir().mkpath(applications));
    ASSERT_TRUE(writeHelperEntry(applications, QStringLiteral("vantle-notes"), QStringLiteral("Test Notes")));
    ASSERT_TRUE(writeHelperEntry(applications, QStringLiteral("vantle-writer"), QStringLiteral("Test Writer")));
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());

    Helper writer(QStringLiteral("vantle-writer"));
    Helper notes(QStringLiteral("vantle-notes"));
    ASSERT_TRUE(writer.ready());
    ASSERT_TRUE(notes.ready());

    AppDelegate palette(partsIn(home));
    ASSERT_TRUE(palette.accessibility().requestTrust());
    palette.buildWindow();
    palette.registerHotKeys();
    ASSERT_EQ(palette.hotkeyStatus->text(),
              QStringLiteral("Ctrl+Alt+Space: registered\nCtrl+Alt+BackSpace: registered"));

    // The destination's editor is empty and focused inside its window; the
    // source has "beta" selected and is in front.
    ASSERT_TRUE(writer.set("area", QString()));
    ASSERT_TRUE(writer.focus("area"));
    ASSERT_TRUE(notes.set("area", QStringLiteral("alpha beta gamma")));
    ASSERT_TRUE(notes.select("area", 6, 4));
    ASSERT_TRUE(notes.focus("area"));
    ASSERT_TRUE(vantle::test::waitForSelection(palette.workspace(), palette.accessibility(), notes.pid(),
                                               QStringLiteral("beta")));

    // The writer is the remembered destination, and the palette is in
    // automatic mode: the key hands the selection straight over.
    palette.session().refreshTargets();
    const QUrl writerEntry = QUrl::fromLocalFile(applications + QStringLiteral("/vantle-writer.desktop"));
    const auto target = std::find_if(palette.session().targets().cbegin(), palette.session().targets().cend(),
                                     [&](const AppTarget& t) { return t.url == writerEntry; });
    ASSERT_NE(target, palette.session().targets().cend());
    palette.defaults().setString(QStringLiteral("brindelDestination"), target->identity());

    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+space")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return palette.session().trip() && palette.session().trip()->phase() == ContextTrip::Phase::working; },
                                20000))
        << (palette.session().trip() ? int(palette.session().trip()->phase()) : -1);
    EXPECT_EQ(palette.session().selectedText(), QStringLiteral("beta"));
    EXPECT_EQ(writer.text("area"), QStringLiteral("beta"));
    EXPECT_FALSE(palette.window->isVisible()) << "the hand-off never shows the palette";

    // The user writes on in the destination, then sends the draft back.
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"),
                         QStringLiteral(" and more")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return writer.text("area") == QStringLiteral("beta and more"); }, 10000))
        << writer.text("area").toStdString();
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+BackSpace")}));

    EXPECT_TRUE(QTest::qWaitFor([&] { return notes.text("area") == QStringLiteral("alpha beta\nbeta and more gamma"); },
                                20000))
        << notes.text("area").toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return palette.session().trip() == nullptr; }, 5000));
    EXPECT_EQ(palette.workspace().frontmostApplication()->pid, notes.pid());
    EXPECT_EQ(writer.text("area"), QStringLiteral("beta and more"));
}

// The real program, not the delegate: a signal ends it at once while a trip
// runs (its strip up, the destination holding the text).
TEST(CaptureDesktop, ASignalEndsTheProgramAtOnceDuringATrip)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString applications = home.filePath(QStringLiteral("data/applications"));
    ASSERT_TRUE(QDir().mkpath(applications));
    ASSERT_TRUE(writeHelperEntry(applications, QStringLiteral("vantle-notes"), QStringLiteral("Test Notes")));
    ASSERT_TRUE(writeHelperEntry(applications, QStringLiteral("vantle-writer"), QStringLiteral("Test Writer")));
    const QString writerEntry =
        QUrl::fromLocalFile(applications + QStringLiteral("/vantle-writer.desktop")).toString(QUrl::FullyEncoded);
    // The writer is the remembered destination, in automatic mode.
    QDir().mkpath(home.filePath(QStringLiteral("config/vantle")));
    QFile settings(home.filePath(QStringLiteral("config/vantle/app.vantle.Brindel.ini")));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[General]\nimportedBrindel=true\nbrindelAlwaysChoose=false\nbrindelDestination=" + writerEntry.toUtf8()
                   + "\n");
    settings.close();

    Helper writer(QStringLiteral("vantle-writer"));
    Helper notes(QStringLiteral("vantle-notes"));
    ASSERT_TRUE(writer.ready());
    ASSERT_TRUE(notes.ready());
    ASSERT_TRUE(AtspiAccessibility().requestTrust());
    ASSERT_TRUE(writer.set("area", QString()));
    ASSERT_TRUE(writer.focus("area"));
    ASSERT_TRUE(notes.set("area", QStringLiteral("alpha beta gamma")));
    ASSERT_TRUE(notes.select("area", 6, 4));
    ASSERT_TRUE(notes.focus("area"));

    QProcess brindel;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("vantle.hotkeys.debug=true"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    brindel.setProcessEnvironment(env);
    brindel.start(QStringLiteral(BRINDEL_EXECUTABLE), {});
    ASSERT_TRUE(brindel.waitForStarted(5000));
    // Its name is on the bus before its launch is over; its keys are taken
    // by the time its event loop first runs, which answers the call to the
    // object behind the name.
    ASSERT_TRUE(QTest::qWaitFor([] {
        return QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("app.vantle.VantleBrindel"));
    }, 15000));
    ASSERT_TRUE(answersFromItsEventLoop()) << brindel.readAllStandardError().constData();

    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+space")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return writer.text("area") == QStringLiteral("beta"); }, 20000))
        << "no trip: " << brindel.readAllStandardError().constData();
    // The strip says what to do; the trip runs.
    QProcess strip;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        strip.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                QStringLiteral("--pid"), QString::number(brindel.processId()),
                                                QStringLiteral("--name"), QStringLiteral("^VANTLE Brindel$")});
        strip.waitForFinished(5000);
        return !strip.readAllStandardOutput().trimmed().isEmpty();
    }, 8000));

    ::kill(pid_t(brindel.processId()), SIGTERM);
    ASSERT_TRUE(brindel.waitForFinished(4000)) << "a signal during a trip did not end the program";
    EXPECT_EQ(brindel.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(brindel.exitCode(), 0);
}

// A GTK one-line entry as the source. The user selects the result in the
// destination, which takes the primary selection: GTK drops the entry's
// selection then, leaving the caret at one end. The entry's text is as it
// was, so the return puts the captured selection back and lands after it.
TEST(CaptureDesktop, AReturnIntoAGtkEntryLandsAfterItsSelection)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString applications = home.filePath(QStringLiteral("data/applications"));
    ASSERT_TRUE(QDir().mkpath(applications));
    ASSERT_TRUE(writeHelperEntry(applications, QStringLiteral("vantle-writer"), QStringLiteral("Test Writer")));
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());

    Helper writer(QStringLiteral("vantle-writer"));
    vantle::test::HelperDriver notes(QStringLiteral("/usr/bin/python3"), {QStringLiteral(A11Y_GTK_HELPER)});
    ASSERT_TRUE(writer.ready());
    ASSERT_TRUE(notes.ready());
    AppDelegate palette(partsIn(home));
    ASSERT_TRUE(palette.accessibility().requestTrust());
    palette.buildWindow();
    palette.registerHotKeys();
    palette.session().refreshTargets();
    const QUrl writerEntry = QUrl::fromLocalFile(applications + QStringLiteral("/vantle-writer.desktop"));
    const auto target = std::find_if(palette.session().targets().cbegin(), palette.session().targets().cend(),
                                     [&](const AppTarget& t) { return t.url == writerEntry; });
    ASSERT_NE(target, palette.session().targets().cend());
    palette.defaults().setString(QStringLiteral("brindelDestination"), target->identity());

    ASSERT_TRUE(writer.set("area", QString()));
    ASSERT_TRUE(writer.focus("area"));
    ASSERT_TRUE(notes.set("line", QStringLiteral("alpha beta gamma")));
    ASSERT_TRUE(notes.focus("line"));
    ASSERT_TRUE(notes.select("line", 6, 4));
    ASSERT_TRUE(vantle::test::waitForSelection(palette.workspace(), palette.accessibility(), notes.pid(),
                                               QStringLiteral("beta")));

    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+space")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return palette.session().trip() && palette.session().trip()->phase() == ContextTrip::Phase::working; },
                                20000))
        << (palette.session().trip() ? int(palette.session().trip()->phase()) : -1);
    ASSERT_EQ(writer.text("area"), QStringLiteral("beta"));
    const FieldAnchor origin = palette.session().trip()->origin();

    // The user writes on, then selects the result with the keyboard.
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"),
                         QStringLiteral(" and more")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return writer.text("area") == QStringLiteral("beta and more"); }, 10000))
        << writer.text("area").toStdString();
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")}));
    // The entry has lost its selection meanwhile.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto range = palette.accessibility().selectedRange(origin.field());
            return range && range->length == 0;
        },
        10000))
        << "the entry kept its selection";

    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+BackSpace")}));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return notes.text("line") == QStringLiteral("alpha beta beta and more gamma"); }, 20000))
        << notes.text("line").toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return palette.session().trip() == nullptr; }, 5000))
        << "the trip still runs: " << (palette.session().trip() ? int(palette.session().trip()->phase()) : -1) << " DIAG front="
        << (palette.workspace().frontmostApplication() ? palette.workspace().frontmostApplication()->pid : 0)
        << " notes=" << notes.pid() << " writer=" << writer.pid() << " self=" << QCoreApplication::applicationPid()
        << " xfocus=" << vantle::test::xdotool({QStringLiteral("getwindowfocus")}).value_or("?").toStdString()
        << " strip=" << palette.session().tripStrip().panel()->winId();
    EXPECT_EQ(writer.text("area"), QStringLiteral("beta and more"));
}

// With no window manager in between, the X server has exposed the palette by
// the time Qt's show returns: a show for a capture paints the first frame
// before it returns, and the palette takes the keyboard right after, from
// the event loop. The exposure reaches Qt through its event reader thread,
// which a loaded machine may not have run yet; such a show is painted from
// the event loop as before, so only some shows are asked to paint in place
// (none does when the show leaves its exposure to the loop). Every show
// takes the keyboard.
namespace {
class PaintCounter final : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// The palette's controls announced as shown to the accessibility layer, each
// with what had happened by then.
struct Announced {
    QObject* control;
    int paints;  // of the home view, in this show
    bool active; // the palette had the keyboard
};
QList<Announced>* g_announced = nullptr;
const PaintCounter* g_paints = nullptr;
QPointer<QWidget> g_palette;

void noteAnnouncement(QAccessibleEvent* event)
{
    if (!g_announced || !g_palette || event->type() != QAccessible::ObjectShow)
        return;
    auto* widget = qobject_cast<QWidget*>(event->object());
    if (widget && (widget == g_palette || g_palette->isAncestorOf(widget)))
        g_announced->append({widget, g_paints->paints, g_palette->isActiveWindow()});
}
} // namespace

TEST(CaptureDesktop, AShownPaletteIsPaintedBeforeTheShowReturnsAndThenTakesTheKeyboard)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    AppDelegate palette(partsIn(home));
    palette.buildWindow();
    PaintCounter counter;
    palette.home()->installEventFilter(&counter);
    // What the accessibility layer is told, seen before it gets there.
    ASSERT_TRUE(QTest::qWaitFor([] { return QAccessible::isActive(); }, 10000));
    QList<Announced> announced;
    g_announced = &announced;
    g_paints = &counter;
    g_palette = palette.window;
    const QAccessible::UpdateHandler before = QAccessible::installUpdateHandler(&noteAnnouncement);
    const auto restore = qScopeGuard([before] {
        QAccessible::installUpdateHandler(before);
        g_announced = nullptr;
    });

    // The first show makes the X window; the others find it kept.
    constexpr int shows = 8;
    int paintedInShow = 0;
    for (int round = 0; round < shows; ++round) {
        SCOPED_TRACE(round);
        counter.paints = 0;
        announced.clear();
        palette.presentWindow(true);
        const bool inPlace = counter.paints > 0 && palette.window->windowHandle()->isExposed();
        if (inPlace)
            ++paintedInShow;
        ASSERT_TRUE(QTest::qWaitFor([&] { return palette.window->isActiveWindow(); }, 10000))
            << "the palette did not take the keyboard; the X focus is on " << std::hex << inputFocus() << std::dec;
        EXPECT_GE(counter.paints, 1);
        // Every control on screen is announced once; after a frame painted
        // in place, only after it, and before the palette takes the keyboard.
        QSet<QObject*> onScreen{palette.window};
        for (QWidget* control : palette.window->findChildren<QWidget*>()) {
            if (control->isVisible())
                onScreen.insert(control);
        }
        QSet<QObject*> heard;
        for (const Announced& one : std::as_const(announced)) {
            heard.insert(one.control);
            EXPECT_FALSE(one.active) << "announced after the palette took the keyboard";
            if (inPlace) {
                EXPECT_GE(one.paints, 1) << "announced before the first frame";
            }
        }
        EXPECT_EQ(heard, onScreen);
        EXPECT_EQ(announced.size(), onScreen.size());
        palette.window->hide();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !palette.window->windowHandle()->isExposed(); }, 5000));
    }
    EXPECT_GT(paintedInShow, 0) << "none of " << shows << " shows painted in place";
}
