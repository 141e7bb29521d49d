// Every control of VANTLE Falve's windows, as a screen reader meets it: the
// accessibility tree of the Activity window (each section, a job's detail,
// the decisions list and an open request with its note field), the
// Connections window and the decision panel is walked, and no visible
// control, list or scroll bar may be nameless or named by an identifier
// (identifiers are object names, for UI automation). The section buttons say
// their counts in words and which one is shown.
#include "VantleFalve/activity/ActivityController.h"
#include "VantleFalve/activity/ActivityParts.h"
#include "VantleFalve/activity/ActivityView.h"
#include "VantleFalve/activity/ActivityViewModel.h"
#include "VantleFalve/activity/ConnectionsController.h"
#include "VantleFalve/decisions/DecisionPanelController.h"
#include "VantleFalve/decisions/DecisionView.h"
#include "VantleFalve/decisions/DecisionViewModel.h"
#include "platform/Clock.h"
#include "platform/StatusItem.h"
#include "activity_fixtures.h"
#include "support/AccessibleNames.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QLineEdit>
#include <QAccessible>
#include <QAccessibleInterface>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QWidget>
#include <gtest/gtest.h>

using namespace vantle;
using namespace activityfixtures;

namespace {

// Decides which nodes of the tree need a proper name. Roles not listed, such as plain text or
// grouping nodes, are passed over. A new kind of control with another role has to be added here,
// or its name goes unchecked.
bool isControl(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::PageTab:
    case QAccessible::Link:
    case QAccessible::Slider:
    case QAccessible::SpinBox:
    case QAccessible::ListItem:
    case QAccessible::List:
    case QAccessible::ScrollBar:
        return true;
    default:
        return false;
    }
}

// "activity-connections", "claude_connect_button", "inline.decisions.row".
bool looksLikeIdentifier(const QString& name)
{
    // At least two runs of lowercase letters or digits joined by "-", "_" or ".".
    // "claude_connect_button" matches; "Cancel" and "Working, 2 items" do not, because of the
    // capital letter, the comma and the spaces. A single word such as "cancel" does not match
    // either, as it has no separator.
    static const QRegularExpression identifier(QStringLiteral("^[a-z0-9]+([-_.][a-z0-9]+)+$"));
    return identifier.match(name).hasMatch();
}

// Walks the window in its present state, so callers must bring up the section, detail or field
// they mean before calling. A failed ASSERT ends only this helper; the calling test goes on with
// its next step.
void expectNamed(QWidget* window, const char* where)
{
    SCOPED_TRACE(where);
    ASSERT_TRUE(window);
    // A name must have text, must not have the form of an identifier and must differ from the
    // control's own object name. The last rule catches one-word object names, which the pattern
    // lets through.
    const vantle::test::NameRules rules{isControl, [](const QString& name, const QString& objectName) {
                                            return !name.isEmpty() && !looksLikeIdentifier(name)
                                                && (objectName.isEmpty() || name != objectName);
                                        }};
    const vantle::test::ControlNames found = vantle::test::controlNames(window, rules);
    // A walk that finds nothing would also find no bad names, so an empty result has to fail on
    // its own.
    EXPECT_GT(found.controls, 0) << "no controls found: the walk saw nothing";
    EXPECT_TRUE(found.bad.isEmpty()) << found.bad.join(QStringLiteral("\n")).toStdString();
}

// Answers each fetch inside the call itself, so the windows have their data without waiting for
// the event loop. A job's output always fails with "none".
class HeldBackend final : public ActivityBackend {
public:
    // What every activity fetch returns; it has to be filled before the controller starts.
    ActivityResponse next;
    void fetchProjects(Completion<QList<FalveProject>> done) override
    {
        done(QList<FalveProject>{FalveProject{"p1", "Project one", "/p1", {}, {}}});
    }
    void fetchActivity(Completion<ActivityResponse> done) override { done(next); }
    void fetchOutput(const QString&, Completion<ActivityOutputPreview> done) override
    {
        done(std::unexpected(QStringLiteral("none")));
    }
};

// Gives the same "unavailable" answer to every provider and operation, at once. By the row rules,
// that state puts a connect-type button in each row, so the walk has buttons to check.
class SilentConnections final : public ConnectionsBackend {
public:
    void call(ConnectionProvider, ConnectionOperation, std::function<void(ConnectionCallResult)> done) override
    {
        done(ConnectionStatus{QStringLiteral("unavailable"), QStringLiteral("Connect to install the client.")});
    }
};

// Builds a pending request dated ten minutes before `now`. The id is part of the title, so that
// two requests never show the same text.
ApprovalCard request(const QString& id, const QDateTime& now)
{
    ApprovalCard card;
    card.id = id;
    card.title = QStringLiteral("Publish the release notes ") + id;
    card.lane = QStringLiteral("ops");
    card.projectId = QStringLiteral("p1");
    card.updatedAt = stamp(now.addSecs(-600));
    card.createdAt = card.updatedAt;
    card.presentation = ApprovalPresentation{{QStringLiteral("Drafted the notes")},
                                             {QStringLiteral("Publish the notes")}, {}, false, {}};
    return card;
}

} // namespace

