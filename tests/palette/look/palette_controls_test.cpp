// The controls every page of the palette is made of, as a hand meets them,
// on the offscreen platform: a command button turned off
// while it has the focus keeps it and scrolls nothing; a destructive one
// takes no second click of a double click begun elsewhere; the window drag
// starts only past the drag distance; the status line forgets what another
// page said.
#include "palette/look/PaletteControls.h"
#include "palette/look/WindowDrag.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace vantle::palette;

namespace {

// A scrolling page of ten buttons over a field, in a window of its own,
// shown and active, shorter than the page.
struct Page {
    QWidget window;
    QScrollArea* scroll = new QScrollArea(&window);
    QList<CommandButton*> buttons;
    QLineEdit* field = new QLineEdit;

    Page()
    {
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        for (int i = 0; i < 10; ++i) {
            buttons << new CommandButton(QStringLiteral("Command %1").arg(i));
            column->addWidget(buttons.last());
        }
        column->addWidget(field);
        scroll->setWidget(content);
        scroll->setWidgetResizable(true);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(scroll);
        window.resize(240, 150);
        window.show();
        window.activateWindow();
    }
    bool active() { return QTest::qWaitForWindowActive(&window); }
    QPoint centreOf(QWidget* control) const { return control->mapTo(&window, control->rect().center()); }
    int offset() const { return scroll->verticalScrollBar()->value(); }
};

} // namespace

TEST(PaletteCommandButton, TurnedOffWithTheFocusItKeepsItAndTheWindowDoesNotScroll)
{
    Page page;
    ASSERT_TRUE(page.active());
    CommandButton* busy = page.buttons.at(2);
    busy->setFocus(Qt::MouseFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), busy);
    const int offset = page.offset();

    busy->setEnabled(false);
    EXPECT_EQ(QApplication::focusWidget(), busy);
    EXPECT_EQ(page.offset(), offset) << "the page scrolled the next control into view";
    busy->setEnabled(true);
    EXPECT_EQ(QApplication::focusWidget(), busy);

    // Tab still leaves a button that is off.
    busy->setEnabled(false);
    QTest::keyClick(&page.window, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), page.buttons.at(3));
    // A button that is hidden lets the focus go on as before.
    page.buttons.at(3)->setEnabled(false);
    page.buttons.at(3)->hide();
    EXPECT_NE(QApplication::focusWidget(), page.buttons.at(3));
}

TEST(PaletteCommandButton, ADestructiveButtonTakesNoSecondClickOfADoubleClickBegunElsewhere)
{
    Page page;
    ASSERT_TRUE(page.active());
    CommandButton* other = page.buttons.at(0);
    CommandButton* plain = page.buttons.at(1);
    CommandButton* erase = page.buttons.at(2);
    erase->setDestructive(true);
    QSignalSpy erased(erase, &QAbstractButton::clicked);
    QSignalSpy plainClicks(plain, &QAbstractButton::clicked);
    QWindow* handle = page.window.windowHandle();
    // Two clicks 120 ms apart, the first on another control.
    const auto clickPair = [&](QWidget* first, QWidget* second) {
        QTest::mouseClick(handle, Qt::LeftButton, {}, page.centreOf(first));
        QTest::lastMouseTimestamp -= QTest::mouseDoubleClickInterval;
        QTest::mouseClick(handle, Qt::LeftButton, {}, page.centreOf(second), 120);
    };

    clickPair(other, erase);
    EXPECT_EQ(erased.count(), 0) << "the second click of a double click begun elsewhere erased";
    EXPECT_FALSE(erase->isDown());
    // A button that destroys nothing takes it, as any button does.
    clickPair(other, plain);
    EXPECT_EQ(plainClicks.count(), 1);
    // Aimed at on its own, a moment later, it works; a double click on it
    // is its own.
    QTest::mouseClick(handle, Qt::LeftButton, {}, page.centreOf(erase));
    EXPECT_EQ(erased.count(), 1);
    QTest::mouseDClick(handle, Qt::LeftButton, {}, page.centreOf(erase));
    EXPECT_GE(erased.count(), 2);
    // The other control's click came long before.
    erased.clear();
    QTest::mouseClick(handle, Qt::LeftButton, {}, page.centreOf(other));
    QTest::mouseClick(handle, Qt::LeftButton, {}, page.centreOf(erase), 10);
    EXPECT_EQ(erased.count(), 1);
}

