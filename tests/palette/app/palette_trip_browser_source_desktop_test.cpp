// A web page as the source of the palette's road, on a private desktop with a
// window manager (Xvfb, openbox, session and accessibility buses): a field of
// a page in a browser (Firefox ESR or Chromium, one test program each)
// has a selection; Ctrl+Alt+Space hands it to a Qt editor, the remembered
// destination; text written on there comes back on Ctrl+Alt+BackSpace into
// the page field, after the selection, read back from the page itself. The
// way back brings the browser's window forward without moving the focus
// inside it, so the page field still has its selection when the text comes.
// Both a one-line field and a text area, with one browser start each run.
#include "tests/palette/trip/a11y_apps.h"
#include "palette/app/AppDelegate.h"
#include "palette/app/BrindelWindow.h"
#include "palette/trip/ContextTrip.h"
#include "palette/trip/TripStrip.h"
#include "platform/Defaults.h"
#include "platform/Workspace.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <iostream>

using namespace vantle;
using namespace vantle::palette;
using namespace vantle::test;

namespace {

// The browser of this test program: "firefox" or "chromium".
const QString browserName = QStringLiteral(TRIP_BROWSER);

bool press(const QString& keys) { return xdotool({QStringLiteral("key"), keys}).has_value(); }

PageDriver* startBrowser(const QString& name)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (name == QLatin1String("firefox")) {
        env.insert(QStringLiteral("GNOME_ACCESSIBILITY"), QStringLiteral("1"));
        env.insert(QStringLiteral("MOZ_CRASHREPORTER_DISABLE"), QStringLiteral("1"));
        env.insert(QStringLiteral("MOZ_DISABLE_CONTENT_SANDBOX"), QStringLiteral("1"));
        return new PageDriver(QStringLiteral("firefox-esr"),
                              {QStringLiteral("--no-remote"), QStringLiteral("--new-instance"),
                               QStringLiteral("--profile"), QStringLiteral("{profile}"), QStringLiteral("{url}")},
                              env, [](const QString& profile) {
                                  QFile prefs(profile + QStringLiteral("/user.js"));
                                  if (prefs.open(QIODevice::WriteOnly))
                                      prefs.write(firefoxTestPrefs);
                              });
    }
    QStringList arguments = {QStringLiteral("--force-renderer-accessibility"), QStringLiteral("--disable-gpu"),
                             QStringLiteral("--no-first-run"), QStringLiteral("--disable-background-networking"),
                             QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
                             QStringLiteral("--no-default-browser-check"), QStringLiteral("--password-store=basic"),
                             QStringLiteral("--user-data-dir={profile}"), QStringLiteral("{url}")};
    if (::geteuid() == 0)
        arguments.prepend(QStringLiteral("--no-sandbox"));
    return new PageDriver(QStringLiteral("chromium"), arguments, env);
}

// Takes every key pressed with Control, Alt or Super held, anywhere on the
// display, before any window sees it: a grab on the root window of each
// key but the modifier keys themselves, with each combination of those
// modifiers (and Shift, Caps Lock, Num Lock). Keys that are already someone
// else's in a combination (the palette's own hot keys, the window manager's
// bindings) stay theirs.
class ChordRecorder {
public:
    ChordRecorder() : m_c(xcb_connect(nullptr, nullptr))
    {
        const xcb_setup_t* setup = xcb_get_setup(m_c);
        m_root = xcb_setup_roots_iterator(setup).data->root;
        QSet<int> modifierKeys;
        if (xcb_get_modifier_mapping_reply_t* mods =
                xcb_get_modifier_mapping_reply(m_c, xcb_get_modifier_mapping(m_c), nullptr)) {
            const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mods);
            for (int i = 0; i < 8 * mods->keycodes_per_modifier; ++i)
                modifierKeys.insert(codes[i]);
            std::free(mods);
        }
        const uint16_t chords[] = {XCB_MOD_MASK_CONTROL, XCB_MOD_MASK_1, XCB_MOD_MASK_4};
        for (int code = setup->min_keycode; code <= setup->max_keycode; ++code) {
            if (modifierKeys.contains(code))
                continue;
            for (int held = 1; held < 8; ++held) {
                uint16_t base = 0;
                for (int i = 0; i < 3; ++i)
                    if (held & (1 << i))
                        base |= chords[i];
                const uint16_t extras[] = {0, XCB_MOD_MASK_SHIFT, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                           XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2, XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_2};
                for (const uint16_t extra : extras)
                    xcb_grab_key(m_c, 1, m_root, base | extra, xcb_keycode_t(code), XCB_GRAB_MODE_ASYNC,
                                 XCB_GRAB_MODE_ASYNC);
            }
        }
        std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
    }
    ~ChordRecorder()
    {
        xcb_ungrab_key(m_c, XCB_GRAB_ANY, m_root, XCB_MOD_MASK_ANY);
        std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
        xcb_disconnect(m_c);
    }
    // The keys taken so far, as "keycode/state".
    QStringList taken()
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_c)) {
            if ((event->response_type & 0x7f) == XCB_KEY_PRESS) {
                const auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
                m_taken << QStringLiteral("%1/%2").arg(key->detail).arg(key->state, 0, 16);
            }
            std::free(event);
        }
        return m_taken;
    }