// Brings each window into one state after another and walks it each time, since only what is
// visible at that moment is checked. The activity window comes first, then Connections, then the
// decision panel.
TEST(FalveAccessibility, EveryControlOfEveryWindowIsNamedByWhatItShows)
{
    ManualClock clock;
    HeldBackend backend;
    backend.next = report(clock.now(), 1,
                          {job("j1", "running", "Working"), job("j2", "failed", "Failed"),
                           decisionJob("j3", "t1"), accessJob("j4")});
    const QList<ApprovalCard> approvals{request("t1", clock.now()), request("t2", clock.now())};
    ActivityController::Options options;
    // The controller gets pointers to the backend and clock, and the fetch below captures the
    // approvals by reference. All are declared before the controller and so outlive it.
    options.backend = &backend;
    options.clock = &clock;
    options.isAppActive = [] { return true; };
    InlineDecisionsModel::Operations ops;
    ops.fetch = [&](InlineDecisionsModel::Completion<QList<ApprovalCard>> done) { done(approvals); };
    options.decisionOperations = ops;
    ActivityController activity(options);
    ScriptedStatusItem statusItem;
    activity.start(statusItem);
    activity.showWindow(false);

    for (const ActivitySection section :
         {ActivitySection::needsYou, ActivitySection::working, ActivitySection::finished}) {
        activity.model().setSection(section);
        expectNamed(activity.window(), qPrintable(QStringLiteral("section ") + rawValue(section)));
        // The sections say their counts in words, and which one is shown.
        QStringList spoken;
        for (QAbstractButton* button : activity.windowView()->findChildren<QAbstractButton*>()) {
            QAccessibleInterface* node = QAccessible::queryAccessibleInterface(button);
            // Two spaces in the visible text mark out the section buttons; other buttons are
            // skipped here. The exact list compared below fails if this picks up one too many or
            // too few.
            if (!node || !button->text().contains(QStringLiteral("  ")))
                continue;
            spoken << node->text(QAccessible::Name);
            // Checked must be true for the button of the shown section and false for the other
            // two, so a state stuck on one button fails in another round of the loop.
            EXPECT_EQ(bool(node->state().checked), button->text().startsWith(rawValue(section)))
                << button->text().toStdString() << " with " << rawValue(section).toStdString() << " shown";
            // Without this flag a screen reader has no reason to announce a checked state at all.
            EXPECT_TRUE(node->state().checkable) << button->text().toStdString();
        }
        // The counts stay the same in all three rounds: choosing a section must change which
        // button is checked, not what the buttons say.
        EXPECT_EQ(spoken, (QStringList{"Needs you, 3 items", "Working, 2 items", "Finished, 0 items"}));
    }
    // The count of one is tested directly because no section above has a single item, and the word
    // must then be singular.
    EXPECT_EQ(activityparts::SectionButton::spokenName(ActivitySection::working, 1), "Working, 1 item");
    activity.model().setSection(ActivitySection::working);
    activity.model().setSelectedItemID(QStringLiteral("j2"));
    expectNamed(activity.window(), "a job's detail");
    activity.model().setSelectedItemID(std::nullopt);
    activity.showDecisions(QStringLiteral("t1"));
    expectNamed(activity.window(), "an open request");
    // Sending it back shows the note field, named by its caption's words.
    auto* card = activity.windowView()->findChild<DecisionView*>();
    ASSERT_TRUE(card);
    // Goes through the real button, so the path from click to visible note field is covered too.
    card->sendBackButton()->click();
    ASSERT_TRUE(card->noteField() && card->noteField()->isVisible());
    // With text in the field, its name must still be the caption; what was typed is the field's
    // value and must not replace the name.
    card->noteField()->setText(QStringLiteral("Shorter"));
    expectNamed(activity.window(), "an open request with its note field");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(card->noteField())->text(QAccessible::Name),
              QStringLiteral("What should change?"));
    card->noteField()->clear();
    activity.decisions().decision().setNote(QString());
    activity.stop();

    SilentConnections connectionsBackend;
    ConnectionsController::Options connectionOptions;
    connectionOptions.backend = &connectionsBackend;
    connectionOptions.clock = &clock;
    ConnectionsController connections(connectionOptions);
    connections.show();
    expectNamed(connections.window(), "Connections");

    DecisionPanelController::Operations panelOps;
    panelOps.fetch = [&](InlineDecisionsModel::Completion<QList<ApprovalCard>> done) { done(approvals); };
    // No approvals page and an opener that does nothing keep the test from starting a browser.
    panelOps.approvalsPage = [](const std::optional<QString>&) { return std::optional<QUrl>(); };
    panelOps.openUrl = [](const QUrl&) {};
    DecisionPanelController panel(panelOps, &clock);
    panel.show(QStringLiteral("t1"));
    expectNamed(panel.panel(), "decision panel");
    // Set on the model here rather than by a click; the panel must follow the model and name the
    // controls it then shows.
    panel.model().setSendingBack(true);
    expectNamed(panel.panel(), "decision panel sending back");
}
