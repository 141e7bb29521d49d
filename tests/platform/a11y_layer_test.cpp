// Offsets between UTF-16 code units and code points, and operation budgets,
// shown on the in-memory element tree.
#include "platform/testing/MemoryAccessibility.h"

#include <gtest/gtest.h>

using namespace vantle;

TEST(AccessibilityOffsets, ConvertBetweenUtf16AndCodePoints)
{
    const QString text = QStringLiteral("a😀b😀"); // UTF-16: a=0, 😀=1-2, b=3, 😀=4-5
    struct Case {
        qint64 utf16;
        std::optional<qint64> points;
    };
    const std::vector<Case> cases = {
        {0, 0}, {1, 1}, {2, std::nullopt} /* inside a pair */, {3, 2}, {4, 3}, {6, 4}, {7, std::nullopt}, {-1, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf16ToCodePoints(text, c.utf16), c.points) << c.utf16;
        if (c.points) {
            EXPECT_EQ(codePointsToUtf16(text, *c.points), c.utf16) << c.utf16;
        }
    }
    EXPECT_EQ(codePointsToUtf16(text, 5), std::nullopt);
    EXPECT_EQ(codePointsToUtf16(text, -1), std::nullopt);
    // A lone surrogate counts as one code point.
    EXPECT_EQ(utf16ToCodePoints(QString(QChar(0xD83D)) + QLatin1Char('x'), 2), 2);
}

TEST(AccessibilityBudget, SpentBudgetSendsNothingAndNestedBudgetsKeepTheNearerDeadline)
{
    ManualClock clock;
    MemoryAccessibility ax(clock);
    const auto app = ax.addApplication(AxApplication{10, QStringLiteral("App"), {}, {}});
    const auto field = ax.addChild(app, MemoryAccessibility::textField(QStringLiteral("abc")));
    const AxElement element = ax.element(field);

    {
        Accessibility::Budget outer(ax, std::chrono::milliseconds(500));
        {
            Accessibility::Budget inner(ax, std::chrono::milliseconds(2000));
            clock.advance(std::chrono::milliseconds(499));
            EXPECT_TRUE(ax.role(element).has_value());
            clock.advance(std::chrono::milliseconds(1));
            const qint64 sent = ax.messageCount();
            EXPECT_EQ(ax.role(element).error(), AxError::timedOut);
            EXPECT_EQ(ax.stringForRange(element, AxTextRange{0, 1}).error(), AxError::timedOut);
            EXPECT_EQ(ax.messageCount(), sent);
        }
        EXPECT_TRUE(ax.budgetSpent());
    }
    // Outside every budget, calls go through again.
    EXPECT_FALSE(ax.budgetSpent());
    EXPECT_EQ(ax.stringForRange(element, AxTextRange{1, 2}), QStringLiteral("bc"));
    // A null element is refused without a message.
    const qint64 sent = ax.messageCount();
    EXPECT_EQ(ax.role(AxElement()).error(), AxError::failure);
    EXPECT_EQ(ax.messageCount(), sent);
}
