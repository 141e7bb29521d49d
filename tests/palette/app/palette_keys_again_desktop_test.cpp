// The palette's keys pressed as a person presses them, on a private desktop
// with a window manager (Xvfb, openbox, session and accessibility buses),
// through the real hot keys, workspace and accessibility layers and the
// palette delegate. Each press grabs the keyboard away from the active
// window while the key is down, and the key acts when it is let go, which
// can be before that window's toolkit has heard that it has the keyboard
// again.
//
// The open key pressed a second time: the first press captures a selection
// from a helper application and shows the palette on its home view; the
// second, with the palette in front, confirms the hand-off, and the
// selection arrives in the destination the home view offers, the remembered
// one or one chosen on the search page first. Held or tapped.
//
// The return key in a destination (the GTK helper) that takes the keyboard
// back late: the draft written there still comes back.
#include "tests/palette/app/palette_desktop_helpers.h"
#include "tests/palette/trip/a11y_apps.h"
#include "palette/app/AppDelegate.h"
#include "palette/app/BrindelHome.h"
#include "palette/app/BrindelWindow.h"
#include "palette/trip/ContextTrip.h"
#include "palette/trip/TripStrip.h"
#include "platform/Defaults.h"
#include "platform/Workspace.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

using namespace vantle;
using namespace vantle::palette;
using vantle::test::HelperDriver;
using vantle::palette::testing::partsIn;
using vantle::palette::testing::writeHelperEntry;
using Helper = vantle::palette::testing::NamedHelper;

namespace {

bool xdotool(const QStringList& arguments) { return vantle::test::xdotool(arguments).has_value(); }

bool tap(const QString& keys) { return xdotool({QStringLiteral("key"), keys}); }

// Pressed as a person presses it: down for a moment (a tap lasts some
// 120 ms, a held key longer), then let go, modifiers first down and last up.
// The press goes on after this returns, while the caller's event loop runs,
// as the program's runs while a person presses a key.
void pressAsAPerson(QProcess& keys, const QString& combination, int downMs)
{
    keys.setProcessChannelMode(QProcess::ForwardedChannels);
    keys.start(QStringLiteral("xdotool"), {QStringLiteral("keydown"), combination, QStringLiteral("sleep"),
                                           QString::number(downMs / 1000.0), QStringLiteral("keyup"), combination});
}

// Waits for a condition in an event loop that sleeps until an event comes,
// as the program's own does: QTest::qWaitFor sleeps in steps, and events
// that arrive meanwhile are then all handled in one go, the toolkit's first.
bool waitAsTheProgram(const std::function<bool()>& condition, int ms)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    check.start(20);
    loop.exec();
    return condition();
}

} // namespace

