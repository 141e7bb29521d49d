// The agent inbox page on the offscreen platform, over the stand-in inbox
// script (a real child process with its own store), a fixture agent runner,
// a fake workspace and the in-memory element tree: staging and the expiry
// field, the runner, the request picker, revoking, the settings snippet,
// and a reply carried back into the field it was staged from.
#include "palette/pages/InboxPage.h"
#include "palette/pages/ModelsPage.h"
#include "palette/app/AppDelegate.h"
#include "palette/app/BrindelWindow.h"
#include "palette/trip/ContextTrip.h"
#include "palette/policy/Policy.h"
#include "platform/Clock.h"
#include "platform/testing/FakeWorkspace.h"
#include "platform/testing/MemoryAccessibility.h"
#include "platform/StatusItem.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace vantle;
using namespace vantle::palette;
using NodeId = MemoryAccessibility::NodeId;

// GoogleTest finds PrintTo by argument-dependent lookup, so the overload has to sit in the
// namespace QString belongs to. The macros open that namespace when Qt was built with one and
// expand to nothing otherwise.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// Used in three ways: as the target of the bundle's runtime link, as the interpreter the inbox
// script runs under, and by reply() for the client side.
const QString python = QStringLiteral("/usr/bin/python3");

// Logs "client id" per run; prints what the file "says" holds, after
// sleeping as many seconds as "sleep" holds.
const QByteArray agentRunner = R"(import os, sys, time
here = os.path.dirname(os.path.abspath(__file__))
def read(name, default):
    try:
        with open(os.path.join(here, name)) as f:
            return f.read()
    except OSError:
        return default
time.sleep(float(read("sleep", "0")))
with open(os.path.join(here, "agent.log"), "a") as log:
    log.write(" ".join(sys.argv[1:]) + "\n")
sys.stdout.write(read("says", "  Runner picked up " + sys.argv[2] + "\n"))
)";

// Each test gets a fresh directory, store, element tree and delegate. The helpers drive the page
// through its named child widgets and wait on its signals, so a test reads the model or status
// only after the child process has answered.
class AgentInboxPage : public ::testing::Test {
protected:
    // A failed ASSERT here skips the test body, but TearDown still runs, so it must cope with a
    // delegate that was never made.
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        // Set before the delegate is built. Child processes inherit the environment, so the page's
        // script and the one reply() starts are given the same store directory.
        qputenv("XDG_CONFIG_HOME", root.filePath("config").toUtf8());
        qputenv("VANTLE_INBOX_DIR", root.filePath("store").toUtf8());
        ASSERT_TRUE(QDir().mkpath(resources() + "/python/bin"));
        // A link, not a copy: tests that take the runtime away call QFile::remove, which deletes
        // the link and leaves the system's interpreter alone.
        ASSERT_TRUE(QFile::link(python, resources() + "/python/bin/python3.12"));
        // The environment that starts the tests has to supply this variable; without it setup
        // stops here rather than copying from a wrong path.
        const QString source = QString::fromUtf8(qgetenv("VANTLE_SOURCE_DIR"));
        ASSERT_FALSE(source.isEmpty());
        // Tests rename and overwrite this script, so they work on a copy in the temporary
        // directory.
        ASSERT_TRUE(QFile::copy(source + "/stand-ins/vantle_inbox.py", resources() + "/vantle_inbox.py"));
        write("brindel_agents.py", agentRunner);

        AppDelegate::Parts parts;
        parts.bundlePath = root.filePath("Brindel.app");
        parts.resourceDirectory = resources();
        parts.companionBundle = root.filePath("none");
        parts.makeStatusItem = [] { return std::make_unique<ScriptedStatusItem>(); };
        parts.accessibility = &ax;
        // The inbox script and the agent runner have separate runtime lists. This one names the
        // system interpreter directly, so staging still works after a test removes the bundle's
        // link, and only the runner fails to start.
        parts.inboxRuntimes = {python};
        // Far longer than a test lasts, so listings come when a test asks for one or when an
        // action brings one about, not at some moment in between.
        parts.inboxInterval = std::chrono::hours(1);
        delegate = std::make_unique<AppDelegate>(parts);
        delegate->setWorkspace(&ws);
        delegate->buildWindow();
        // The bundle's runtime only, so that removing it leaves none.
        delegate->inbox().agentRuntimes = {resources() + "/python/bin/python3.12"};

