// The picker's views and panel on the offscreen platform.
#include "picker_fake_backend.h"
#include "VantleFalve/client/AppRenderMode.h"
#include "VantleFalve/client/VantleAPIError.h"
#include "VantleFalve/picker/ContentView.h"
#include "VantleFalve/picker/DestinationChip.h"
#include "VantleFalve/picker/FalveViewModel.h"
#include "VantleFalve/picker/PanelController.h"
#include "VantleFalve/look/PickerStyle.h"
#include "VantleFalve/picker/PickerViews.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QRegularExpression>
#include <QTextDocumentFragment>
#include <gtest/gtest.h>

using namespace vantle;
using namespace std::chrono_literals;
using vantle::test::FakePickerBackend;

namespace {

// Row i holds the project p(i+1), which the tests use to tell from a request which row was handed
// off. All names contain "proj", so typing that filters nothing out.
QList<FalveProject> sampleProjects()
{
    QList<FalveProject> projects;
    for (int i = 1; i <= 12; ++i)
        projects << FalveProject{QStringLiteral("p%1").arg(i), QStringLiteral("project-%1").arg(i),
                                 QStringLiteral("/srv/work/project-%1").arg(i), i, std::nullopt};
    return projects;
}

FalveDestination dest(const QString& key, const QString& label, bool available,
                      std::optional<QString> reason = std::nullopt)
{
    return FalveDestination{key, label, "web", available, reason};
}

// The second one is unavailable in every call, so cycling has a gap to step over and Ctrl+2 names
// a chip that cannot be chosen.
QList<FalveDestination> sixDestinations(bool thirdAvailable = true)
{
    return {dest("claude", "Claude", true), dest("codex", "Codex", false, QStringLiteral("ChatGPT.app not installed")),
            dest("gemini", "Gemini", thirdAvailable), dest("kimi", "Kimi", true), dest("deepseek", "DeepSeek", true),
            dest("glm", "GLM", true)};
}

// Counts the key presses that reach a widget.
class KeyCounter final : public QObject {
public:
    QList<QPair<int, Qt::KeyboardModifiers>> presses;

protected:
    // Returns false on every path: it watches and consumes nothing, so a counted key goes on to
    // the field.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Control) // QTest presses the modifier key itself too
                return false;
            presses.append({key->key(), key->modifiers()});
        }
        return false;
    }
};

// The panel is made on first use by showPanel. Tests that look at a single view build their own
// model and view, and then the controller stays null.
class PickerViews : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        previous = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
        defaults = std::make_unique<Defaults>(QStringLiteral("picker.views.test"));
        // The render mode is one setting for the whole process, so it is put back before and after
        // each test; otherwise the preview test could change the views of those that run later.
        AppRenderMode::setPreviewRender(false);
    }
    void TearDown() override
    {
        // Takes down the panel and its model while the backend, the clock and the settings they
        // point to still exist.
        controller.reset();
        AppRenderMode::setPreviewRender(false);
        qputenv("XDG_CONFIG_HOME", previous);
    }

    // Shows the panel and answers its load.
    void showPanel(const QList<FalveProject>& projects, const QList<FalveDestination>& destinations)
    {
        // A second call in the same test shows the existing panel again and keeps its state.
        if (!controller)
            controller = std::make_unique<PanelController>(&backend, &clock, defaults.get());
        controller->show();
        ASSERT_FALSE(backend.loads.isEmpty());
        backend.loads.takeLast()(FalveTargetsResponse{projects, destinations});
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->panel()));
        // Activated by the test itself, because both the focus in the search field and hiding on
        // its loss depend on which window is active.
        QApplication::setActiveWindow(controller->panel());
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller->panel()->isActiveWindow(); }));
    }

    // This and model() go through the controller, so they may be used after showPanel has made it.
    SearchField* field() const { return controller->contentView()->searchField(); }
    FalveViewModel* model() const { return controller->viewModel(); }

    QTemporaryDir home;
    QByteArray previous;
    FakePickerBackend backend;
    ManualClock clock;
    std::unique_ptr<Defaults> defaults;
    std::unique_ptr<PanelController> controller;
};

} // namespace

