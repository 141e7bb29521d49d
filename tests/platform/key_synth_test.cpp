// Synthetic keys through XTest on the private desktop, into a window of this
// test: every tap arrives, once, and only while that window is the active one.
#include "ActiveField.h"
#include "platform/KeySynth.h"

#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

using namespace vantle;

namespace {

class SpaceCounter : public QLineEdit {
public:
    int spaces = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Space)
            ++spaces;
        QLineEdit::keyPressEvent(event);
    }
};

// A text area that notes every key that reached it as a shortcut: with
// Control, Alt or Super (Meta) held, the modifier keys themselves aside.
class ChordRecorder : public QPlainTextEdit {
public:
    QStringList chords;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        const int key = event->key();
        const bool modifierKey = key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta
                                 || key == Qt::Key_Super_L || key == Qt::Key_Super_R || key == Qt::Key_Shift
                                 || key == Qt::Key_Escape || key == Qt::Key_AltGr;
        if (!modifierKey && (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
            chords << QKeySequence(event->modifiers() | Qt::Key(key)).toString();
        QPlainTextEdit::keyPressEvent(event);
    }
};

// The test's own keyboard: presses and lets go of keys as a user would, and
// reads the whole keyboard map.
class Keyboard {
public:
    Keyboard() : m_c(xcb_connect(nullptr, nullptr)) {}
    ~Keyboard() { xcb_disconnect(m_c); }
    std::vector<xcb_keysym_t> map() const
    {
        const xcb_setup_t* setup = xcb_get_setup(m_c);
        xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
            m_c, xcb_get_keyboard_mapping(m_c, setup->min_keycode, uint8_t(setup->max_keycode - setup->min_keycode + 1)),
            nullptr);
        std::vector<xcb_keysym_t> out;
        if (reply) {
            const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
            out.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply));
            out.push_back(reply->keysyms_per_keycode);
        }
        std::free(reply);
        return out;
    }
    xcb_keycode_t code(xcb_keysym_t symbol) const
    {
        const auto all = map();
        const int per = all.empty() ? 0 : int(all.back());
        for (size_t i = 0; per > 0 && i + 1 < all.size(); ++i)
            if (all[i] == symbol && i % size_t(per) == 0)
                return xcb_keycode_t(xcb_get_setup(m_c)->min_keycode + i / size_t(per));
        return 0;
    }
    void press(xcb_keysym_t symbol, bool down)
    {
        xcb_test_fake_input(m_c, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code(symbol), XCB_CURRENT_TIME, XCB_NONE, 0,
                            0, 0);
        std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
    }
    // Gives a keycode a symbol of someone else's.
    void bind(xcb_keycode_t code, xcb_keysym_t symbol)
    {
        const auto all = map();
        const int per = int(all.back());
        std::vector<xcb_keysym_t> row(size_t(per), 0);
        row[0] = symbol;
        xcb_change_keyboard_mapping(m_c, 1, code, uint8_t(per), row.data());
        std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
    }

private:
    xcb_connection_t* m_c;
};

constexpr xcb_keysym_t controlKey = 0xffe3, altKey = 0xffe9, superKey = 0xffeb, escapeKey = 0xff1b;

using vantle::test::activate;

} // namespace

TEST(XTestKeySynth, EveryTapReachesTheActiveWindowOnce)
{
    SpaceCounter field;
    field.show();
    field.activateWindow();
    field.setFocus();
    const qint64 pid = ::getpid();
    ASSERT_TRUE(QTest::qWaitFor([&] { return XTestKeySynth::activeProcess() == pid; }, 10000))
        << "the window never became active";
    ASSERT_TRUE(QTest::qWaitFor([&] { return field.hasFocus(); }, 5000));

    // Each tap opens and closes its own connection right away: the first one
    // also makes the server switch keyboard maps. None may get lost.
    XTestKeySynth keys;
    constexpr int taps = 40;
    int lost = 0;
    for (int i = 0; i < taps; ++i) {
        const int before = field.spaces;
        ASSERT_TRUE(keys.tapSpace(pid));
        if (!QTest::qWaitFor([&] { return field.spaces > before; }, 2000))
            ++lost;
    }
    QTest::qWait(200);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(field.spaces, taps);

    // Another process's window is not active: nothing is sent.
    EXPECT_FALSE(keys.tapSpace(pid + 100000));
    QTest::qWait(200);
    EXPECT_EQ(field.spaces, taps);
}