        // Notes, with "beta" selected in its one text area.
        app = AxApplication{100, QStringLiteral("Notes"), QStringLiteral("org.example.Notes"), {}};
        const NodeId appNode = ax.addApplication(app);
        window = ax.addChild(appNode, MemoryAccessibility::ofRole(AxRole::window));
        // The range is a start and a length: "alpha " takes six characters, so {6, 4} covers
        // positions 6 to 9, which is "beta".
        field = ax.addChild(window, MemoryAccessibility::textArea(QStringLiteral("alpha beta gamma"), AxTextRange{6, 4}));
        // No selected range here. This field serves as the newer capture that a waiting reply must
        // not override.
        other = ax.addChild(window, MemoryAccessibility::textArea(QStringLiteral("second field")));
    }
    void TearDown() override
    {
        // Ends the page while the environment it was started with is still set. A test may have
        // reset the delegate already; a second reset does nothing.
        delegate.reset();
        qunsetenv("VANTLE_INBOX_DIR");
        qunsetenv("XDG_CONFIG_HOME");
    }

    QString resources() const { return root.filePath("resources"); }
    // Replaces the whole file. The data is flushed when the QFile goes out of scope, so a child
    // process started after this returns reads the complete content. A failed ASSERT leaves only
    // this helper, not the calling test, though the test is still marked as failed.
    void write(const QString& name, const QByteArray& data)
    {
        QFile file(resources() + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(data);
    }
    // One entry per finished sleep, as "client id", in the order the runners wrote them. A missing
    // log gives an empty list, which means that no runner has come that far yet. Skipping empty
    // parts drops the piece after the last newline.
    QStringList agentRuns()
    {
        QFile log(resources() + "/agent.log");
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    // The application and window are the fixture's own; only the field, range and selection vary.
    // The anchor is handed a pointer to ax, which therefore has to outlive the sessions that hold
    // anchors.
    FieldAnchor anchorAt(NodeId node, std::optional<AxTextRange> range, std::optional<QString> selection)
    {
        return FieldAnchor(&ax, app, ax.element(node), ax.element(window), range, selection);
    }
    // A staging that reaches the script; its listing has arrived afterwards.
    bool stage(int clientIndex, const QString& text, bool reply = true)
    {
        delegate->inbox().findChild<QComboBox*>("client")->setCurrentIndex(clientIndex);
        delegate->inbox().findChild<QCheckBox*>("allowReply")->setChecked(reply);
        delegate->inbox().updateStage();
        delegate->inbox().findChild<QPlainTextEdit*>("inboxDraft")->setPlainText(text);
        // The spy exists before the call, and wait() returns only for a signal that arrives while
        // it waits. An action refused on the spot would therefore time out here, which is why
        // tests of such refusals call stageInbox() directly.
        QSignalSpy done(&delegate->inbox(), &InboxPage::inboxActionFinished);
        delegate->inbox().stageInbox();
        // The finished signal alone is not enough, since the listing that follows may still be
        // running. A started agent runner is not waited for; tests watch agentFinished for that.
        return done.wait(15000) && idle();
    }
    // For actions that end with inboxActionFinished after a child process has run. True means that
    // the action ended and the page is idle again, not that it succeeded: callers read status()
    // for the outcome.
    bool act(void (InboxPage::*action)())
    {
        QSignalSpy done(&delegate->inbox(), &InboxPage::inboxActionFinished);
        (delegate->inbox().*action)();
        return done.wait(15000) && idle();
    }
    // True as soon as a listing has ended, whether it worked or failed. Tests that break the
    // script rely on this and then check what the page kept.
    bool refresh()
    {
        QSignalSpy refreshed(&delegate->inbox(), &InboxPage::inboxRefreshed);
        delegate->inbox().refreshInbox();
        return refreshed.wait(15000);
    }
    // Both conditions matter: an action can be over while its listing still runs, and a listing
    // can end while another action is under way. The event loop turns during the wait, so the
    // child processes' signals are delivered.
    bool idle()
    {
        return QTest::qWaitFor(
            [&] { return !delegate->inbox().inboxRefreshRunning() && delegate->inbox().inboxActionsRunning() == 0; }, 15000);
    }
    // An empty string stands for no selection, so comparing it with a real id fails instead of
    // dereferencing an empty optional.
    QString selectedId() const
    {
        const auto selected = delegate->inbox().selectedRecord();
        return selected ? selected->id : QString();
    }
    // The stand-in's client side: answer a request.
    void reply(const QString& id, const QString& text)
    {
        // A separate process, so the page knows nothing of the reply until its next listing. Tests
        // call refresh() afterwards for that reason.
        QProcess process;
        process.start(python, {resources() + "/vantle_inbox.py", "reply", id});
        ASSERT_TRUE(process.waitForStarted());
        process.write(text.toUtf8());
        // Ends the script's input. A script that reads its standard input to the end would
        // otherwise keep waiting until the ten seconds below ran out.
        process.closeWriteChannel();
        ASSERT_TRUE(process.waitForFinished(10000));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardOutput().toStdString();
    }
    QString status() const { return delegate->inbox().findChild<QLabel*>("inboxStatus")->text(); }
    // The inbox answers a staging, a revoke or a settings request slowly.
    void slowActions()
    {
        // The real script moves aside and a wrapper takes its name. Call this once, before the
        // actions it should slow: a second rename would fail because the target already exists.
        ASSERT_TRUE(QFile::rename(resources() + "/vantle_inbox.py", resources() + "/stand_in_inbox.py"));
        // Only the three named commands sleep; listings and replies pass straight through. Running
        // the original as "__main__" makes it act as if started directly, with argv[0] pointing at
        // its new name. The slice argv[1:2] is simply empty when no command is given.
        write("vantle_inbox.py", R"(import os, runpy, sys, time
if sys.argv[1:2] in (["stage"], ["revoke"], ["config"]):
    time.sleep(0.6)
sys.argv[0] = os.path.join(os.path.dirname(os.path.abspath(__file__)), "stand_in_inbox.py")
runpy.run_path(sys.argv[0], run_name="__main__")
)");
    }
    // One request for Cursor with its reply, selected, on the page shown in
    // the active window; its id.
    QString answeredRequestShown()
    {
        // EXPECT is used throughout this helper because GoogleTest's ASSERT macros need a function
        // that returns void. After a failure it therefore carries on to the end.
        EXPECT_TRUE(stage(6, QStringLiteral("Summarise the notes.")));
        const QString id = selectedId();
        reply(id, QStringLiteral("Summary done."));
        EXPECT_TRUE(refresh());
        delegate->openPage(AppDelegate::inboxTag);
        delegate->presentWindow();
        delegate->window->activateWindow();
        // Keyboard focus is only reported for the active window, and the double-click test checks
        // which widget holds it.
        EXPECT_TRUE(QTest::qWaitForWindowActive(delegate->window));
        EXPECT_TRUE(delegate->inbox().findChild<QPlainTextEdit*>("inboxResult")->toPlainText().startsWith(
            QStringLiteral("MATCHED LOCAL CLIENT REPLY")));
        return id;
    }
    // Looks a button up by its present accessible name, or gives nullptr. The stage button's name
    // depends on the client and the reply switch, so set those before asking for it by title.
    CommandButton* pageButton(const QString& title) const
    {
        for (CommandButton* b : delegate->inbox().findChildren<CommandButton*>()) {
            if (b->accessibleName() == title)
                return b;
        }
        return nullptr;
    }
    // Ids in the model's order, so comparing two of these lists checks the order as well as the
    // content.
    QStringList listed() const
    {
        QStringList ids;
        for (const InboxRecord& record : delegate->inbox().model().records())
            ids << record.id;
        return ids;
    }

    // Builds only a URL and does not look for the file: "Hermes" becomes
    // /usr/share/applications/hermes.desktop. Tests choose a destination by passing this URL to
    // setChosenURL.
    static AppTarget application(const QString& name)
    {
        return AppTarget{name, AppTarget::Kind::installed,
                         QUrl::fromLocalFile(QStringLiteral("/usr/share/applications/%1.desktop").arg(name.toLower())),
                         {}, {}};
    }
    const AppTarget hermes = application(QStringLiteral("Hermes"));
    const AppTarget editor = application(QStringLiteral("Editor"));
    const AppTarget cursor = application(QStringLiteral("Cursor"));

    // Members are destroyed in reverse order, so the delegate goes before the workspace and
    // element tree it points to, and the directory is removed last.
    QTemporaryDir root;
    MemoryAccessibility ax{Clock::system()};
    FakeWorkspace ws;
    std::unique_ptr<AppDelegate> delegate;
    AxApplication app;
    NodeId window = -1;
    NodeId field = -1;
    NodeId other = -1;
};

} // namespace