TEST(PaletteWindowDrag, OnlyAPressThatMovesPastTheDragDistanceMovesTheWindow)
{
    QWidget window;
    window.resize(300, 200);
    auto* control = new CommandButton(QStringLiteral("Control"), &window);
    control->move(200, 150);
    WindowDrag drag(&window);
    int moves = 0;
    drag.startMove = [&] { ++moves; };
    drag.watch(&window, [](const QPoint& at) { return at.x() < 50; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QWindow* handle = window.windowHandle();
    const int distance = QApplication::startDragDistance();

    // A click (press and release together) starts nothing.
    QTest::mouseClick(handle, Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_EQ(moves, 0);
    EXPECT_FALSE(drag.armed());
    // A press that stays within the distance starts nothing either.
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(handle, QPoint(100 + distance - 1, 100));
    EXPECT_EQ(moves, 0);
    // Past it, with the button down: one move.
    QTest::mouseMove(handle, QPoint(100 + distance, 100));
    QTest::mouseMove(handle, QPoint(100 + distance * 3, 100));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(100 + distance * 3, 100));
    EXPECT_EQ(moves, 1);

    // Neither a press on what keeps its presses nor one on a control.
    for (const QPoint at : {QPoint(10, 100), control->geometry().center()}) {
        QTest::mousePress(handle, Qt::LeftButton, {}, at);
        QTest::mouseMove(handle, at + QPoint(0, -distance * 3));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, at + QPoint(0, -distance * 3));
    }
    EXPECT_EQ(moves, 1);
    // The right button drags nothing.
    QTest::mousePress(handle, Qt::RightButton, {}, QPoint(100, 100));
    QTest::mouseMove(handle, QPoint(100, 100 + distance * 3));
    QTest::mouseRelease(handle, Qt::RightButton, {}, QPoint(100, 100 + distance * 3));
    EXPECT_EQ(moves, 1);
}

TEST(PaletteStatusLine, AnOpenedPageForgetsWhatAnotherPageSaid)
{
    QWidget window;
    auto* status = new StatusLine(&window);
    auto* control = new CommandButton(QStringLiteral("Save"), &window);
    QObject::connect(control, &QPushButton::clicked, status,
                     [status] { status->setText(QStringLiteral("Saved for future falves.")); });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // The message of a click, then the user's next press opens a page.
    QTest::mouseClick(control, Qt::LeftButton);
    ASSERT_EQ(status->text(), QStringLiteral("Saved for future falves."));
    status->pageOpened();
    EXPECT_EQ(status->text(), QStringLiteral("Saved for future falves.")) << "the page the click opened";
    QTest::keyClick(&window, Qt::Key_Slash);
    status->pageOpened();
    EXPECT_EQ(status->text(), QString());
    EXPECT_TRUE(status->isHidden());

    // A message that comes with the opening itself stays, however long the
    // opening takes.
    QTest::mousePress(control, Qt::LeftButton);
    status->setText(QStringLiteral("Choose a different app or a website."));
    QCoreApplication::processEvents();
    status->pageOpened();
    EXPECT_EQ(status->text(), QStringLiteral("Choose a different app or a website."));
    QTest::mouseRelease(control, Qt::LeftButton);
    // Said again after a press, it is as new.
    QTest::keyClick(&window, Qt::Key_Slash);
    status->setText(QStringLiteral("Choose a different app or a website."));
    status->pageOpened();
    EXPECT_EQ(status->text(), QStringLiteral("Choose a different app or a website."));
}