// Text typed as keys arrives character for character, with more distinct
// characters than the keyboard map has spare keys (so keycodes are lent more
// than once), and the map is as it was afterwards.
TEST(XTestKeySynth, TypesEveryCharacterAsItselfAndPutsTheMapBack)
{
    QPlainTextEdit field;
    field.show();
    field.activateWindow();
    field.setFocus();
    const qint64 pid = ::getpid();
    ASSERT_TRUE(QTest::qWaitFor([&] { return XTestKeySynth::activeProcess() == pid; }, 10000))
        << "the window never became active";
    ASSERT_TRUE(QTest::qWaitFor([&] { return field.hasFocus(); }, 5000));

    const int spares = XTestKeySynth::spareKeycodes();
    ASSERT_GT(spares, 0);
    QString text = QStringLiteral("“Quotes” — dash… Ünïcödé\nrésumé 日本語 مرحبا שלום 😀🙂 e\u0301 ");
    // Distinct characters beyond the spare keys: a few runs of keys.
    for (char32_t c = 0x0410; QSet<QChar>(text.cbegin(), text.cend()).size() < 3 * spares + 10; ++c)
        text += QChar(c);
    text += QStringLiteral(" end");

    XTestKeySynth keys;
    int runs = 0;
    KeySynth::Target target;
    target.active = [&] { return XTestKeySynth::activeProcess() == pid; };
    target.shows = [&](qsizetype n) {
        ++runs;
        return QTest::qWaitFor([&] { return field.toPlainText() == text.left(n); }, 5000);
    };
    EXPECT_EQ(keys.typeText(text, target), KeySynth::Typing::typed);
    EXPECT_EQ(field.toPlainText(), text);
    EXPECT_GE(runs, 3);
    EXPECT_EQ(XTestKeySynth::spareKeycodes(), spares);

    // Not the active window: nothing is typed.
    field.clear();
    target.active = [] { return false; };
    EXPECT_EQ(keys.typeText(QStringLiteral("x✓"), target), KeySynth::Typing::inactive);
    QTest::qWait(100);
    EXPECT_EQ(field.toPlainText(), QString());
}

// No key goes out while the user holds Control, Alt or Super: typing waits
// for them to be let go before its first key (and gives up, having typed
// nothing, when they stay down), and stops before the next key when one
// goes down, or Escape does, once it has begun; the keys sent are read back
// first. No key ever reaches the field as a shortcut, and the map is put
// back whatever happens.
TEST(XTestKeySynth, NoKeyGoesOutWhileTheUserHoldsAModifier)
{
    ChordRecorder field;
    ASSERT_TRUE(activate(field)) << "the window never became active";
    const qint64 pid = ::getpid();
    Keyboard keyboard;
    const auto mapBefore = keyboard.map();
    QString longText;
    for (int i = 0; longText.size() < 260; ++i)
        longText += i % 3 == 0 ? QString(QChar(0x3b1 + i % 20)) : QStringLiteral("ab ");

    enum class When { letGoWhileWaiting, keptDown, downAfterFirstRun };
    const struct {
        const char* name;
        std::vector<xcb_keysym_t> keys;
        When when;
        KeySynth::Typing expected;
    } cases[] = {
        {"Control held, then let go", {controlKey}, When::letGoWhileWaiting, KeySynth::Typing::typed},
        {"Control and Alt held, then let go", {controlKey, altKey}, When::letGoWhileWaiting, KeySynth::Typing::typed},
        {"Super held, then let go", {superKey}, When::letGoWhileWaiting, KeySynth::Typing::typed},
        {"Control and Alt held past the bound", {controlKey, altKey}, When::keptDown, KeySynth::Typing::keysHeld},
        {"Control pressed after the first run", {controlKey}, When::downAfterFirstRun,
         KeySynth::Typing::interrupted},
        {"Escape pressed after the first run", {escapeKey}, When::downAfterFirstRun, KeySynth::Typing::stopped},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        field.clear();
        field.chords.clear();
        const QString text = c.when == When::downAfterFirstRun ? longText : QStringLiteral("total latte ✓ wq");
        XTestKeySynth keys;
        keys.setReleaseWait(std::chrono::milliseconds(c.when == When::keptDown ? 400 : 5000));
        bool down = false;
        const auto hold = [&](bool press) {
            for (const xcb_keysym_t key : c.keys)
                keyboard.press(key, press);
            down = press;
        };
        if (c.when != When::downAfterFirstRun)
            hold(true);
        QElapsedTimer waiting;
        waiting.start();
        int waits = 0;
        qsizetype lastShown = 0;
        bool typedWhileHeld = false;
        KeySynth::Target target;
        target.active = [&] { return XTestKeySynth::activeProcess() == pid; };
        target.shows = [&](qsizetype n) {
            lastShown = n;
            return QTest::qWaitFor([&] { return field.toPlainText() == text.left(n); }, 5000);
        };
        target.progress = [&](const KeySynth::Progress& p) {
            if (p.waitingForKeys) {
                ++waits;
                QCoreApplication::processEvents();
                typedWhileHeld = typedWhileHeld || !field.toPlainText().isEmpty();
                if (c.when == When::letGoWhileWaiting && waiting.elapsed() > 300)
                    hold(false);
            } else if (c.when == When::downAfterFirstRun && !down) {
                hold(true);
            }
            return true;
        };
        const KeySynth::Typing typed = keys.typeText(text, target);
        if (down)
            hold(false);
        QTest::qWait(100);
        EXPECT_EQ(int(typed), int(c.expected));
        EXPECT_FALSE(typedWhileHeld);
        EXPECT_TRUE(field.chords.isEmpty()) << field.chords.join(u' ').toStdString();
        EXPECT_EQ(keyboard.map(), mapBefore) << "the keyboard map was not put back";
        switch (c.when) {
        case When::letGoWhileWaiting:
            EXPECT_GT(waits, 0);
            EXPECT_EQ(field.toPlainText(), text);
            break;
        case When::keptDown:
            EXPECT_GE(waiting.elapsed(), 400);
            EXPECT_EQ(lastShown, 0);
            EXPECT_EQ(field.toPlainText(), QString());
            break;
        case When::downAfterFirstRun:
            // Stopped right after the first run, which was read back.
            EXPECT_EQ(lastShown, KeySynth::runLength);
            EXPECT_EQ(field.toPlainText(), text.left(KeySynth::runLength));
            break;
        }
    }
    // The space tapped for another application waits the same way, and is
    // not sent at all while the keys stay down.
    field.clear();
    XTestKeySynth keys;
    keys.setReleaseWait(std::chrono::milliseconds(300));
    keyboard.press(controlKey, true);
    EXPECT_FALSE(keys.tapSpace(pid));
    keyboard.press(controlKey, false);
    QTest::qWait(100);
    EXPECT_EQ(field.toPlainText(), QString());
    EXPECT_TRUE(keys.tapSpace(pid));
    EXPECT_TRUE(QTest::qWaitFor([&] { return field.toPlainText() == QStringLiteral(" "); }, 2000));
    EXPECT_TRUE(field.chords.isEmpty()) << field.chords.join(u' ').toStdString();
}