TEST(InboxExpiry, WholeMinutesFromOneToSixty)
{
    // A plus sign and leading zeros are accepted, so "+5" gives 5 and "0015" gives 15. Spaces,
    // units, fractions and a minus sign are refused, even in "-0". "99999999999" does not fit a
    // 32-bit int and must be refused, not wrapped into the range. The last two rows are "15" in
    // Arabic-Indic and in full-width digits: only ASCII digits count.
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"15", 15},  {"+5", 5},           {"1", 1},          {"60", 60},         {"0015", 15},
        {"0", {}},   {"61", {}},          {"-5", {}},        {"-0", {}},         {"", {}},
        {" 15", {}}, {"15 ", {}},         {"15m", {}},       {"1.5", {}},        {"+", {}},
        {"+-5", {}}, {"99999999999", {}}, {"\u0661\u0665", {}}, {"\uff11\uff15", {}},
    };
    for (const auto& [text, minutes] : cases)
        EXPECT_EQ(InboxPage::expiryMinutes(QString::fromUtf8(text)), minutes) << '"' << text << '"';
}

TEST_F(AgentInboxPage, StagingFollowsTheClientAndStartsTheRunnerForHermesAndRabbit)
{
    struct Case {
        int client;
        bool reply;
        QString title;
        QString tooltip;
        bool runner;
    };
    const QString share = QStringLiteral("Share this draft with the selected client.");
    // Client 0 gets a runner only when a reply is allowed, client 4 gets one even without, and
    // client 6 gets none even with. All four rows stage into the same store, which is why the
    // picker holds four items at the end.
    const Case cases[] = {
        {0, true, QStringLiteral("Stage & run Hermes"), share, true},
        {0, false, QStringLiteral("Stage reviewed text"), share, false},
        {4, false, QStringLiteral("Stage & open Rabbit"),
         QStringLiteral("Allow Rabbit to pick this up with vantle_next until expiry."), true},
        {6, true, QStringLiteral("Stage reviewed text"), share, false},
    };
    QStringList expectedRuns;
    QSignalSpy ended(&delegate->inbox(), &InboxPage::agentFinished);
    for (const Case& c : cases) {
        ASSERT_TRUE(stage(c.client, QStringLiteral("Please review"), c.reply)) << c.client;
        EXPECT_EQ(delegate->inbox().findChild<CommandButton*>("stage")->accessibleName(), c.title);
        EXPECT_EQ(delegate->inbox().findChild<CommandButton*>("stage")->toolTip(), c.tooltip);
        const InboxRecord staged = delegate->inbox().model().records().last();
        // clients() and labels() are indexed like the client box, so the row's number picks the
        // matching entry from each.
        EXPECT_EQ(staged.client, InboxBrindel::clients().at(c.client));
        // The new request is selected and shown.
        EXPECT_EQ(selectedId(), staged.id);
        EXPECT_TRUE(status().startsWith(QStringLiteral("Staged for ") + InboxBrindel::labels().at(c.client)
                                        + QStringLiteral(". Request ") + staged.id.left(10)))
            << status().toStdString();
        if (c.client == 4)
            EXPECT_TRUE(delegate->inbox().findChild<QPlainTextEdit*>("inboxResult")->toPlainText().startsWith(QStringLiteral("Rabbit \u00b7 staged \u00b7 Expires ")));
        else
            EXPECT_TRUE(delegate->inbox().findChild<QPlainTextEdit*>("inboxResult")->toPlainText().startsWith(QStringLiteral("Request ") + staged.id));
        if (c.runner) {
            // The runner logs its two arguments, so this is the very line expected in agent.log.
            expectedRuns << staged.client + u' ' + staged.id;
            // Counts the signals instead of calling ended.wait(), because the runner may have
            // finished while stage() was still waiting for the listing. wait() would then look for
            // another signal that never comes.
            ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() == expectedRuns.size(); }, 10000));
            // Its output, trimmed, while its request is selected.
            EXPECT_EQ(status(), QStringLiteral("Runner picked up ") + staged.id);
        }
        ASSERT_TRUE(idle());
    }
    // Gives a runner started by mistake for the last row time to write its log line before the log
    // is compared.
    QTest::qWait(300);
    EXPECT_EQ(agentRuns(), expectedRuns);
    EXPECT_EQ(delegate->inbox().findChild<QComboBox*>("requestPicker")->count(), 4);
}