private:
    xcb_connection_t* m_c;
    xcb_window_t m_root = 0;
    QStringList m_taken;
};

} // namespace

TEST(TripFromABrowser, TheAnswerReturnsIntoThePageFieldAfterTheSelection)
{
    QElapsedTimer took;
    took.start();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString applications = home.filePath(QStringLiteral("data/applications"));
    ASSERT_TRUE(QDir().mkpath(applications));
    {
        QFile entry(applications + QStringLiteral("/vantle-writer.desktop"));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Test Writer\nExec=%1 --name "
                                   "vantle-writer\nStartupWMClass=vantle-writer\n")
                        .arg(QStringLiteral(A11Y_HELPER_APP))
                        .toUtf8());
    }
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());

    HelperDriver writer(QStringLiteral(A11Y_HELPER_APP), {QStringLiteral("--name"), QStringLiteral("vantle-writer")});
    ASSERT_TRUE(writer.ready());
    std::unique_ptr<PageDriver> page(startBrowser(browserName));
    ASSERT_TRUE(page->ready()) << "the browser did not show the page";

    AppDelegate::Parts parts;
    parts.bundlePath = home.filePath(QStringLiteral("Brindel.app"));
    parts.resourceDirectory = home.filePath(QStringLiteral("resources"));
    AppDelegate palette(parts);
    ASSERT_TRUE(palette.accessibility().requestTrust());
    palette.accessibility().setLoadFactor(vantle::test::browserLoadFactor());
    palette.buildWindow();
    palette.registerHotKeys();

    palette.session().refreshTargets();
    const QUrl writerEntry = QUrl::fromLocalFile(applications + QStringLiteral("/vantle-writer.desktop"));
    const auto target = std::find_if(palette.session().targets().cbegin(), palette.session().targets().cend(),
                                     [&](const AppTarget& t) { return t.url == writerEntry; });
    ASSERT_NE(target, palette.session().targets().cend());
    palette.defaults().setString(QStringLiteral("brindelDestination"), target->identity());

    const struct {
        QString field;
        QString placed;
    } fields[] = {
        {QStringLiteral("line"), QStringLiteral("alpha beta beta and more gamma")},
        {QStringLiteral("area"), QStringLiteral("alpha beta\nbeta and more gamma")},
    };
    for (const auto& f : fields) {
        SCOPED_TRACE(f.field.toStdString());
        // "beta" selected in the page field, the browser in front; the
        // writer's editor empty and focused inside its window.
        ASSERT_TRUE(writer.set(QStringLiteral("area"), QString()));
        ASSERT_TRUE(writer.focus(QStringLiteral("area")));
        ASSERT_TRUE(page->reset());
        ASSERT_TRUE(page->set(f.field, QStringLiteral("alpha beta gamma")));
        ASSERT_TRUE(page->activateWindow());
        ASSERT_TRUE(page->focus(f.field));
        ASSERT_TRUE(page->select(f.field, 6, 4));
        ASSERT_TRUE(waitForSelection(palette.workspace(), palette.accessibility(), page->pid(), QStringLiteral("beta")))
            << "front: " << (palette.workspace().frontmostApplication() ? palette.workspace().frontmostApplication()->pid : 0)
            << ", browser " << page->pid();

        ASSERT_TRUE(press(QStringLiteral("ctrl+alt+space")));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return palette.session().trip() && palette.session().trip()->phase() == ContextTrip::Phase::working; }, 30000))
            << "no hand-off: phase " << (palette.session().trip() ? int(palette.session().trip()->phase()) : -1) << ", selection "
            << palette.session().selectedText().value_or(QStringLiteral("none")).toStdString() << ", captured range "
            << (palette.session().anchor() && palette.session().anchor()->range() ? palette.session().anchor()->range()->location : -1) << "+"
            << (palette.session().anchor() && palette.session().anchor()->range() ? palette.session().anchor()->range()->length : -1) << " previous "
            << (palette.session().previous() ? palette.session().previous()->pid : 0) << " shown " << palette.window->isVisible();
        EXPECT_EQ(writer.text(QStringLiteral("area")), QStringLiteral("beta"));

        ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"),
                             QStringLiteral(" and more")}));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return writer.text(QStringLiteral("area")) == QStringLiteral("beta and more"); }, 10000))
            << writer.text(QStringLiteral("area")).toStdString();
        ASSERT_TRUE(press(QStringLiteral("ctrl+alt+BackSpace")));

        EXPECT_TRUE(QTest::qWaitFor([&] { return page->text(f.field) == f.placed; }, 20000))
            << page->text(f.field).toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return palette.session().trip() == nullptr; }, 5000))
            << "the trip still runs: " << (palette.session().trip() ? int(palette.session().trip()->phase()) : -1);
        if (palette.session().trip()) {
            palette.session().trip()->end();
        }
        const auto front = palette.workspace().frontmostApplication();
        ASSERT_TRUE(front.has_value());
        EXPECT_EQ(front->pid, page->pid());
    }
    std::cout << browserName.toStdString() << ": both trips took " << took.elapsed() << " ms\n";

    // From here on the answer comes back into the text area after "beta":
    // the hand-off of "beta" to the writer, whose editor then holds answer.
    TripStrip& strip = palette.session().tripStrip();
    const auto handOff = [&](const QString& answer) -> ::testing::AssertionResult {
        if (!writer.set(QStringLiteral("area"), QString()))
            return ::testing::AssertionFailure() << "the writer's editor cannot be emptied";
        // After a long typing into the browser, the window manager takes a
        // request of the writer's own for one that came before the browser's
        // last key: the writer is brought forward as a pager would.
        (void)xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                       QString::number(writer.pid()), QStringLiteral("windowactivate")});
        if (!writer.focus(QStringLiteral("area")) && !writer.focus(QStringLiteral("area")))
            return ::testing::AssertionFailure()
                   << "the writer's editor cannot be focused; active "
                   << xdotool({QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")}).value_or("?").toStdString()
                   << " focus " << xdotool({QStringLiteral("getwindowfocus"), QStringLiteral("getwindowname")}).value_or("?").toStdString()
                   << " strip " << palette.session().tripStrip().panel()->isVisible();
        if (!page->reset() || !page->set(QStringLiteral("area"), QStringLiteral("alpha beta gamma"))
            || !page->activateWindow() || !page->focus(QStringLiteral("area"))
            || !page->select(QStringLiteral("area"), 6, 4))
            return ::testing::AssertionFailure() << "the page field is not ready";
        if (!waitForSelection(palette.workspace(), palette.accessibility(), page->pid(), QStringLiteral("beta")))
            return ::testing::AssertionFailure() << "the page's selection is not seen";
        if (!press(QStringLiteral("ctrl+alt+space"))
            || !QTest::qWaitFor(
                [&] { return palette.session().trip() && palette.session().trip()->phase() == ContextTrip::Phase::working; },
                30000)
            || !QTest::qWaitFor([&] { return writer.text(QStringLiteral("area")) == QStringLiteral("beta"); }, 10000))
            return ::testing::AssertionFailure() << "no hand-off";
        if (!writer.set(QStringLiteral("area"), answer))
            return ::testing::AssertionFailure() << "the writer did not take the answer";
        return ::testing::AssertionSuccess();
    };
    const auto endTrip = [&] {
        if (palette.session().trip())
            palette.session().trip()->end();
    };

    // The user lets go of BackSpace first and keeps Control and Alt (or
    // Control alone) down for 2 s: nothing is typed while they are down, the
    // strip says what it waits for, and the answer lands exactly once they
    // are up. No key reaches any window as a shortcut meanwhile.
    const struct {
        const char* name;
        QString letGoWithBackSpace; // let go together with BackSpace
        QString keptDown;
    } holds[] = {
        {"Ctrl+Alt held", QString(), QStringLiteral("ctrl+alt")},
        {"Ctrl held", QStringLiteral("alt"), QStringLiteral("ctrl")},
    };
    for (const auto& h : holds) {
        SCOPED_TRACE(h.name);
        const QString answer = QStringLiteral("beta total latte wq ✓");
        ASSERT_TRUE(handOff(answer));
        ChordRecorder chords;
        ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+alt")}));
        ASSERT_TRUE(press(QStringLiteral("BackSpace")));
        if (!h.letGoWithBackSpace.isEmpty()) {
            ASSERT_TRUE(xdotool({QStringLiteral("keyup"), h.letGoWithBackSpace}));
        }
        // The palette waits for the keys inside its own work: what happens
        // meanwhile runs from its event loop.
        QString saidWhileHeld;
        QString fieldWhileHeld;
        QTimer::singleShot(1500, [&] { saidWhileHeld = strip.message()->text(); });
        QTimer::singleShot(2000, [&] {
            fieldWhileHeld = page->text(QStringLiteral("area"));
            (void)xdotool({QStringLiteral("keyup"), h.keptDown});
        });
        const QString placed = QStringLiteral("alpha beta\n") + answer + QStringLiteral(" gamma");
        EXPECT_TRUE(QTest::qWaitFor([&] { return page->text(QStringLiteral("area")) == placed; }, 30000))
            << page->text(QStringLiteral("area")).toStdString();
        EXPECT_EQ(saidWhileHeld, QStringLiteral("Release the keys to place the text."));
        EXPECT_EQ(fieldWhileHeld, QStringLiteral("alpha beta gamma"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return palette.session().trip() == nullptr; }, 5000));
        QTest::qWait(300);
        EXPECT_TRUE(chords.taken().isEmpty()) << "keys taken as shortcuts: " << chords.taken().join(u' ').toStdString();
        (void)xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl+alt")});
        endTrip();
    }

    if (browserName == QLatin1String("firefox")) {
        // A long answer, ASCII and not, on many lines, arrives exactly.
        const QString words[] = {QStringLiteral("latte "), QStringLiteral("déjà "), QStringLiteral("“quoted” "),
                                 QStringLiteral("日本語 "), QStringLiteral("— "), QStringLiteral("😀 "),
                                 QStringLiteral("Ünïcödé "), QStringLiteral("plain words "), QStringLiteral("שלום ")};
        QString answer = QStringLiteral("beta");
        for (int i = 0; answer.size() < 5000; ++i)
            answer += (i % 23 == 22 ? QStringLiteral("\n") : QString()) + words[i % std::size(words)];
        answer.truncate(5000);
        if (answer.back().isHighSurrogate())
            answer.chop(1);
        ASSERT_TRUE(handOff(answer));
        QElapsedTimer typing;
        typing.start();
        QString progress;
        QTimer::singleShot(4000, [&] { progress = strip.message()->text(); });
        ASSERT_TRUE(press(QStringLiteral("ctrl+alt+BackSpace")));
        const QString placed = QStringLiteral("alpha beta\n") + answer + QStringLiteral(" gamma");
        EXPECT_TRUE(QTest::qWaitFor([&] { return page->text(QStringLiteral("area")) == placed; }, 180000))
            << page->text(QStringLiteral("area")).size() << " of " << placed.size();
        EXPECT_TRUE(QTest::qWaitFor([&] { return palette.session().trip() == nullptr; }, 5000))
            << strip.message()->text().toStdString();
        EXPECT_TRUE(progress.startsWith(QStringLiteral("Typing "))) << progress.toStdString();
        std::cout << "5,000 characters typed in " << typing.elapsed() << " ms\n";
        endTrip();

        // Over the limit: nothing is typed, and the strip says why.
        ASSERT_TRUE(handOff(QStringLiteral("beta ") + QString(Accessibility::typingLimit, QLatin1Char('x'))));
        ASSERT_TRUE(press(QStringLiteral("ctrl+alt+BackSpace")));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return strip.message()->text() == QStringLiteral("The returned text is too long to type; copy it instead."); },
            20000))
            << strip.message()->text().toStdString();
        EXPECT_EQ(strip.secondary()->text(), QStringLiteral("Copy returned text"));
        EXPECT_EQ(page->text(QStringLiteral("area")), QStringLiteral("alpha beta gamma"));
        endTrip();
    }

    if (browserName != QLatin1String("chromium"))
        return;
    // Chromium reports a selection after an emoji shifted from its caret: it
    // is not taken, and the palette says so rather than opening without it.
    ASSERT_TRUE(page->set(QStringLiteral("line"), QStringLiteral("héllo 😀 שלום end")));
    ASSERT_TRUE(page->activateWindow());
    ASSERT_TRUE(page->focus(QStringLiteral("line")));
    ASSERT_TRUE(page->select(QStringLiteral("line"), 9, 4)); // "שלום"
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto front = palette.workspace().frontmostApplication();
            if (!front || front->pid != page->pid())
                return false;
            const auto anchor = FieldAnchor::focused(palette.accessibility(), front->accessibility());
            return anchor && anchor->selectionInexact();
        },
        15000));
    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+space")));
    const QString said = QStringLiteral("The selection could not be read exactly and was not taken. Copy it to carry it "
                                        "instead.");
    EXPECT_TRUE(QTest::qWaitFor([&] { return palette.status->text() == said; }, 15000))
        << palette.status->text().toStdString();
    EXPECT_FALSE(palette.session().selectedText().has_value());
    EXPECT_EQ(palette.session().trip(), nullptr);
}