// A program that ends while its keys are lent (killed, or told to quit)
// leaves the keyboard map as it was once it is started again: the keycodes
// it lent are given back, but one that someone else has taken since. The
// next text with characters the map lacks is typed exactly.
TEST(XTestKeySynth, KeysLentByAProgramThatEndedAreGivenBackAtTheNextStart)
{
    Keyboard keyboard;
    const auto mapBefore = keyboard.map();
    const int spares = XTestKeySynth::spareKeycodes();
    ASSERT_GT(spares, 2);
    const QString record = XTestKeySynth::lendingRecordPath();
    ASSERT_FALSE(record.isEmpty());

    for (const int sig : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(sig == SIGKILL ? "killed" : "terminated");
        QProcess typer;
        typer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        typer.start(QStringLiteral(KEY_SYNTH_TYPER), {QStringLiteral("type")});
        ASSERT_TRUE(typer.waitForStarted());
        QByteArray said;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                said += typer.readAllStandardOutput();
                return said.contains("typing") || typer.state() == QProcess::NotRunning;
            },
            45000));
        ASSERT_TRUE(said.contains("typing")) << "the typer never typed; it said \"" << said.trimmed().toStdString()
                                             << "\", " << (typer.state() == QProcess::NotRunning
                                                                ? "status " + std::to_string(typer.exitCode())
                                                                : std::string("still running"));
        QTest::qWait(300);
        EXPECT_LT(XTestKeySynth::spareKeycodes(), spares) << "no keycode lent while typing";
        ::kill(pid_t(typer.processId()), sig);
        ASSERT_TRUE(typer.waitForFinished(10000));
        if (sig == SIGKILL) {
            // Killed mid-typing: its keycodes stay lent, and the record says so.
            ASSERT_TRUE(QFile::exists(record));
            ASSERT_NE(keyboard.map(), mapBefore);
            // Someone else takes one of them up meanwhile.
            const auto map = keyboard.map();
            const int per = int(map.back());
            xcb_keycode_t taken = 0;
            for (int code = 255; code > 8 && !taken; --code) {
                const size_t row = size_t(code - 8) * size_t(per);
                if (row < map.size() - 1 && map[row] != 0 && mapBefore[row] == 0)
                    taken = xcb_keycode_t(code);
            }
            ASSERT_NE(taken, 0);
            keyboard.bind(taken, 0x0078 /* x */);
            // The next start gives back the rest.
            QProcess start;
            start.start(QStringLiteral(KEY_SYNTH_TYPER), {QStringLiteral("give-back")});
            ASSERT_TRUE(start.waitForFinished(10000));
            EXPECT_EQ(start.exitCode(), 0);
            EXPECT_EQ(XTestKeySynth::spareKeycodes(), spares - 1) << "the keycode taken since was given back too";
            keyboard.bind(taken, 0);
        }
        // Told to quit, it stops typing and puts the map back on its way out.
        EXPECT_EQ(keyboard.map(), mapBefore);
        EXPECT_FALSE(QFile::exists(record));
    }

    ChordRecorder field;
    ASSERT_TRUE(activate(field));
    const QString text = QStringLiteral("“Wieder” — déjà vu… 日本語 😀 שלום");
    XTestKeySynth keys;
    KeySynth::Target target;
    target.active = [&] { return XTestKeySynth::activeProcess() == ::getpid(); };
    target.shows = [&](qsizetype n) {
        return QTest::qWaitFor([&] { return field.toPlainText() == text.left(n); }, 5000);
    };
    EXPECT_EQ(keys.typeText(text, target), KeySynth::Typing::typed);
    EXPECT_EQ(field.toPlainText(), text);
    EXPECT_EQ(keyboard.map(), mapBefore);
}