TEST_F(AgentInboxPage, ControlsFollowTheStateHoweverItChanges)
{
    // The state set without a click, as the accessibility interface or a key
    // may do: the stage button, the result and the model page follow.
    InboxPage& inbox = delegate->inbox();
    inbox.findChild<QComboBox*>("client")->setCurrentIndex(0);
    inbox.findChild<QCheckBox*>("allowReply")->setChecked(true);
    EXPECT_EQ(inbox.findChild<CommandButton*>("stage")->accessibleName(), QStringLiteral("Stage & run Hermes"));
    inbox.findChild<QCheckBox*>("allowReply")->setChecked(false);
    EXPECT_EQ(inbox.findChild<CommandButton*>("stage")->accessibleName(), QStringLiteral("Stage reviewed text"));
    inbox.findChild<QCheckBox*>("allowReply")->setChecked(true);
    EXPECT_EQ(inbox.findChild<CommandButton*>("stage")->accessibleName(), QStringLiteral("Stage & run Hermes"));
    inbox.findChild<QCheckBox*>("replace")->setChecked(true);
    // Client 0 was selected until now, so this is a real change of client and must clear the
    // replace switch set just above.
    inbox.findChild<QComboBox*>("client")->setCurrentIndex(4);
    EXPECT_EQ(inbox.findChild<CommandButton*>("stage")->accessibleName(), QStringLiteral("Stage & open Rabbit"));
    EXPECT_FALSE(inbox.findChild<QCheckBox*>("replace")->isChecked()) << "a change of client keeps the replace switch";

    ASSERT_TRUE(stage(6, QStringLiteral("one")));
    ASSERT_TRUE(stage(6, QStringLiteral("two")));
    const QString first = inbox.model().records().at(0).id;
    // Staging left the second request selected. Moving to index 0 is thus a change that the combo
    // box signals, and the result follows without a call to showInboxResult().
    inbox.findChild<QComboBox*>("requestPicker")->setCurrentIndex(0);
    EXPECT_TRUE(inbox.findChild<QPlainTextEdit*>("inboxResult")->toPlainText().startsWith(QStringLiteral("Request ") + first))
        << inbox.findChild<QPlainTextEdit*>("inboxResult")->toPlainText().toStdString();

    ModelsPage& models = delegate->models();
    models.findChild<QComboBox*>("modelKind")->setCurrentIndex(1);
    const QString jev = models.findChild<CommandButton*>("run")->accessibleName();
    EXPECT_EQ(jev, QStringLiteral("Send to JEV"));
    models.findChild<QComboBox*>("modelKind")->setCurrentIndex(5);
    EXPECT_EQ(models.findChild<CommandButton*>("run")->accessibleName(), QStringLiteral("Send to Kimi"));
}

TEST_F(AgentInboxPage, OnePressIsOneStagingAndTheBusyButtonSaysSo)
{
    // Each slowed command lasts at least 600 ms, so a second click 120 ms after the first is
    // certain to fall while the first command still runs.
    slowActions();
    delegate->openPage(1);
    delegate->presentWindow();
    InboxPage& inbox = delegate->inbox();
    inbox.findChild<QComboBox*>("client")->setCurrentIndex(6);
    inbox.findChild<QPlainTextEdit*>("inboxDraft")->setPlainText(QStringLiteral("only once"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(inbox.findChild<CommandButton*>("stage")->window()));

    // A double click, 120 ms apart, then the action once more (a key).
    QSignalSpy done(&inbox, &InboxPage::inboxActionFinished);
    QTest::mouseClick(inbox.findChild<CommandButton*>("stage"), Qt::LeftButton);
    EXPECT_FALSE(inbox.findChild<CommandButton*>("stage")->isEnabled());
    EXPECT_EQ(status(), QStringLiteral("Staging for Cursor\u2026"));
    QTest::qWait(120);
    QTest::mouseClick(inbox.findChild<CommandButton*>("stage"), Qt::LeftButton);
    // Calls the action directly, past the disabled button. The page itself has to refuse a second
    // staging while one runs; turning the button off would not be enough.
    inbox.stageInbox();
    ASSERT_TRUE(done.wait(15000));
    ASSERT_TRUE(idle());
    QTest::qWait(200);
    // idle() has already seen the number of running actions fall to zero, so a second staging
    // started by the click or the call would have been counted here.
    EXPECT_EQ(done.count(), 1);
    EXPECT_EQ(inbox.model().records().size(), 1) << "the draft was staged more than once";
    EXPECT_TRUE(inbox.findChild<CommandButton*>("stage")->isEnabled());
    EXPECT_TRUE(status().startsWith(QStringLiteral("Staged for Cursor. Request "))) << status().toStdString();

    // Revoking and copying the settings: one run per press as well.
    for (const auto& [title, busy] : {std::pair{"Revoke + erase", "Revoking request "},
                                      std::pair{"Copy settings", "Getting the settings for Cursor\u2026"}}) {
        QPushButton* button = nullptr;
        // Searches the whole window, then drops buttons that are hidden within it, such as those
        // on a page not being shown.
        for (QPushButton* b : delegate->window->findChildren<QPushButton*>()) {
            if (b->accessibleName() == QString::fromUtf8(title) && b->isVisibleTo(delegate->window))
                button = b;
        }
        ASSERT_TRUE(button) << title;
        QSignalSpy ended(&inbox, &InboxPage::inboxActionFinished);
        // The first round revokes the request staged above, which is still selected. The second
        // copies the settings, which needs a client but no request.
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_FALSE(button->isEnabled()) << title;
        EXPECT_TRUE(status().startsWith(QString::fromUtf8(busy))) << status().toStdString();
        QTest::qWait(120);
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(ended.wait(15000)) << title;
        ASSERT_TRUE(idle());
        QTest::qWait(200);
        EXPECT_EQ(ended.count(), 1) << title;
        EXPECT_TRUE(button->isEnabled()) << title;
    }
    // One revoke: its own success, not a second revoke's "No such request".
    EXPECT_TRUE(inbox.model().records().isEmpty());
    // The status line belongs to the action that ran last, which is copying the settings. The
    // revoke's success shows in the empty list.
    EXPECT_TRUE(status().startsWith(QStringLiteral("Stand-in inbox commands copied"))) << status().toStdString();
}

// A double click on each button that turns itself off while its command
// runs, as a hand gives it, 120 ms apart: the focus stays on the button and
// the page does not scroll, so the second click lands on the same button,
// now off, and runs nothing. The answered request is never revoked by it.
TEST_F(AgentInboxPage, ADoubleClickOnABusyButtonRunsOnlyItsOwnCommand)
{
    slowActions();
    const QString answered = answeredRequestShown();
    InboxPage& inbox = delegate->inbox();
    inbox.findChild<QPlainTextEdit*>("inboxDraft")->setPlainText(QStringLiteral("A second draft."));
    QWidget* window = delegate->window;
    auto* page = inbox.findChild<QScrollArea*>();
    ASSERT_TRUE(page);
    // The order matters. Staging selects the new request, so the revoke after it erases that one
    // and the answered request survives all four rounds.
    const QStringList titles{"Copy settings", "Refresh replies", "Stage reviewed text", "Revoke + erase"};
    QList<CommandButton*> buttons;
    // QSignalSpy can be neither copied nor moved, so the vector holds pointers.
    std::vector<std::unique_ptr<QSignalSpy>> clicks;
    for (const QString& title : titles) {
        buttons << pageButton(title);
        ASSERT_TRUE(buttons.last()) << title.toStdString();
        clicks.push_back(std::make_unique<QSignalSpy>(buttons.last(), &QAbstractButton::clicked));
    }
    // Without room to scroll, the check that the page stays still under the pointer would pass
    // without proving anything.
    ASSERT_GT(page->verticalScrollBar()->maximum(), 0) << "the page does not scroll at this size";

    for (qsizetype i = 0; i < buttons.size(); ++i) {
        SCOPED_TRACE(titles.at(i).toStdString());
        CommandButton* busy = buttons.at(i);
        // At the bottom of the view, with the controls after it below.
        const int bottom = busy->mapTo(page->widget(), QPoint(0, busy->height())).y();
        // Puts the button's lower edge two pixels above the bottom of the view. With its edge at
        // 900 and a view 400 high, the offset is 900 - 400 + 2 = 502, which shows 502 to 902. The
        // scroll bar limits the value to its own maximum, so the offset is read back below.
        page->verticalScrollBar()->setValue(std::max(0, bottom - page->viewport()->height() + 2));
        QCoreApplication::processEvents();
        const int offset = page->verticalScrollBar()->value();
        const QStringList before = listed();
        for (auto& spy : clicks)
            spy->clear();

        // Sent to the window, not to the button, so Qt delivers each click to whatever lies under
        // that point at the time. If the page moved, the second click would reach another control
        // and show up in that control's spy.
        QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, {}, busy->mapTo(window, busy->rect().center()));
        // When a focused widget is disabled, Qt normally passes the focus to the next one, and a
        // scroll area scrolls to show it. That would slide a different button under the second
        // click.
        EXPECT_EQ(QApplication::focusWidget(), busy);
        EXPECT_EQ(page->verticalScrollBar()->value(), offset) << "the page scrolled under the pointer";
        for (qsizetype j = 0; j < buttons.size(); ++j)
            EXPECT_EQ(clicks.at(j)->count(), i == j ? 1 : 0) << "clicked: " << titles.at(j).toStdString();
        // Waits for the button itself, since refreshing the replies is a listing and the page
        // counts those apart from its actions.
        ASSERT_TRUE(QTest::qWaitFor([&] { return busy->isEnabled(); }, 15000));
        ASSERT_TRUE(idle());
        ASSERT_TRUE(refresh());
        if (titles.at(i) == QLatin1String("Stage reviewed text")) {
            EXPECT_EQ(listed().size(), before.size() + 1);
        } else if (titles.at(i) == QLatin1String("Revoke + erase")) {
            EXPECT_EQ(status(), QStringLiteral("Request revoked; staged text and reply erased."));
            EXPECT_EQ(listed().size(), before.size() - 1);
        } else {
            EXPECT_EQ(listed(), before);
        }
        EXPECT_TRUE(listed().contains(answered)) << "the answered request was revoked";
    }
}

