// Synthetic keys through XTest on the private desktop, into a window of this
// test: every tap arrives, once, and only while that window is the active one.
#include "platform/KeySynth.h"

#include <QKeyEvent>
#include <QLineEdit>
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