TEST(KeysAgainDesktop, TheOpenKeyPressedAgainCarriesTheSelectionToTheDestinationShown)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString applications = home.filePath(QStringLiteral("data/applications"));
    ASSERT_TRUE(QDir().mkpath(applications));
    ASSERT_TRUE(writeHelperEntry(applications, QStringLiteral("vantle-notes"), QStringLiteral("Test Notes")));
    ASSERT_TRUE(writeHelperEntry(applications, QStringLiteral("vantle-writer"), QStringLiteral("Test Writer")));
    ASSERT_TRUE(writeHelperEntry(applications, QStringLiteral("vantle-reader"), QStringLiteral("Test Reader")));
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    const auto entry = [&](const char* id) {
        return QUrl::fromLocalFile(applications + u'/' + QLatin1String(id) + QStringLiteral(".desktop"));
    };

    Helper writer(QStringLiteral("vantle-writer"));
    Helper reader(QStringLiteral("vantle-reader"));
    Helper notes(QStringLiteral("vantle-notes"));
    ASSERT_TRUE(writer.ready());
    ASSERT_TRUE(reader.ready());
    ASSERT_TRUE(notes.ready());

    AppDelegate palette(partsIn(home));
    ASSERT_TRUE(palette.accessibility().requestTrust());
    palette.buildWindow();
    palette.registerHotKeys();
    ASSERT_EQ(palette.hotkeyStatus->text(), QStringLiteral("Ctrl+Alt+Space: registered\nCtrl+Alt+BackSpace: registered"));
    // The writer is remembered, but the palette always opens to choose.
    palette.session().refreshTargets();
    const auto writerTarget = palette.session().targetAt(entry("vantle-writer"));
    ASSERT_TRUE(writerTarget.has_value());
    palette.defaults().setString(QStringLiteral("brindelDestination"), writerTarget->identity());
    palette.defaults().setBoolean(QStringLiteral("brindelAlwaysChoose"), true);

    // The palette's window is the one the window manager has active.
    const auto paletteInFront = [&] {
        const auto front = palette.workspace().frontmostApplication();
        return front && front->pid == QCoreApplication::applicationPid()
            && front->window == quint32(palette.window->winId());
    };

    const struct {
        const char* name;
        bool search;      // a destination chosen on the search page first
        int downMs;       // how long the second press is held down
        const char* destination;
    } rounds[] = {
        {"the remembered destination, the key held", false, 250, "vantle-writer"},
        {"the remembered destination, the key tapped", false, 120, "vantle-writer"},
        {"a destination chosen on the search page, the key tapped", true, 120, "vantle-reader"},
        {"a destination chosen on the search page, the key held", true, 250, "vantle-reader"},
    };
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.name);
        for (Helper* destination : {&writer, &reader}) {
            ASSERT_TRUE(destination->set(QStringLiteral("area"), QString()));
            ASSERT_TRUE(destination->focus(QStringLiteral("area")));
        }
        ASSERT_TRUE(notes.set(QStringLiteral("area"), QStringLiteral("alpha beta gamma")));
        ASSERT_TRUE(notes.select(QStringLiteral("area"), 6, 4));
        ASSERT_TRUE(notes.focus(QStringLiteral("area")));
        ASSERT_TRUE(vantle::test::waitForSelection(palette.workspace(), palette.accessibility(), notes.pid(),
                                                   QStringLiteral("beta")));

        // The first press: the palette opens on its home view, in front.
        ASSERT_TRUE(tap(QStringLiteral("ctrl+alt+space")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return palette.window->isVisible(); }, 20000));
        ASSERT_EQ(palette.session().selectedText(), QStringLiteral("beta"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return paletteInFront() && palette.window->isActiveWindow(); }, 10000));
        ASSERT_EQ(palette.contentView(), palette.home());

        if (round.search) {
            ASSERT_TRUE(tap(QStringLiteral("slash")));
            ASSERT_TRUE(QTest::qWaitFor([&] { return palette.contentView() != palette.home(); }, 10000));
            ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"),
                                 QStringLiteral("Test Reader")}));
            ASSERT_TRUE(tap(QStringLiteral("Return")));
            ASSERT_TRUE(QTest::qWaitFor([&] { return palette.contentView() == palette.home(); }, 10000));
            ASSERT_EQ(palette.session().chosenURL(), entry(round.destination));
        }
        const auto shown = palette.session().chosenTarget();
        ASSERT_TRUE(shown.has_value());
        ASSERT_EQ(shown->url, entry(round.destination));
        ASSERT_TRUE(QTest::qWaitFor([&] { return paletteInFront() && palette.window->isActiveWindow(); }, 10000));

        // The second press confirms: the selection goes to that destination.
        QProcess second;
        pressAsAPerson(second, QStringLiteral("ctrl+alt+space"), round.downMs);
        Helper& to = round.destination == QLatin1String("vantle-writer") ? writer : reader;
        Helper& other = &to == &writer ? reader : writer;
        // A capture anew would find the palette itself in front: no source.
        ASSERT_TRUE(waitAsTheProgram(
            [&] {
                return !palette.session().previous()
                    || (palette.session().trip() && palette.session().trip()->phase() != ContextTrip::Phase::opening);
            },
            20000));
        ASSERT_TRUE(palette.session().trip())
            << "no hand-off: the palette captured anew, from " << palette.session().sourceName().toStdString()
            << ", with the selection " << palette.session().selectedText().value_or(QStringLiteral("none")).toStdString();
        ASSERT_EQ(palette.session().trip()->phase(), ContextTrip::Phase::working);
        EXPECT_EQ(palette.session().trip()->target().url, entry(round.destination));
        EXPECT_EQ(to.text(QStringLiteral("area")), QStringLiteral("beta"));
        EXPECT_EQ(other.text(QStringLiteral("area")), QString());
        EXPECT_FALSE(palette.window->isVisible());
        EXPECT_EQ(notes.text(QStringLiteral("area")), QStringLiteral("alpha beta gamma"));
        ASSERT_TRUE(second.state() == QProcess::NotRunning || second.waitForFinished(10000));
        EXPECT_EQ(second.exitCode(), 0);

        // The strip's close button ends the trip.
        palette.session().trip()->end();
        ASSERT_TRUE(QTest::qWaitFor([&] { return palette.session().trip() == nullptr; }, 5000));
    }
}