// The second click of a double click that begins on "Refresh replies" and
// ends on "Revoke + erase" beside it erases nothing; a click aimed at it
// alone does.
TEST_F(AgentInboxPage, RevokeTakesNoSecondClickOfADoubleClickBegunElsewhere)
{
    const QString answered = answeredRequestShown();
    QWidget* window = delegate->window;
    CommandButton* refreshButton = pageButton(QStringLiteral("Refresh replies"));
    CommandButton* revoke = pageButton(QStringLiteral("Revoke + erase"));
    ASSERT_TRUE(refreshButton && revoke);
    delegate->inbox().findChild<QScrollArea*>()->ensureWidgetVisible(revoke);
    QCoreApplication::processEvents();
    // The positions are taken after scrolling, because they are window coordinates and scrolling
    // changes them.
    const QPoint first = refreshButton->mapTo(window, refreshButton->rect().center());
    const QPoint second = revoke->mapTo(window, revoke->rect().center());
    QSignalSpy revoked(revoke, &QAbstractButton::clicked);

    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, first);
    // QTest moves its timestamp on by the double-click interval after each release, to keep
    // separate clicks apart. Taking that off again leaves the next click only 120 ms after this
    // one, within double-click time.
    QTest::lastMouseTimestamp -= QTest::mouseDoubleClickInterval;
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, second, 120);
    EXPECT_EQ(revoked.count(), 0);
    ASSERT_TRUE(idle());
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshButton->isEnabled(); }, 15000));
    EXPECT_TRUE(listed().contains(answered));

    QSignalSpy done(&delegate->inbox(), &InboxPage::inboxActionFinished);
    // The timestamp is not turned back this time, so this counts as a single click of its own at
    // the same point, and the revoke goes ahead.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, second);
    EXPECT_EQ(revoked.count(), 1);
    ASSERT_TRUE(done.wait(15000));
    EXPECT_EQ(status(), QStringLiteral("Request revoked; staged text and reply erased."));
    ASSERT_TRUE(idle());
    ASSERT_TRUE(refresh());
    EXPECT_FALSE(listed().contains(answered));
}

TEST_F(AgentInboxPage, RefusedStagingChangesNothing)
{
    ASSERT_TRUE(stage(6, QStringLiteral("first")));
    const QList<InboxRecord> before = delegate->inbox().model().records();
    for (const char* text : {"0", "61", " 15", "15m", ""}) {
        delegate->inbox().findChild<QLineEdit*>("minutes")->setText(QString::fromUtf8(text));
        // Called directly because a bad expiry is refused before any process starts: the status is
        // set and no action is running by the time the call returns.
        delegate->inbox().stageInbox();
        EXPECT_EQ(status(), QStringLiteral("Not staged: Expiry must be 1 to 60 minutes.")) << text;
        EXPECT_EQ(delegate->inbox().inboxActionsRunning(), 0) << text;
    }
    delegate->inbox().findChild<QLineEdit*>("minutes")->setText(QStringLiteral("15"));
    // With a valid expiry restored, only the blank text is wrong. This refusal arrives through
    // inboxActionFinished, so act() can wait for it.
    delegate->inbox().findChild<QPlainTextEdit*>("inboxDraft")->setPlainText(QStringLiteral("  \n "));
    ASSERT_TRUE(act(&InboxPage::stageInbox));
    EXPECT_EQ(status(), QStringLiteral("Not staged: ") + describe(PolicyError::invalidText));
    ASSERT_TRUE(refresh());
    EXPECT_EQ(delegate->inbox().model().records(), before);
}

