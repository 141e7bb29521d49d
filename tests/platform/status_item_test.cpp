// The status item's badge is painted into its image.
#include "platform/StatusItem.h"
#include "support/LogCapture.h"
#include "support/Wait.h"

#include <QImage>
#include <QPixmap>
#include <QTest>
#include <gtest/gtest.h>

using namespace vantle;

TEST(StatusItemBadge, PaintedIntoTheTopRightCorner)
{
    QPixmap base(64, 64);
    base.fill(Qt::black);
    const QIcon icon(base);
    EXPECT_EQ(paintBadge(icon, QString()).cacheKey(), icon.cacheKey());

    const QImage badged = paintBadge(icon, QStringLiteral("3")).pixmap(64, 64).toImage();
    const QColor corner = badged.pixelColor(56, 8);
    EXPECT_GT(corner.red(), 150);
    EXPECT_LT(corner.green(), 120);
    EXPECT_EQ(badged.pixelColor(8, 56), QColor(Qt::black)); // the rest of the mark stays

    // Without an image the badge alone is drawn.
    const QImage alone = paintBadge(QIcon(), QStringLiteral("12")).pixmap(64, 64).toImage();
    EXPECT_EQ(alone.pixelColor(4, 60).alpha(), 0);
    EXPECT_GT(alone.pixelColor(56, 8).alpha(), 0);
}

namespace {

// The pixels of `rect` of a badge painted without an image.
QImage region(const QString& text, const QRect& rect)
{
    return paintBadge(QIcon(), text).pixmap(64, 64).toImage().convertToFormat(QImage::Format_ARGB32).copy(rect);
}

} // namespace

TEST(StatusItemBadge, TheCountStaysCompactAndTheMarkStaysAtEveryCount)
{
    struct Case {
        QString text;
        QString count;
        bool mark;
    };
    const Case cases[] = {
        {"?", "?", false},  {"3", "3", false},      {"!", "", true},        {"1 !", "1", true},
        {"12 !", "12", true}, {"834 !", "99+", true}, {"100", "99+", false}, {"99 !", "99", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const BadgeFace face = badgeFace(c.text);
        EXPECT_EQ(face.count, c.count);
        EXPECT_EQ(face.attention, c.mark);
        const QRect count = badgeCountRect(face, 64);
        const QRect mark = badgeMarkRect(face, 64);
        EXPECT_EQ(count.isValid(), !c.count.isEmpty());
        EXPECT_EQ(mark.isValid(), c.mark);
        EXPECT_FALSE(count.intersects(mark)); // the mark is never part of the count
        EXPECT_TRUE(QRect(0, 0, 64, 64).contains(count.united(mark)));

        const QImage image = paintBadge(QIcon(), c.text).pixmap(64, 64).toImage();
        if (c.mark) {
            // An amber disc, unlike the red count, with a dark "!" in it.
            const QColor disc = image.pixelColor(mark.left() + mark.width() / 5, mark.center().y());
            EXPECT_GT(disc.red(), 200);
            EXPECT_GT(disc.green(), 140);
            EXPECT_LT(disc.blue(), 90);
            EXPECT_LT(image.pixelColor(mark.center().x(), mark.center().y() - mark.height() / 8).lightness(), 100);
        }
        if (!c.count.isEmpty()) {
            // The pill is red and carries exactly the count's glyphs: the same
            // pixels as the count painted alone.
            const QColor pill = image.pixelColor(count.left() + count.height() / 2, count.top() + 3);
            EXPECT_GT(pill.red(), 200);
            EXPECT_LT(pill.green(), 120);
            EXPECT_EQ(region(c.text, count), region(c.count, count));
        }
    }
    // "12 !" and "12" differ only by the mark.
    EXPECT_NE(region("12 !", QRect(0, 0, 64, 64)), region("12", QRect(0, 0, 64, 64)));
}

// Without a tray a moment after the start, the program says so once; with
// one it says nothing.
TEST(StatusItemTray, NoTrayIsSaidOnceAfterTheDelay)
{
    test::LogCapture log;
    ScriptedStatusItem withTray;
    ScriptedStatusItem without;
    without.trayAvailable = false;
    withTray.sayWhenNoTray(QStringLiteral("there is a tray"), std::chrono::milliseconds(20));
    without.sayWhenNoTray(QStringLiteral("no tray: the keys still work"), std::chrono::milliseconds(40));
    EXPECT_TRUE(log.messages(QStringLiteral("vantle.statusitem")).isEmpty()); // not before the delay
    ASSERT_WAIT_EQ(log.messages(QStringLiteral("vantle.statusitem")), QStringList{"no tray: the keys still work"}, 2000);
    QTest::qWait(100);
    EXPECT_EQ(log.messages(QStringLiteral("vantle.statusitem")), QStringList{"no tray: the keys still work"});
}