TEST(PickerPosition, CentredThenRaisedByATenth)
{
    // The second case: 1280 - 680 leaves 600, half of it plus 1920 is 2220. 770 - 460 leaves 310,
    // a third is 103, plus 30 is 133; a tenth of 770 is 77, which gives 56. In the third, 53 - 50
    // would be 3, above the area's top edge, so it stops at 40.
    const struct {
        QRect available;
        QPoint centred;
        QPoint placed;
    } cases[] = {
        // 1000 high: 540 spare, a third above; then 100 higher.
        {QRect(0, 0, 1920, 1000), QPoint(620, 180), QPoint(620, 80)},
        {QRect(1920, 30, 1280, 770), QPoint(2220, 133), QPoint(2220, 56)},
        // Too small to raise fully: never above the available area.
        {QRect(0, 40, 800, 500), QPoint(60, 53), QPoint(60, 40)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(centredPanelOrigin(c.available, panelSize), c.centred) << c.available.y();
        EXPECT_EQ(pickerPanelOrigin(c.available, panelSize), c.placed) << c.available.y();
    }
    // The numbers in the table hold for this size; after a change of size they have to be worked
    // out again.
    EXPECT_EQ(panelSize, QSize(680, 460));
}

TEST_F(PickerViews, ShowTakesTheKeyboardInTheSearchField)
{
    showPanel(sampleProjects(), sixDestinations());
    EXPECT_TRUE(controller->isVisible());
    EXPECT_EQ(controller->panel()->size(), panelSize);
    EXPECT_TRUE(controller->panel()->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(controller->panel()->windowFlags().testFlag(Qt::Tool));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == field(); }));
}