TEST_F(AgentInboxPage, SelectionIsKeptAndReplacedOrRevokedOnRequest)
{
    ASSERT_TRUE(stage(6, QStringLiteral("one")));
    ASSERT_TRUE(stage(6, QStringLiteral("two")));
    ASSERT_EQ(delegate->inbox().model().records().size(), 2);
    const QString first = delegate->inbox().model().records().at(0).id;
    const QString second = delegate->inbox().model().records().at(1).id;
    EXPECT_EQ(delegate->inbox().findChild<QComboBox*>("requestPicker")->itemText(0),
              first.left(10) + QStringLiteral("\u2026  cursor  /  staged"));

    // The user's choice survives the timer's listings.
    delegate->inbox().findChild<QComboBox*>("requestPicker")->setCurrentIndex(0);
    ASSERT_TRUE(refresh());
    ASSERT_TRUE(refresh());
    EXPECT_EQ(selectedId(), first);

    // "Replace selected request" replaces the selected one, then turns off.
    delegate->inbox().findChild<QCheckBox*>("replace")->setChecked(true);
    // Still two records afterwards: "one" is gone, "two" has moved up to index 0, and the new
    // request stands last and is selected.
    ASSERT_TRUE(stage(6, QStringLiteral("one, again")));
    EXPECT_FALSE(delegate->inbox().findChild<QCheckBox*>("replace")->isChecked());
    ASSERT_EQ(delegate->inbox().model().records().size(), 2);
    EXPECT_EQ(delegate->inbox().model().records().at(0).id, second);
    const QString third = delegate->inbox().model().records().at(1).id;
    EXPECT_EQ(selectedId(), third);

    // Without a selection nothing is replaced.
    delegate->inbox().findChild<QComboBox*>("requestPicker")->setCurrentIndex(-1);
    delegate->inbox().findChild<QCheckBox*>("replace")->setChecked(true);
    // The switch is on but there is nothing to replace, so the request is added. The list is now
    // second, third and the new one.
    ASSERT_TRUE(stage(6, QStringLiteral("four")));
    EXPECT_EQ(delegate->inbox().model().records().size(), 3);
    // A change of client turns it off too.
    delegate->inbox().findChild<QCheckBox*>("replace")->setChecked(true);
    delegate->inbox().clientChanged();
    EXPECT_FALSE(delegate->inbox().findChild<QCheckBox*>("replace")->isChecked());

    // Revoking.
    delegate->inbox().findChild<QComboBox*>("requestPicker")->setCurrentIndex(-1);
    delegate->inbox().showInboxResult();
    EXPECT_EQ(delegate->inbox().findChild<QPlainTextEdit*>("inboxResult")->toPlainText(), QStringLiteral("No staged request. Nothing is shared."));
    // With nothing selected the refusal is immediate, so the status can be read without waiting
    // for a signal.
    delegate->inbox().revokeInbox();
    EXPECT_EQ(status(), QStringLiteral("Revoke failed: Choose a request to revoke."));
    delegate->inbox().findChild<QComboBox*>("requestPicker")->setCurrentIndex(0);
    ASSERT_TRUE(act(&InboxPage::revokeInbox));
    EXPECT_EQ(status(), QStringLiteral("Request revoked; staged text and reply erased."));
    ASSERT_TRUE(idle());
    EXPECT_EQ(delegate->inbox().model().records().size(), 2);
    EXPECT_EQ(delegate->inbox().model().records().at(0).id, third);
    // Revoking it again: the script's own error.
    QList<InboxRecord> revoked = delegate->inbox().model().records();
    revoked[0].id = second;
    delegate->inbox().model().setRecords(revoked);
    delegate->inbox().findChild<QComboBox*>("requestPicker")->setCurrentIndex(0);
    ASSERT_TRUE(act(&InboxPage::revokeInbox));
    EXPECT_EQ(status(), QStringLiteral("Revoke failed: No such request."));
}

TEST_F(AgentInboxPage, ARunnerThatEndsWhileAnotherRequestIsSelectedChangesNothing)
{
    ASSERT_TRUE(stage(6, QStringLiteral("for cursor")));
    const QString cursorRequest = delegate->inbox().model().records().at(0).id;
    // Keeps the runner alive for a second, long enough to select the other request before it ends.
    write("sleep", "1.0");
    QSignalSpy ended(&delegate->inbox(), &InboxPage::agentFinished);
    ASSERT_TRUE(stage(0, QStringLiteral("for hermes")));
    const QString shown = status();
    delegate->inbox().findChild<QComboBox*>("requestPicker")->setCurrentIndex(0);
    ASSERT_EQ(selectedId(), cursorRequest);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() == 1; }, 10000));
    EXPECT_EQ(agentRuns().size(), 1);
    EXPECT_EQ(status(), shown);
    EXPECT_EQ(selectedId(), cursorRequest);

    // Silent, it says so (while its request is selected).
    write("sleep", "0");
    // Nothing is left of this after trimming, so the page falls back to its own line instead of
    // showing an empty status.
    write("says", " \n");
    ASSERT_TRUE(stage(0, QStringLiteral("again")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() == 2; }, 10000));
    EXPECT_EQ(status(), QStringLiteral("Agent stopped. Check the receipt."));

    // A runner that cannot start.
    ASSERT_TRUE(QFile::remove(resources() + "/python/bin/python3.12"));
    ASSERT_TRUE(stage(4, QStringLiteral("for rabbit")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() == 3; }, 10000));
    EXPECT_EQ(status(), QStringLiteral("Staged. Unable to launch the agent."));
}

