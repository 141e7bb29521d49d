// Synthetic keys through XTest on the private desktop, into a window of this
// test: every tap arrives, once, and only while that window is the active one.
#include "platform/KeySynth.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>

#include <unistd.h>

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
