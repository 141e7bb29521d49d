// The status item's badge is painted into its image.
#include "platform/StatusItem.h"

#include <QImage>
#include <QPixmap>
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