TEST_F(AgentInboxPage, AMatchingReplyIsCarriedBackOnlyOnceNoTripRuns)
{
    delegate->session().setTargets({editor, hermes});
    // The chosen destination matches client 0, an anchor is set and a reply is allowed. Together
    // these make the staging remember its request and the field it came from.
    delegate->session().setChosenURL(hermes.url);
    delegate->session().setAnchor(anchorAt(field, AxTextRange{6, 4}, QStringLiteral("beta")));
    write("says", "");

    ASSERT_TRUE(stage(0, QStringLiteral("Review: beta")));
    const QString id = delegate->inbox().model().records().last().id;
    EXPECT_EQ(delegate->inbox().model().awaitedRequest(), id);
    ASSERT_TRUE(delegate->inbox().model().awaitedOrigin());

    // A trip is running: the reply is shown, not carried back.
    const auto running = delegate->session().makeTrip(*delegate->session().anchor(), editor, QStringLiteral("packet"));
    ASSERT_TRUE(running);
    reply(id, QStringLiteral("Looks good."));
    ASSERT_TRUE(refresh());
    EXPECT_EQ(delegate->inbox().findChild<QPlainTextEdit*>("inboxResult")->toPlainText(),
              QStringLiteral("MATCHED LOCAL CLIENT REPLY\nRequest: ") + id + QStringLiteral("\n\nLooks good."));
    EXPECT_EQ(delegate->session().trip(), running);
    EXPECT_EQ(delegate->inbox().model().awaitedRequest(), id);

    // Once it has ended, the next listing carries the reply back.
    running->end();
    ASSERT_FALSE(delegate->session().trip());
    ASSERT_TRUE(refresh());
    ASSERT_TRUE(delegate->session().trip());
    EXPECT_EQ(delegate->session().trip()->target(), hermes);
    EXPECT_EQ(delegate->session().trip()->phase(), ContextTrip::Phase::modelReady);
    EXPECT_EQ(delegate->session().trip()->origin().field(), ax.element(field));
    // The request and its origin are cleared together once the reply is carried, so a later
    // listing of the same reply finds nothing to match.
    EXPECT_FALSE(delegate->inbox().model().awaitedRequest());
    EXPECT_FALSE(delegate->inbox().model().awaitedOrigin());
    // Only once.
    const auto carrying = delegate->session().trip();
    ASSERT_TRUE(refresh());
    EXPECT_EQ(delegate->session().trip(), carrying);
}

TEST_F(AgentInboxPage, AReplyNeverStartsATripOverANewerCaptureOrForAnotherClient)
{
    delegate->session().setTargets({hermes, cursor});
    delegate->session().setChosenURL(hermes.url);
    // Kept as a value so that exactly the same capture can be put back at the end.
    const FieldAnchor origin = anchorAt(field, AxTextRange{6, 4}, QStringLiteral("beta"));
    delegate->session().setAnchor(origin);
    write("says", "");
    ASSERT_TRUE(stage(0, QStringLiteral("Review: beta")));
    const QString id = delegate->inbox().model().records().last().id;
    ASSERT_EQ(delegate->inbox().model().awaitedRequest(), id);
    reply(id, QStringLiteral("Done."));

    // The user has captured another field since: the reply waits.
    delegate->session().setAnchor(anchorAt(other, std::nullopt, std::nullopt));
    delegate->session().setSelectedText(QStringLiteral("newer"));
    ASSERT_TRUE(refresh());
    EXPECT_FALSE(delegate->session().trip());
    EXPECT_EQ(delegate->session().selectedText(), QStringLiteral("newer"));
    EXPECT_EQ(delegate->inbox().model().awaitedRequest(), id);

    // The chosen destination now maps to another client: it still waits.
    delegate->session().setAnchor(std::nullopt);
    delegate->session().setChosenURL(cursor.url);
    ASSERT_TRUE(refresh());
    EXPECT_FALSE(delegate->session().trip());
    // The source application has quit: it waits too.
    delegate->session().setChosenURL(hermes.url);
    ax.setTerminated(app.pid, true);
    ASSERT_TRUE(refresh());
    EXPECT_FALSE(delegate->session().trip());
    ax.setTerminated(app.pid, false);
    // With the same capture still current, it goes.
    delegate->session().setAnchor(origin);
    ASSERT_TRUE(refresh());
    ASSERT_TRUE(delegate->session().trip());
    EXPECT_EQ(delegate->session().trip()->phase(), ContextTrip::Phase::modelReady);
}

TEST_F(AgentInboxPage, StagingWithoutAMatchingDestinationKeepsTheEarlierPair)
{
    delegate->session().setTargets({hermes});
    delegate->session().setChosenURL(hermes.url);
    delegate->session().setAnchor(anchorAt(field, AxTextRange{6, 4}, QStringLiteral("beta")));
    write("says", "");
    ASSERT_TRUE(stage(0, QStringLiteral("first")));
    const QString first = delegate->inbox().model().records().last().id;
    // Staged for another client than the chosen destination's, or without a reply.
    ASSERT_TRUE(stage(6, QStringLiteral("cursor")));
    ASSERT_TRUE(stage(0, QStringLiteral("no reply"), false));
    EXPECT_EQ(delegate->inbox().model().awaitedRequest(), first);
}

TEST_F(AgentInboxPage, ListingFailuresShowTheStatusUnlessTheInboxIsReady)
{
    ASSERT_TRUE(stage(6, QStringLiteral("kept")));
    const QList<InboxRecord> before = delegate->inbox().model().records();

    // A ready inbox whose listing fails once: nothing changes.
    write("vantle_inbox.py", "import sys\nprint('{\"error\": \"busy\"}')\nsys.exit(2)\n");
    delegate->inbox().findChild<QLabel*>("inboxStatus")->setText(QStringLiteral("earlier line"));
    ASSERT_TRUE(refresh());
    EXPECT_EQ(status(), QStringLiteral("earlier line"));
    EXPECT_EQ(delegate->inbox().model().records(), before);
    EXPECT_EQ(delegate->inbox().findChild<QComboBox*>("requestPicker")->count(), 1);

    // No runtime: its text says "already installed", which is not ready.
    AppDelegate::Parts parts;
    parts.bundlePath = root.filePath("Other.app");
    parts.resourceDirectory = resources();
    parts.makeStatusItem = [] { return std::make_unique<ScriptedStatusItem>(); };
    parts.accessibility = &ax;
    // This path is never created, so the second delegate fails for want of a runtime and does not
    // get as far as the broken script.
    parts.inboxRuntimes = {root.filePath("no-python")};
    AppDelegate without(parts);
    without.inbox().findChild<QLabel*>("inboxStatus")->setText(QStringLiteral("earlier line"));
    QSignalSpy refreshed(&without.inbox(), &InboxPage::inboxRefreshed);
    without.inbox().refreshInbox();
    ASSERT_TRUE(refreshed.wait(10000));
    EXPECT_EQ(without.inbox().findChild<QLabel*>("inboxStatus")->text(), InboxFailure::missingRuntime().description());
    // Guards the premise of the test: the message does contain the letters "ready", so a plain
    // substring search for that word would take this failure for a ready inbox.
    EXPECT_TRUE(without.inbox().findChild<QLabel*>("inboxStatus")->text().contains(QStringLiteral("ready")));
}