// The steps build on each other: each starts with the destination, text and row that the one
// before left behind.
TEST_F(PickerViews, KeyTable)
{
    showPanel(sampleProjects(), sixDestinations(/*thirdAvailable=*/true));
    KeyCounter reached;
    // Qt runs the filters of an object newest first, so this one sees a key before any filter put
    // on the field earlier. A key it does not count was taken before the field was given the
    // press.
    field()->installEventFilter(&reached);

    QTest::keyClick(field(), Qt::Key_3, Qt::ControlModifier);
    EXPECT_EQ(model()->selectedDestKey(), "gemini") << "Ctrl+3 picks the third chip";
    EXPECT_TRUE(reached.presses.isEmpty()) << "and is swallowed";

    // The key belongs to a chip even though the chip cannot be chosen, so it is taken without
    // effect and does not fall through to the field.
    QTest::keyClick(field(), Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(model()->selectedDestKey(), "gemini") << "Ctrl+2 names an unavailable chip";
    EXPECT_TRUE(reached.presses.isEmpty()) << "swallowed all the same";

    // With six chips 7 is not a chip's number, so the key is left to the field, as is Ctrl+A,
    // which selects all text there.
    QTest::keyClick(field(), Qt::Key_7, Qt::ControlModifier);
    QTest::keyClick(field(), Qt::Key_A, Qt::ControlModifier);
    // An ASSERT, since the next line reads the first entry.
    ASSERT_EQ(reached.presses.size(), 2) << "Ctrl+7 and Ctrl+A reach the search field";
    EXPECT_EQ(reached.presses[0].first, Qt::Key_7);

    QTest::keyClick(field(), Qt::Key_3);
    EXPECT_EQ(field()->text(), "3");
    EXPECT_EQ(model()->searchText(), "3") << "a plain 3 is typed";
    EXPECT_EQ(model()->selectedDestKey(), "gemini");

    // Removes the 3 again, so the field holds just what is typed next.
    QTest::keyClick(field(), Qt::Key_Backspace);
    QTest::keyClicks(field(), "abc");
    EXPECT_EQ(model()->searchText(), "abc");
    // The other direction: text set in the model has to appear in the field, without the two
    // setting each other in turn.
    model()->setSearchText(QString());
    EXPECT_EQ(field()->text(), "") << "the model drives the field";

    QTest::keyClicks(field(), "proj");
    ASSERT_EQ(field()->cursorPosition(), 4);
    // Left belongs to the destinations, not to the text: from gemini it skips the unavailable
    // codex and reaches claude.
    QTest::keyClick(field(), Qt::Key_Left);
    EXPECT_EQ(model()->selectedDestKey(), "claude") << "Left cycles back";
    EXPECT_EQ(field()->cursorPosition(), 4) << "and leaves the insertion point";
    QTest::keyClick(field(), Qt::Key_Right);
    EXPECT_EQ(model()->selectedDestKey(), "gemini");
    // With Shift the key is left to the field, which extends the selection by one character from
    // the end of "proj".
    QTest::keyClick(field(), Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(model()->selectedDestKey(), "gemini") << "Shift+Left edits";
    EXPECT_EQ(field()->selectedText(), "j");

    // The filter "proj" keeps all twelve rows, so the index goes 0, 1, 2 and back to 1.
    QTest::keyClick(field(), Qt::Key_Down);
    QTest::keyClick(field(), Qt::Key_Down);
    EXPECT_EQ(model()->selectedIndex(), 2);
    QTest::keyClick(field(), Qt::Key_Up);
    EXPECT_EQ(model()->selectedIndex(), 1);

    // Index 1 is p2, and the destination is the one the arrow keys left, so the request has to
    // combine both.
    QTest::keyClick(field(), Qt::Key_Return);
    ASSERT_EQ(backend.falves.size(), 1);
    EXPECT_EQ(backend.falves[0].projectId, "p2");
    EXPECT_EQ(backend.falves[0].dest, "gemini");

    // The hand-off is still unanswered at this point; Escape hides the picker without waiting for
    // it.
    QTest::keyClick(field(), Qt::Key_Escape);
    EXPECT_FALSE(controller->isVisible()) << "Escape hides";
}

TEST_F(PickerViews, ReturnWithNoMatchDoesNothing)
{
    showPanel(sampleProjects(), sixDestinations());
    QTest::keyClicks(field(), "nothing-like-this");
    // The keypad's Enter is a different Qt key from Return. With no matching row there is no
    // project to send, so there is neither a request nor a message, and with no outcome nothing
    // closes the picker.
    QTest::keyClick(field(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(backend.falves.isEmpty());
    EXPECT_FALSE(model()->resultMessage());
    EXPECT_TRUE(controller->isVisible());
}

TEST_F(PickerViews, HidesWhenItLosesTheKeyboard)
{
    showPanel(sampleProjects(), sixDestinations());
    QWidget other;
    other.resize(200, 200);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    QApplication::setActiveWindow(&other);
    // The loss of focus is handled through events, so the picker may still be visible right after
    // the other window was activated.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !controller->isVisible(); }));
}

TEST_F(PickerViews, ToggleKeepsTheSearchAndShowResets)
{
    showPanel(sampleProjects(), sixDestinations());
    QTest::keyClicks(field(), "proj");
    QTest::keyClick(field(), Qt::Key_Down);
    controller->toggle();
    EXPECT_FALSE(controller->isVisible());
    EXPECT_EQ(model()->searchText(), "proj") << "hiding keeps the search";
    // showPanel took its load out of the queue, and hiding asks for nothing new.
    EXPECT_EQ(backend.loads.size(), 0);

    controller->toggle();
    EXPECT_TRUE(controller->isVisible());
    EXPECT_EQ(model()->searchText(), "");
    EXPECT_EQ(field()->text(), "");
    // The Down key had moved it to 1; a new showing starts at the first row again.
    EXPECT_EQ(model()->selectedIndex(), 0);
    EXPECT_EQ(backend.loads.size(), 1) << "each showing loads";

    // show() while visible resets and reloads again.
    QTest::keyClicks(field(), "x");
    controller->show();
    EXPECT_TRUE(controller->isVisible());
    EXPECT_EQ(model()->searchText(), "");
    // The load of the showing before was not answered and is still queued, so the new one is the
    // second.
    EXPECT_EQ(backend.loads.size(), 2);
}

TEST_F(PickerViews, ClosesTwoSecondsAfterAnOutcome)
{
    showPanel(sampleProjects(), sixDestinations());
    QTest::keyClick(field(), Qt::Key_Return);
    ASSERT_EQ(backend.falves.size(), 1);
    // From the request to its outcome the status line shows that work is going on.
    EXPECT_TRUE(controller->contentView()->statusView()->showsSpinner());
    backend.falves.takeFirst().done(FalveResult{true, {}, QStringLiteral("Sent."), {}, {}});
    EXPECT_EQ(controller->contentView()->statusView()->shownText(), "Sent.");
    // One millisecond short of two seconds, then the last one: the close comes exactly on time,
    // not merely some time later.
    clock.advance(1999ms);
    EXPECT_TRUE(controller->isVisible());
    clock.advance(1ms);
    EXPECT_FALSE(controller->isVisible());
}

TEST_F(PickerViews, EmptyStatesAndStatusLine)
{
    // Nothing in this test loads or hands off, so the model can do without a backend.
    FalveViewModel model(nullptr, &clock, defaults.get());
    ContentView view(&model);
    // Shown for real, because the choice of hint and the gap measured below depend on the laid-out
    // widths.
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ProjectListView* list = view.projectList();
    StatusOrHintView* status = view.statusView();

    EXPECT_TRUE(list->showsEmptyState());
    EXPECT_EQ(list->emptyView()->text(), "No projects yet");
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(status->shownText(), StatusOrHintView::defaultFullHint) << "wide enough without chips";

    // The same view follows its model from no projects to twelve, and then to none that match. The
    // last two differ in what the empty list says.
    model.setProjects(sampleProjects());
    EXPECT_FALSE(list->showsEmptyState());
    EXPECT_EQ(list->listModel()->rowCount(), 12);
    model.setSearchText("no-such");
    EXPECT_TRUE(list->showsEmptyState());
    EXPECT_EQ(list->emptyView()->text(), "No matching projects");
    EXPECT_TRUE(view.destinationRow()->isVisible());

    // With six chips the full hint no longer fits.
    model.setDestinations(sixDestinations());
    // The new chips change the widths. Pending events are handled and the layout is brought up to
    // date, so the geometry read below is the final one.
    QApplication::processEvents();
    view.layout()->activate();
    EXPECT_EQ(status->shownText(), StatusOrHintView::defaultShortHint);
    // right() is the last pixel inside the row, hence the - 1: chips ending at pixel 99 and a
    // status line starting at 128 have 128 - 99 - 1 = 28 free pixels between them.
    const int gap = status->geometry().left() - view.destinationRow()->geometry().right() - 1;
    EXPECT_GE(gap, 28) << "8, at least 12, and 8 again between the chips and the status line";

    model.setSearchText(QString());
    EXPECT_EQ(list->listModel()->rowCount(), 12);
}

TEST_F(PickerViews, WithNoProjectsTheEmptyStateSaysWhenTheServerCannotBeReached)
{
    FalveViewModel model(&backend, &clock, defaults.get());
    ContentView view(&model);
    // The view is not shown in this test; its empty state has to follow the model all the same.
    ProjectListView* list = view.projectList();
    struct Case {
        QString error;
        QString shown;
    };
    // Three errors mean that no working connection came about: no answer, nothing to start the
    // server with, or no token. They share one text. An HTTP status means the server did answer,
    // so the list may not claim that it cannot be reached.
    const Case cases[] = {
        {VantleAPIError::serverUnreachable(QStringLiteral("Connection refused")).errorDescription(),
         QStringLiteral("Can't reach the VANTLE server")},
        {VantleAPIError::startScriptMissing(QStringLiteral("/home/u/Projects/vantle/start.py")).errorDescription(),
         QStringLiteral("Can't reach the VANTLE server")},
        {VantleAPIError::tokenMissing().errorDescription(), QStringLiteral("Can't reach the VANTLE server")},
        {VantleAPIError::http(500, {}).errorDescription(), QStringLiteral("Projects could not be loaded")},
    };
    for (const Case& c : cases) {
        // Loaded without a reset, so each error also has to replace the text of the case before.
        model.load();
        backend.loads.takeLast()(std::unexpected(c.error));
        EXPECT_TRUE(list->showsEmptyState());
        EXPECT_EQ(list->emptyView()->text(), c.shown) << c.error.toStdString();
    }
    // Shown again, an answer without projects is the plain empty state.
    model.reset();
    model.load();
    backend.loads.takeLast()(FalveTargetsResponse{});
    EXPECT_EQ(list->emptyView()->text(), QStringLiteral("No projects yet"));
}

TEST_F(PickerViews, AShowThatLoadsTheSameListsLeavesTheViewsAsTheyWere)
{
    // Every show loads the lists again. The same answer must not rebuild
    // the chips or reset the rows (each would lay the panel out again on
    // the next show); another answer must still reach them.
    FalveViewModel model(&backend, &clock, defaults.get());
    ContentView view(&model);
    const auto showWith = [&](const QList<FalveProject>& projects, const QList<FalveDestination>& destinations) {
        model.reset();
        model.load();
        backend.loads.takeLast()(FalveTargetsResponse{projects, destinations});
    };
    showWith(sampleProjects(), sixDestinations());
    // The addresses of the chip widgets. Comparing them later shows whether the same widgets are
    // still in use, which equal labels would not.
    const QList<DestinationChip*> chips = view.destinationRow()->chips();
    ASSERT_EQ(chips.size(), 6);
    // Attached after the first answer, whose own reset is not to be counted.
    QSignalSpy resets(view.projectList()->listModel(), &QAbstractItemModel::modelReset);

    showWith(sampleProjects(), sixDestinations());
    EXPECT_EQ(view.destinationRow()->chips(), chips);
    EXPECT_EQ(resets.count(), 0);

    QList<FalveProject> renamed = sampleProjects();
    // One changed field in one row is enough to count as another answer.
    renamed[0].name = QStringLiteral("renamed-on-the-server");
    QList<FalveDestination> fewer = sixDestinations().mid(0, 5);
    showWith(renamed, fewer);
    // The chips were built anew here, so the addresses kept above may no longer be valid and are
    // not used again.
    EXPECT_EQ(view.destinationRow()->chips().size(), 5);
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(view.projectList()->listModel()->index(0).data(ProjectListModel::DisplayNameRole).toString(),
              QStringLiteral("renamed-on-the-server"));
}

TEST_F(PickerViews, StatusLinePriorities)
{
    FalveViewModel model(&backend, &clock, defaults.get());
    StatusOrHintView status(&model);
    // A fixed size, since the widget stands alone without a layout to give it one.
    status.resize(600, 20);
    model.setProjects(sampleProjects());
    model.setDestinations(sixDestinations());
    model.load();
    // Long enough to need two lines in the tooltip, with markup at the end that has to come out as
    // plain characters.
    const QString longError = QStringLiteral("start.py not found at /tmp/a-rather-long-home/Projects/vantle/start.py; "
                                             "can't auto-start the server. <b>plain</b>");
    backend.loads.takeLast()(std::unexpected(longError));
    // shownText() is the whole text, whatever part of it fits into the width.
    EXPECT_EQ(status.shownText(), longError);
    EXPECT_TRUE(status.showsError());
    // The line is cut at its width; its tooltip holds the whole text, as text.
    auto toolTipText = [&] { return QTextDocumentFragment::fromHtml(status.toolTip()).toPlainText().simplified(); };
    EXPECT_EQ(toolTipText(), longError);
    // A line break in the rich text can come out as a newline or as the Unicode line separator, so
    // the text is split at either.
    const QStringList lines = QTextDocumentFragment::fromHtml(status.toolTip())
                                  .toPlainText()
                                  .split(QRegularExpression(QStringLiteral("[\n\u2028]")));
    EXPECT_EQ(lines.size(), 2);
    for (const QString& line : lines)
        EXPECT_LE(line.size(), 80) << line.toStdString();
    // Shown as a tooltip label wraps it (word wrap on), it keeps those two
    // lines rather than becoming a narrow column.
    QLabel tip;
    tip.setWordWrap(true);
    tip.setText(status.toolTip());
    // Two lines and the label's margins stay under three line heights; a narrow column would need
    // many more.
    EXPECT_LT(tip.sizeHint().height(), 3 * tip.fontMetrics().lineSpacing()) << tip.sizeHint().height();
    EXPECT_TRUE(status.toolTip().contains("&lt;b&gt;plain")) << status.toolTip().toStdString();
    model.performFalve();
    EXPECT_TRUE(status.showsSpinner());
    EXPECT_EQ(status.shownText(), StatusOrHintView::defaultFullHint) << "the hand-off clears the load error";
    EXPECT_EQ(status.toolTip(), QString()) << "the hint has no tooltip";
    // A hand-off that did not succeed is an outcome, not a load error: it is shown with the fixed
    // text but without the look of an error.
    backend.falves.takeFirst().done(FalveResult{false, {}, {}, {}, {}});
    EXPECT_FALSE(status.showsSpinner());
    EXPECT_FALSE(status.showsError());
    EXPECT_EQ(status.shownText(), "Something went wrong.");
    EXPECT_EQ(toolTipText(), "Something went wrong.");
}

TEST_F(PickerViews, ChipsTooltipsIconsAndClicks)
{
    FalveViewModel model(nullptr, &clock, defaults.get());
    model.setSelectedDestKey("claude");
    DestinationRow row(&model);
    // Beyond the six come the cases the tooltip has to tell apart: an available seventh chip, an
    // unavailable one with an empty reason, one with markup in label and reason, and one with no
    // reason and no label.
    QList<FalveDestination> list = sixDestinations();
    list << dest("mistral", "Mistral", true) << dest("Claude", "Claude Lab", false, QStringLiteral(""))
         << dest("x", "<b>Bold</b>", false, QStringLiteral("<b>needs</b> login")) << dest("y", "", false);
    model.setDestinations(list);
    const QList<DestinationChip*> chips = row.chips();
    ASSERT_EQ(chips.size(), 10);

    // The first six available chips name their shortcut by position, so the third says Ctrl+3
    // though the second is unavailable. From the seventh on there is no shortcut and the label is
    // used. An unavailable chip gives its reason, even an empty one, and the fixed word if it has
    // none.
    const QStringList tips = {"Ctrl+1", "ChatGPT.app not installed", "Ctrl+3", "Ctrl+4", "Ctrl+5", "Ctrl+6",
                              "Mistral", "", "<b>needs</b> login", "Unavailable"};
    for (int i = 0; i < chips.size(); ++i)
        EXPECT_EQ(chips[i]->toolTipText(), tips[i]) << i;
    // toolTipText() is the plain text. toolTip() is what Qt gets, and Qt would read the tags in it
    // as formatting.
    EXPECT_NE(chips[8]->toolTip(), "<b>needs</b> login") << "markup from the server is escaped";
    EXPECT_TRUE(chips[8]->toolTip().contains("&lt;b&gt;"));

    EXPECT_TRUE(PickerIcons::hasSymbol("claude"));
    // "Claude" and "claude" are two destinations in this list, and the first may not borrow the
    // picture of the second.
    EXPECT_FALSE(PickerIcons::hasSymbol("Claude")) << "keys compare exactly";
    EXPECT_FALSE(PickerIcons::hasSymbol("mistral"));

    EXPECT_TRUE(chips[0]->isSelected());
    EXPECT_FALSE(chips[1]->isEnabled());
    row.show();
    // A disabled widget gets no click, so the selection has to stay where it was.
    QTest::mouseClick(chips[1], Qt::LeftButton);
    EXPECT_EQ(model.selectedDestKey(), "claude") << "an unavailable chip takes no click";
    QTest::mouseClick(chips[3], Qt::LeftButton);
    EXPECT_EQ(model.selectedDestKey(), "kimi");
    EXPECT_TRUE(chips[3]->isSelected());
    EXPECT_FALSE(chips[0]->isSelected());
    EXPECT_FALSE(defaults->string("lastDestination")) << "a click does not remember";
}

TEST_F(PickerViews, RowClicksSelectAndDoubleClickHandsOff)
{
    showPanel(sampleProjects(), sixDestinations());
    QListView* list = controller->contentView()->projectList()->listView();
    // visualRect() is in the coordinates of the viewport, which is also the widget that takes the
    // clicks.
    const QRect third = list->visualRect(list->model()->index(2, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, third.center());
    EXPECT_EQ(model()->selectedIndex(), 2);
    EXPECT_TRUE(backend.falves.isEmpty());
    const QRect fourth = list->visualRect(list->model()->index(3, 0));
    // A real double click: a click, then the second press as a double click.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, fourth.center(), 400);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, fourth.center());
    EXPECT_EQ(model()->selectedIndex(), 3);
    // Exactly one request: the single clicks before it selected rows and sent nothing.
    ASSERT_EQ(backend.falves.size(), 1);
    EXPECT_EQ(backend.falves[0].projectId, "p4");
    EXPECT_EQ(QApplication::focusWidget(), field()) << "the list never takes the keyboard";
}

TEST_F(PickerViews, SelectionScrollsIntoView)
{
    showPanel(sampleProjects(), sixDestinations());
    QListView* list = controller->contentView()->projectList()->listView();
    // Eleven steps from row 0 reach row 11, the last of twelve.
    for (int i = 0; i < 11; ++i)
        QTest::keyClick(field(), Qt::Key_Down);
    EXPECT_EQ(model()->selectedIndex(), 11);
    // Measured anew at each try, since the row's place in the viewport changes as the list
    // scrolls.
    const auto lastRowShown = [&] {
        const QRect last = list->visualRect(list->model()->index(11, 0));
        return last.top() >= 0 && last.bottom() <= list->viewport()->rect().bottom();
    };
    EXPECT_TRUE(QTest::qWaitFor(lastRowShown, 2000)) << "the last row is scrolled into view";
    QTest::keyClick(field(), Qt::Key_Up);
    QTest::keyClick(field(), Qt::Key_Up);
    // Set in the model and not by a key, so the list has to follow the index whoever changes it.
    model()->setSelectedIndex(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return list->verticalScrollBar()->value() == 0; }, 2000))
        << "and back to the top";
}

TEST_F(PickerViews, PreviewFormRendersWithoutAWindow)
{
    // Set before the view is built, so that it comes up in its preview form; TearDown turns it off
    // again.
    AppRenderMode::setPreviewRender(true);
    FalveViewModel model(nullptr, &clock, defaults.get());
    QList<FalveProject> projects = sampleProjects();
    // Two minutes before the test's own clock, so the row does not depend on the date of the run.
    projects[0].saved_at = clock.now().addSecs(-120).toString(Qt::ISODate);
    projects[2].name = QStringLiteral("a-very-long-project-name-to-test-row-truncation-and-more-and-more-and-more");
    model.setProjects(projects);
    model.setDestinations(sixDestinations());
    model.setSelectedIndex(1);
    // Selects the third chip, whose fill is checked in the image below.
    model.setSelectedDestKey("gemini");
    ContentView view(&model);
    EXPECT_EQ(view.searchField(), nullptr) << "plain text in place of the field";
    auto* text = view.findChild<SearchPreviewText*>();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->shownText(), searchPlaceholder);
    // The plain text has to follow the model like the real field does, and go back to the
    // placeholder when the search is empty.
    model.setSearchText("proj");
    EXPECT_EQ(text->shownText(), "proj");
    model.setSearchText(QString());
    EXPECT_EQ(view.projectList()->listView()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    // grab() draws the view without showing it. That the image is as large as the panel also means
    // one pixel per unit, so the positions below need no scaling.
    const QImage image = view.grab().toImage();
    EXPECT_EQ(image.size(), panelSize);
    // The solid background is painted: the corner is the window colour.
    EXPECT_EQ(image.pixelColor(2, 2).rgb(), PickerStyle::background(view.palette()).rgb());
    // The selected chip is filled with the accent.
    DestinationChip* gemini = view.destinationRow()->chips()[2];
    // Three pixels in from the left edge at half height, away from the corners. mapTo() is needed
    // because the chip's coordinates start at the chip.
    const QPoint inChip = gemini->mapTo(&view, QPoint(3, gemini->height() / 2));
    EXPECT_EQ(image.pixelColor(inChip).rgb(), PickerStyle::accent().rgb());
    const QString out = QStringLiteral(VANTLE_BINARY_DIR) + QStringLiteral("/picker-content-preview.png");
    view.grab().save(out);
}

TEST_F(PickerViews, ColoursFollowTheDesktopWhileRunning)
{
    showPanel(sampleProjects(), sixDestinations());
    QListView* list = controller->contentView()->projectList()->listView();
    // Kept to be put back further down; the application palette is shared by all tests in the
    // process.
    const QPalette original = QApplication::palette();
    QPalette dark = original;
    // All three groups are set, so the result does not depend on whether the panel happens to be
    // active when it is drawn.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        dark.setColor(group, QPalette::Window, QColor(0x1e, 0x1e, 0x20));
        dark.setColor(group, QPalette::WindowText, QColor(0xf2, 0xf2, 0xf4));
        dark.setColor(group, QPalette::Base, QColor(0x2a, 0x2a, 0x2d));
        dark.setColor(group, QPalette::Text, QColor(0xf2, 0xf2, 0xf4));
    }
    // The desktop switches to dark colours while the picker exists.
    QApplication::setPalette(dark);
    QApplication::processEvents();
    const QColor light(0xf2, 0xf2, 0xf4);
    EXPECT_EQ(list->palette().color(QPalette::WindowText), light) << "the rows' text follows";
    // The expected colour is worked out from the field's present palette, so a placeholder colour
    // computed once for the light desktop would not match.
    EXPECT_EQ(field()->palette().color(QPalette::PlaceholderText), PickerStyle::secondary(field()->palette()))
        << "so does the placeholder";
    EXPECT_EQ(field()->palette().color(QPalette::Text), light) << "and the typed text";

    // The third row (not selected) is drawn with light text on the dark panel.
    const QImage shot = controller->panel()->grab().toImage();
    // From the viewport's coordinates to those of the panel, which is what was grabbed.
    const QRect row = list->visualRect(list->model()->index(2, 0))
                          .translated(list->viewport()->mapTo(controller->panel(), QPoint()));
    // Each pixel above the threshold adds 1. The panel colour is far below 0.7 and the text far
    // above it, so what is counted is text. Positions are multiplied by the pixel ratio, as the
    // image may have more pixels than the widget has units.
    int lightPixels = 0;
    for (int y = row.top(); y <= row.bottom(); ++y)
        for (int x = row.left(); x < row.left() + 200; ++x)
            lightPixels += shot.pixelColor(x * shot.devicePixelRatio(), y * shot.devicePixelRatio()).lightnessF() > 0.7;
    EXPECT_GT(lightPixels, 20) << "row text readable on the dark background";

    // A palette given to the panel alone reaches the rows as well.
    QApplication::setPalette(original);
    controller->panel()->setPalette(dark);
    // The application is back to its original colours, so light text can now come from the panel's
    // own palette alone.
    QApplication::processEvents();
    EXPECT_EQ(list->palette().color(QPalette::WindowText), light);
}

TEST_F(PickerViews, AnUnavailableChipIsDimmedOnlyByItsOpacity)
{
    FalveViewModel model(nullptr, &clock, defaults.get());
    // Matches neither chip, so none is selected and no accent fill enters the measurement.
    model.setSelectedDestKey("none");
    DestinationRow row(&model);
    // A theme whose disabled text is the background colour: a chip drawn in
    // disabled colours would show no label at all.
    QPalette pal;
    pal.setColor(QPalette::Window, QColor(40, 40, 40));
    pal.setColor(QPalette::WindowText, Qt::white);
    pal.setColor(QPalette::Disabled, QPalette::WindowText, QColor(40, 40, 40));
    row.setPalette(pal);
    row.setAutoFillBackground(true);
    // Both chips have the same label, so a difference in brightness comes from availability and
    // not from the letters.
    model.setDestinations({dest("mistral", "Mistral", true), dest("other", "Mistral", false, QStringLiteral("No"))});
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    const QImage shot = row.grab().toImage();
    // The lightest pixel within a chip, which is a measure of how strongly its label is drawn. The
    // chip's area is first mapped into the row's image.
    const auto brightest = [&](DestinationChip* chip) {
        double most = 0;
        const QRect area(chip->mapTo(&row, QPoint()), chip->size());
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                most = std::max<double>(
                    most, shot.pixelColor(x * shot.devicePixelRatio(), y * shot.devicePixelRatio()).lightnessF());
        return most;
    };
    const double enabled = brightest(row.chips()[0]);
    // The background is 40 / 255, about 0.16. White at 0.4 over it gives 0.4 + 0.6 * 0.16, about
    // 0.49, between the two limits. A label in the disabled colour would stay near 0.16, and an
    // undimmed one near 1.
    const double dimmed = brightest(row.chips()[1]);
    EXPECT_GT(enabled, 0.9);
    // White at 0.4 over the dark fill: clearly lighter than the background.
    EXPECT_GT(dimmed, 0.4);
    EXPECT_LT(dimmed, 0.75);
}

TEST_F(PickerViews, ARowIsCutAgainForAnotherWidthOrAnotherName)
{
    // The delegate keeps the widths and cut texts of its rows between
    // paints; a row painted at another width, or under another name, must
    // look as a delegate that never painted it draws it.
    FalveViewModel model(nullptr, &clock, defaults.get());
    const auto project = [](const QString& name) {
        return FalveProject{"p1", name, "/srv/work/clients/northwind/quarterly-reports/archive-2024", 1, std::nullopt};
    };
    model.setProjects({project("a-project-name-long-enough-to-be-cut-in-a-narrow-row")});
    ProjectListModel rows(&model);
    // Paints one row directly through the delegate. The image starts out white and the option
    // carries just the rectangle, so two results can differ through the delegate's own state
    // alone.
    const auto render = [&](const ProjectRowDelegate& delegate, int width) {
        QImage image(width, ProjectRowDelegate::rowHeight + ProjectRowDelegate::rowSpacing,
                     QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter p(&image);
        QStyleOptionViewItem option;
        option.rect = image.rect();
        delegate.paint(&p, option, rows.index(0));
        return image;
    };
    ProjectRowDelegate kept;
    // Goes narrower twice and then back to 640: a text still cut for 180 would show there. The
    // other delegate is new in each round and has nothing kept.
    for (const int width : {640, 260, 180, 640}) {
        const ProjectRowDelegate fresh;
        EXPECT_EQ(render(kept, width), render(fresh, width)) << "at " << width;
    }
    // Same id and path, another name: anything kept by id alone would still draw the old name.
    model.setProjects({project("another-name-long-enough-to-be-cut-in-a-narrow-row")});
    rows.refresh();
    const ProjectRowDelegate fresh;
    EXPECT_EQ(render(kept, 260), render(fresh, 260)) << "after a rename";
}

TEST(PickerPanelBackground, PaintsWhatTheShapePaintedWholeWouldAtEverySizeAndColour)
{
    // The panel keeps only its corners and edges as images and fills the
    // rest: the result must be the rounded shape painted whole, pixel for
    // pixel, also after the size or the colours changed. (Run with
    // QT_SCALE_FACTOR for other pixel ratios.)
    FalvePanel panel;
    // Reads palette, size and pixel ratio at each call, so the same function gives the reference
    // for every later change.
    const auto expected = [&panel] {
        QColor fill = PickerStyle::background(panel.palette());
        fill.setAlphaF(0.97f);
        QColor edge = PickerStyle::primary(panel.palette());
        edge.setAlphaF(0.12f);
        const qreal ratio = panel.devicePixelRatioF();
        // The image is sized in device pixels and then told its ratio, so paintBackground can draw
        // in the panel's own units, as it does on the screen.
        QImage whole((QSizeF(panel.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        whole.setDevicePixelRatio(ratio);
        whole.fill(Qt::transparent);
        QPainter p(&whole);
        FalvePanel::paintBackground(p, panel.size(), fill, edge);
        return whole;
    };
    // Brought to the format and ratio of the reference, because images of different formats do not
    // compare equal.
    const auto painted = [&panel] {
        QImage image = panel.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(panel.devicePixelRatioF());
        return image;
    };
    EXPECT_EQ(painted(), expected());
    // The panel has painted once by now, so corners and edges kept in the old colours would show
    // up in the next comparison.
    QPalette dark = panel.palette();
    dark.setColor(QPalette::Window, QColor(30, 30, 34));
    dark.setColor(QPalette::WindowText, QColor(240, 240, 240));
    panel.setPalette(dark);
    EXPECT_EQ(painted(), expected()) << "other colours";
    // One size is much smaller than the panel's usual 680 by 460 and the other is one more each
    // way, so both sides are odd. Kept pieces have to fit both.
    for (const QSize size : {QSize(300, 45), QSize(681, 461)}) {
        panel.setFixedSize(size);
        EXPECT_EQ(painted(), expected()) << size.width() << "x" << size.height();
    }
}