TEST(KeysAgainDesktop, TheReturnKeyBringsTheDraftBackFromADestinationThatTakesTheKeyboardBackLate)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString applications = home.filePath(QStringLiteral("data/applications"));
    ASSERT_TRUE(QDir().mkpath(applications));
    ASSERT_TRUE(writeHelperEntry(applications, QStringLiteral("vantle-notes"), QStringLiteral("Test Notes")));
    {
        // The GTK helper names its window after its script.
        QFile entry(applications + QStringLiteral("/vantle-writer.desktop"));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Test Writer\nExec=/usr/bin/python3 %1\n"
                                   "StartupWMClass=a11y_gtk_helper.py\n")
                        .arg(QStringLiteral(A11Y_GTK_HELPER))
                        .toUtf8());
    }
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());

    HelperDriver writer(QStringLiteral("/usr/bin/python3"), {QStringLiteral(A11Y_GTK_HELPER)});
    Helper notes(QStringLiteral("vantle-notes"));
    ASSERT_TRUE(writer.ready());
    ASSERT_TRUE(notes.ready());

    AppDelegate palette(partsIn(home));
    ASSERT_TRUE(palette.accessibility().requestTrust());
    palette.buildWindow();
    palette.registerHotKeys();
    // The writer is remembered, in automatic mode: the key hands over at once.
    palette.session().refreshTargets();
    const auto writerTarget =
        palette.session().targetAt(QUrl::fromLocalFile(applications + QStringLiteral("/vantle-writer.desktop")));
    ASSERT_TRUE(writerTarget.has_value());
    palette.defaults().setString(QStringLiteral("brindelDestination"), writerTarget->identity());

    ASSERT_TRUE(writer.set(QStringLiteral("area"), QString()));
    ASSERT_TRUE(writer.focus(QStringLiteral("area")));
    // The GTK helper answers before its window is brought forward.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto front = palette.workspace().frontmostApplication();
            return front && front->pid == writer.pid();
        },
        10000));
    ASSERT_TRUE(notes.set(QStringLiteral("area"), QStringLiteral("alpha beta gamma")));
    ASSERT_TRUE(notes.select(QStringLiteral("area"), 6, 4));
    ASSERT_TRUE(notes.focus(QStringLiteral("area")));
    ASSERT_TRUE(vantle::test::waitForSelection(palette.workspace(), palette.accessibility(), notes.pid(),
                                               QStringLiteral("beta")));
    ASSERT_TRUE(tap(QStringLiteral("ctrl+alt+space")));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return palette.session().trip() && palette.session().trip()->phase() == ContextTrip::Phase::working; },
        20000));
    ASSERT_EQ(writer.text(QStringLiteral("area")), QStringLiteral("beta"));
    // The user writes on: the whole draft is new.
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"),
                         QStringLiteral(" and more")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return writer.text(QStringLiteral("area")) == QStringLiteral("beta and more"); },
                                10000));

    // The return key held; GTK counts its window inactive meanwhile. The
    // writer is too busy to hear the key let go (stopped) when the key acts,
    // and hears it, and answers, a moment later.
    ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+alt+BackSpace")}));
    QTest::qWait(250);
    writer.stop();
    ASSERT_TRUE(xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl+alt+BackSpace")}));
    waitAsTheProgram([] { return false; }, 600);
    writer.resume();

    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return notes.text(QStringLiteral("area")) == QStringLiteral("alpha beta\nbeta and more gamma"); }, 15000))
        << notes.text(QStringLiteral("area")).toStdString() << "; the strip says "
        << palette.session().tripStrip().message()->text().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return palette.session().trip() == nullptr; }, 5000));
    EXPECT_EQ(writer.text(QStringLiteral("area")), QStringLiteral("beta and more"));
}