TEST_F(AgentInboxPage, RequestsWithEqualTitlesAreTwoItems)
{
    // Prints the same list whatever command it is given. Titles show only the first ten characters
    // of an id, so both requests read "abcdefghij" and differ only in what is cut off.
    write("vantle_inbox.py", R"(import json
print(json.dumps({"requests": [
  {"id": "abcdefghij-1", "client": "cursor", "status": "staged"},
  {"id": "abcdefghij-2", "client": "cursor", "status": "staged"}]}))
)");
    ASSERT_TRUE(refresh());
    ASSERT_EQ(delegate->inbox().findChild<QComboBox*>("requestPicker")->count(), 2);
    EXPECT_EQ(delegate->inbox().findChild<QComboBox*>("requestPicker")->itemText(0), delegate->inbox().findChild<QComboBox*>("requestPicker")->itemText(1));
    delegate->inbox().findChild<QComboBox*>("requestPicker")->setCurrentIndex(1);
    delegate->inbox().showInboxResult();
    EXPECT_TRUE(delegate->inbox().findChild<QPlainTextEdit*>("inboxResult")->toPlainText().startsWith(QStringLiteral("Request abcdefghij-2\n")));
    ASSERT_TRUE(refresh());
    // The selection has to be restored by id. Looking the title up again would find the first item
    // and quietly move the user to the other request.
    EXPECT_EQ(delegate->inbox().findChild<QComboBox*>("requestPicker")->currentIndex(), 1);
}

TEST_F(AgentInboxPage, CopySettingsPutsTheSnippetOnTheClipboard)
{
    delegate->inbox().findChild<QComboBox*>("client")->setCurrentIndex(6);
    ASSERT_TRUE(act(&InboxPage::copySettings));
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(resources() + "/vantle_inbox.py"));
    EXPECT_TRUE(status().startsWith(QStringLiteral("Stand-in inbox commands copied after your action. No client "
                                                   "config was written. ")));
    EXPECT_FALSE(status().contains(QStringLiteral("Official guide")));

    // No "format" is given here, and the status line then opens with "MCP settings". The setup
    // text and the guide's address are appended from their own fields.
    write("vantle_inbox.py", "print('{\"text\": \"snippet\", \"setup\": \"Paste it.\", \"source\": "
                             "\"https://example.org/guide\"}')\n");
    ASSERT_TRUE(act(&InboxPage::copySettings));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("snippet"));
    EXPECT_EQ(status(), QStringLiteral("MCP settings copied after your action. No client config was written. "
                                       "Paste it. Official guide: https://example.org/guide"));

    // A format without a text counts as a failure, and the clipboard keeps what the previous copy
    // put there.
    write("vantle_inbox.py", "print('{\"format\": \"MCP settings\"}')\n");
    ASSERT_TRUE(act(&InboxPage::copySettings));
    EXPECT_EQ(status(), QStringLiteral("Settings not copied: No settings text returned."));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("snippet"));
}

TEST_F(AgentInboxPage, TheAgentRunnerOutlivesThePalette)
{
    // Without a runtime in the bundle, the system's python3 runs it.
    delegate->inbox().agentRuntimes.clear();
    // The list is empty and the link is gone as well, so the runner can start only through the
    // system's interpreter.
    ASSERT_TRUE(QFile::remove(resources() + "/python/bin/python3.12"));
    // The runner takes a while; the palette ends right after staging.
    write("sleep", "1.5");
    ASSERT_TRUE(stage(0, QStringLiteral("for hermes")));
    QElapsedTimer clock;
    clock.start();
    delegate.reset();
    // The limit lies below the runner's sleep of 1.5 seconds, so an end that waited for the runner
    // would be expected to exceed it.
    EXPECT_LT(clock.elapsed(), 1000) << "the palette's end waited for the runner";
    // The runner writes its log line only after sleeping, so an entry shows that it lived on after
    // the delegate was destroyed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return agentRuns().size() == 1; }, 10000))
        << "the runner was ended with the palette";
}

TEST_F(AgentInboxPage, RuntimeProbesForTheStatusLineStayOffTheMainThread)
{
    // A Python that takes two seconds to say it is not one.
    const QString slow = root.filePath("slow-python");
    {
        QFile file(slow);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nsleep 2\nexit 1\n");
        // Closed before it is run: Linux refuses to execute a file that is still open for writing.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    AppDelegate::Parts parts;
    parts.bundlePath = root.filePath("Other.app");
    parts.resourceDirectory = resources();
    parts.makeStatusItem = [] { return std::make_unique<ScriptedStatusItem>(); };
    parts.accessibility = &ax;
    parts.inboxRuntimes = {slow};
    AppDelegate probing(parts);

    // The main thread keeps turning while the listing fails and the status
    // line finds out why.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        // Records the longest gap between two ticks. With a tick due every 20 ms, a probe that
        // blocked this thread for its two seconds would show as a gap of about 2000 ms.
        longest = std::max(longest, clock.elapsed() - last);
        last = clock.elapsed();
    });
    tick.start(20);
    QSignalSpy refreshed(&probing.inbox(), &InboxPage::inboxRefreshed);
    probing.inbox().refreshInbox();
    ASSERT_TRUE(refreshed.wait(20000));
    // Adds the stretch since the last tick, which would be missed if the thread had stood still
    // right up to the signal.
    longest = std::max(longest, clock.elapsed() - last);
    EXPECT_EQ(probing.inbox().findChild<QLabel*>("inboxStatus")->text(), InboxFailure::missingRuntime().description());
    EXPECT_LT(longest, 1000) << "the main thread stood still for " << longest << " ms";
}
