// The context page through the palette delegate on the offscreen platform,
// with a stand-in assembler whose answers the test hands back when it likes:
// when a packet is assembled, which answers count, the reference limits, the
// review rules and where the packet goes.
#include "tests/palette/app/palette_fixtures.h"
#include "palette/pages/ContextPage.h"
#include "palette/pages/InboxPage.h"
#include "palette/pages/ModelsPage.h"
#include "palette/app/AppDelegate.h"
#include "palette/app/BrindelWindow.h"
#include "palette/trip/ContextTrip.h"
#include "palette/trip/TripStrip.h"
#include "platform/Defaults.h"
#include "platform/Clock.h"
#include "platform/testing/FakeWorkspace.h"
#include "platform/testing/MemoryAccessibility.h"
#include "support/LogCapture.h"
#include "support/Wait.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace vantle;
using namespace vantle::palette;
using vantle::palette::testing::installed;

namespace {

// Runs a real AppDelegate against a fake workspace. The fixture below replaces the page's
// startAssembly, startReference and confirmRebuild hooks and the session's newTrip with closures
// that record their calls. A test acts on widgets or page methods, hands a result to a recorded
// done callback, then checks labels, buttons, the model's source or the recorded trips. The
// default result comes from answer: three routes with Claude suggested and 4 links. Recorded
// assemblies and readings carry an alive flag that turns false once their handle is destroyed, so
// a test can tell work that was ended from a late answer that was ignored.
ContextResult answer(const QString& packet, bool project = false)
{
    return ContextResult{packet, "Claude", QStringList{"Claude", "Grok", "Elsewhere"}, "prose", 4, 1, project, false};
}

class ContextPageTest : public ::testing::Test {
protected:
    // One recorded call of startAssembly. The test may call done at any time, even after the
    // handle is gone, which is how late answers are played.
    struct Assembly {
        QVariantMap source;
        std::function<void(const ContextPage::ContextAnswer&)> done;
        // Aggregate initialisation with two values leaves this default in place, so a new
        // recording gets its own flag. The handle shares it afterwards.
        std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    };
    // One recorded call of startReference. Unlike Assembly it has no default flag: the hook stores
    // the one it made for the handle.
    struct Reading {
        QString path;
        std::function<void(const ContextPage::ReferenceAnswer&)> done;
        std::shared_ptr<bool> alive;
    };
    // Turns a path into a predictable answer: "/tmp/x.md" gives "excerpt of /tmp/x.md", while a
    // path containing "bad", such as "/tmp/bad.pdf", gives the failure. Tests choose the outcome
    // through the file name alone.
    static ContextPage::ReferenceAnswer excerptOf(const QString& path)
    {
        if (path.contains("bad"))
            return std::unexpected(InboxFailure::failed("Choose a local file under 25 MB."));
        return "excerpt of " + path;
    }
    // Tells the test when the delegate lets go of an assembly.
    struct Handle : QObject {
        std::shared_ptr<bool> alive;
        // The flag lives in a shared_ptr because the test reads it after this object is destroyed.
        // The recording's copy keeps the bool valid.
        ~Handle() override { *alive = false; }
    };

    void SetUp() override
    {
        ASSERT_TRUE(config.isValid());
        // Set before the delegate is constructed, so that whatever it looks up under
        // XDG_CONFIG_HOME lands in this test's temporary directory.
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        AppDelegate::Parts parts;
        parts.bundlePath = config.filePath("Brindel.app");
        parts.resourceDirectory = config.filePath("resources");
        delegate = std::make_unique<AppDelegate>(parts);
        delegate->setWorkspace(&ws);
        delegate->buildWindow();
        // The applications are filled in after the window is built, so the target list has to be
        // refreshed before choose can find them by name.
        ws.installed = {installed("org.example.Editor", "Editor"), installed("hermes", "Hermes"),
                        installed("rabbit", "Rabbit OS3")};
        delegate->session().refreshTargets();
        // Saved before the next statement overwrites it; the test of the missing script puts it
        // back.
        scriptAssembly = delegate->contextPage().startAssembly;
        // Records the call and returns without answering, so the page stays in its collecting
        // state until a test calls done. The returned handle belongs to the caller: destroying it
        // is what turns alive false.
        delegate->contextPage().startAssembly = [this](const QVariantMap& source, auto done) {
            assemblies << Assembly{source, std::move(done)};
            auto handle = std::make_unique<Handle>();
            handle->alive = assemblies.last().alive;
            return handle;
        };
        // References are read later, like the reader's child process does,
        // unless the test holds them to answer itself.
        delegate->contextPage().startReference = [this](const QString& path, auto done) {
            auto handle = std::make_unique<Handle>();
            handle->alive = std::make_shared<bool>(true);
            // done is copied here rather than moved, because the timer below needs it as well.
            readings << Reading{path, done, handle->alive};
            // The handle is the timer's context object, so destroying it before the event loop
            // runs cancels the answer. Even with a zero delay nothing arrives inside the call
            // itself, which is why tests that rely on this path wait for the result.
            if (!holdReadings)
                QTimer::singleShot(0, handle.get(), [path, done] { done(excerptOf(path)); });
            return handle;
        };
        // Stands in for the question shown before edits are replaced. With the default
        // rebuildAnswer of false the edits are kept, and questions tells whether the page asked at
        // all.
        delegate->contextPage().confirmRebuild = [this] {
            ++questions;
            return rebuildAnswer;
        };
        // Notes the target and packet as one string, for example "Editor: the packet", with "-"
        // for a trip without a packet. It returns a null trip, so after a carry the session has no
        // running trip from here.
        delegate->session().newTrip = [this](const FieldAnchor&, const AppTarget& target,
                                          const std::optional<QString>& packet, std::function<void()>) {
            trips << target.name + ": " + packet.value_or("-");
            return std::shared_ptr<ContextTrip>();
        };
    }
    void TearDown() override
    {
        // Destroyed here rather than with the members: the lists its hooks write to are declared
        // after it and would otherwise go first. The environment variable also stays set until the
        // delegate is gone.
        delegate.reset();
        qunsetenv("XDG_CONFIG_HOME");
    }

    // Selects the first target with this name. FAIL returns from this helper but not from the
    // test, which then goes on with the earlier choice.
    void choose(const QString& name)
    {
        for (const AppTarget& t : delegate->session().targets()) {
            if (t.name == name) {
                delegate->session().setChosenURL(t.url);
                return;
            }
        }
        FAIL() << "no target " << name.toStdString();
    }

    // Shows the page and answers its first assembly.
    void showWithPacket(const QString& packet = "the packet")
    {
        delegate->contextPage().showContext();
        ASSERT_FALSE(assemblies.isEmpty());
        // The newest recording is answered, because a test may call this more than once and older
        // assemblies stay in the list.
        assemblies.last().done(answer(packet));
    }

    QString summary() const { return delegate->contextPage().findChild<QLabel*>("contextSummary")->text(); }
    QString reason() const { return delegate->contextPage().findChild<QLabel*>("contextReason")->text(); }
    QString page() const { return delegate->pages->currentWidget()->objectName(); }

    QTemporaryDir config;
    // The delegate holds a pointer to this workspace, so it has to be declared before the delegate
    // and thereby outlive it.
    FakeWorkspace ws;
    std::unique_ptr<AppDelegate> delegate;
    decltype(ContextPage::startAssembly) scriptAssembly; // the palette's own: the script among the resources
    QList<Assembly> assemblies;
    QList<Reading> readings;
    bool holdReadings = false;
    QStringList trips;
    int questions = 0;
    bool rebuildAnswer = false;
};

} // namespace

TEST_F(ContextPageTest, APacketIsAssembledOnceAndShownForReview)
{
    choose("Editor");
    delegate->contextPage().showContext();
    ASSERT_EQ(assemblies.size(), 1);
    // An empty task and empty metrics are still sent as keys, and without a captured field the app
    // is "This computer". The comparison covers the whole map, so an extra key would fail it too.
    EXPECT_EQ(assemblies[0].source, (QVariantMap{{"app", "This computer"}, {"task", ""}, {"metrics", QVariantMap()}}));
    EXPECT_EQ(summary(), QStringLiteral("Collecting context locally\u2026"));
    EXPECT_FALSE(delegate->contextPage().findChild<CommandButton*>("ask")->isEnabled());
    EXPECT_EQ(delegate->contextPage().findChild<CommandButton*>("carry")->text(), "Carry to Editor");

    assemblies[0].done(answer("the packet"));
    EXPECT_EQ(delegate->contextPage().findChild<QPlainTextEdit*>("contextDraft")->toPlainText(), "the packet");
    EXPECT_EQ(delegate->contextPage().model().packet(), "the packet");
    EXPECT_EQ(summary(), "App context  /  4 links  /  No readable body");
    EXPECT_EQ(reason(), QStringLiteral("Suggested Claude \u00b7 prose"));
    EXPECT_EQ(delegate->contextPage().findChild<QComboBox*>("contextRoute")->count(), 3);
    EXPECT_EQ(delegate->contextPage().findChild<QComboBox*>("contextRoute")->itemText(1), "Grok");
    EXPECT_EQ(delegate->contextPage().findChild<CommandButton*>("ask")->text(), "Ask in VANTLE");
    EXPECT_TRUE(delegate->contextPage().findChild<CommandButton*>("carry")->isEnabled());
    // With a packet, asking through the model routes is offered.
    EXPECT_TRUE(delegate->contextPage().findChild<CommandButton*>("ask")->isEnabled());

    // Shown again: the same packet, no new assembly.
    delegate->contextPage().showContext();
    EXPECT_EQ(assemblies.size(), 1);
    EXPECT_EQ(page(), "context");

    // The summary's label and flags follow the source and the answer.
    delegate->contextPage().model().setPart("project", "/nowhere");
    delegate->contextPage().model().setPart("selection", "picked");
    // The draft still equals the packet, so no question is asked. If one were, rebuildAnswer being
    // false would stop the rebuild and last() below would still be the first assembly.
    delegate->contextPage().rebuildContext();
    auto truncated = answer("again");
    truncated.truncated = true;
    assemblies.last().done(truncated);
    // A project path is set, but the answer reports project as false, hence "Project unavailable".
    // The truncated flag gives the last part, "Excerpt".
    EXPECT_EQ(summary(), "Project unavailable  /  4 links  /  Excerpt");
    delegate->contextPage().rebuildContext();
    assemblies.last().done(answer("linked", true));
    // The parts set above are still in the source; what changed is the answer. With project true
    // the label reads "Project linked", and without truncated the third part disappears.
    EXPECT_EQ(summary(), "Project linked  /  4 links");
}

TEST_F(ContextPageTest, OnlyTheNewestAssemblyCounts)
{
    delegate->contextPage().showContext();
    delegate->contextPage().findChild<QLineEdit*>("contextTask")->setText("now this");
    delegate->contextPage().rebuildContext();
    ASSERT_EQ(assemblies.size(), 2);
    EXPECT_FALSE(*assemblies[0].alive) << "a superseded assembly keeps running";
    EXPECT_EQ(assemblies[1].source.value("task"), "now this");

    // Its handle is already gone, yet the answer is delivered anyway. Ending the work is not
    // enough: an answer already on its way must be refused by the page as well.
    assemblies[0].done(answer("old"));
    EXPECT_TRUE(delegate->contextPage().findChild<QPlainTextEdit*>("contextDraft")->toPlainText().isEmpty());

    // A new capture resets the page: the answer that arrives afterwards is
    // dropped too.
    delegate->contextPage().resetContext();
    // Here no newer assembly takes over, so the reset itself has to let go of the running one.
    EXPECT_FALSE(*assemblies[1].alive);
    assemblies[1].done(answer("late"));
    EXPECT_TRUE(delegate->contextPage().model().packet().isEmpty());
    // The late answer carried three routes. An empty list shows that it was dropped as a whole,
    // not just its packet.
    EXPECT_EQ(delegate->contextPage().findChild<QComboBox*>("contextRoute")->count(), 0);

    // A failure shows its text and leaves both buttons off.
    delegate->contextPage().rebuildContext();
    assemblies.last().done(std::unexpected(InboxFailure::failed("Could not assemble the context. Try the active selection.")));
    EXPECT_EQ(summary(), "Could not assemble the context. Try the active selection.");
    EXPECT_FALSE(delegate->contextPage().findChild<CommandButton*>("carry")->isEnabled());
}

TEST_F(ContextPageTest, AResetEmptiesWhatHoldsTextOrHistoryAndLeavesEmptyControlsAlone)
{
    ContextPage& page = delegate->contextPage();
    auto* draft = page.findChild<QPlainTextEdit*>("contextDraft");
    auto* task = page.findChild<QLineEdit*>("contextTask");
    auto* route = page.findChild<QComboBox*>("contextRoute");
    ASSERT_TRUE(draft && task && route);

    // The controls are filled directly, without an assembly, so the reset cannot rely on a packet
    // having arrived to know that there is something to clear.
    draft->setPlainText(QStringLiteral("the draft"));
    task->setText(QStringLiteral("the task"));
    route->addItem(QStringLiteral("a route"));
    page.resetContext();
    EXPECT_TRUE(draft->toPlainText().isEmpty());
    EXPECT_TRUE(task->text().isEmpty());
    EXPECT_EQ(route->count(), 0);

    // A draft typed into and emptied again still has its history: a new
    // capture takes that too, so that undo cannot bring back the old text.
    QTest::keyClicks(draft, QStringLiteral("typed"));
    draft->selectAll();
    QTest::keyClick(draft, Qt::Key_Delete);
    ASSERT_TRUE(draft->toPlainText().isEmpty());
    // Without this check the one after the reset could pass simply because there had been no
    // history to remove.
    ASSERT_TRUE(draft->document()->isUndoAvailable());
    page.resetContext();
    EXPECT_FALSE(draft->document()->isUndoAvailable());

    // Empty already: nothing changes, nothing is redone.
    int changes = 0;
    // Signals are counted because the final state cannot show the difference: an empty control
    // looks the same whether it was cleared again or left alone.
    QObject::connect(draft->document(), &QTextDocument::contentsChange, [&] { ++changes; });
    QObject::connect(route->model(), &QAbstractItemModel::modelReset, [&] { ++changes; });
    page.resetContext();
    EXPECT_EQ(changes, 0);
}

TEST_F(ContextPageTest, WithoutTheScriptThePageSaysWhereItWasLookedFor)
{
    // The resources directory handed to the delegate in SetUp was never created inside the
    // temporary directory, so the palette's own assembly finds no script there.
    delegate->contextPage().startAssembly = scriptAssembly;
    delegate->contextPage().showContext();
    ASSERT_WAIT_EQ(summary(), "Packaged context_packet.py is missing (looked for " + config.filePath("resources")
                                  + "/context_packet.py).",
                   5000);
    EXPECT_FALSE(delegate->contextPage().findChild<CommandButton*>("carry")->isEnabled());
}

TEST_F(ContextPageTest, EditsAreReplacedOnlyOnRequest)
{
    choose("Editor");
    showWithPacket();
    delegate->contextPage().findChild<QPlainTextEdit*>("contextDraft")->setPlainText("my edit");
    const QString before = summary();

    delegate->contextPage().rebuildContext();
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(assemblies.size(), 1);
    // An unchanged summary shows that a refused rebuild does not even enter the collecting state,
    // which would have left the page waiting for an answer that never comes.
    EXPECT_EQ(summary(), before);
    EXPECT_EQ(delegate->contextPage().findChild<QPlainTextEdit*>("contextDraft")->toPlainText(), "my edit");
    EXPECT_TRUE(delegate->contextPage().findChild<CommandButton*>("carry")->isEnabled());

    // References read, then the edits kept: the references are stored and
    // the edited packet can still be carried.
    delegate->contextPage().chooseReferenceFiles = [] { return QStringList{"/tmp/notes.md"}; };
    delegate->contextPage().addReference();
    // Carrying is off while files are being read. It has to come back even when the question that
    // follows is answered with no, since no assembly then runs that could turn it on again.
    EXPECT_FALSE(delegate->contextPage().findChild<CommandButton*>("carry")->isEnabled());
    ASSERT_WAIT_EQ(questions, 2, 3000);
    EXPECT_EQ(assemblies.size(), 1);
    EXPECT_EQ(delegate->contextPage().model().source().value("references").toList().size(), 1);
    EXPECT_TRUE(delegate->contextPage().findChild<CommandButton*>("carry")->isEnabled());

    rebuildAnswer = true;
    delegate->contextPage().rebuildContext();
    ASSERT_EQ(assemblies.size(), 2);
    // The reference stored during the refused rebuild goes out with this accepted one. Its name is
    // the file name without the directory: "/tmp/notes.md" becomes "notes.md".
    EXPECT_EQ(assemblies[1].source.value("references").toList().first().toMap().value("name"), "notes.md");
}

TEST_F(ContextPageTest, AtMostFourReferencesAndOneFailureDropsTheBatch)
{
    showWithPacket();
    const QVariantMap one{{"name", "a.md"}, {"excerpt", "A"}};
    delegate->contextPage().model().setPart("references", QVariantList{one, one, one});
    // Three stored plus two chosen make five, one over the limit. The whole choice is refused; it
    // is not filled up to four.
    delegate->contextPage().chooseReferenceFiles = [] { return QStringList{"/tmp/x.md", "/tmp/y.md"}; };
    delegate->contextPage().addReference();
    EXPECT_EQ(summary(), "Up to 4 files. Clear extras to start again.");
    EXPECT_EQ(delegate->contextPage().model().source().value("references").toList().size(), 3);

    // One failing file: nothing of the batch is kept.
    delegate->contextPage().model().setPart("references", QVariantList{one});
    // The bad file is second, so x.md has already been read when the batch fails. Its excerpt must
    // be dropped too, leaving the one reference from before.
    delegate->contextPage().chooseReferenceFiles = [] { return QStringList{"/tmp/x.md", "/tmp/bad.pdf", "/tmp/z.md"}; };
    delegate->contextPage().addReference();
    EXPECT_EQ(summary(), QStringLiteral("Reading reference on this computer\u2026"));
    ASSERT_WAIT_EQ(summary(), QStringLiteral("Choose a local file under 25 MB."), 3000);
    EXPECT_EQ(delegate->contextPage().model().source().value("references").toList().size(), 1);

    // One plus three are accepted, in the chooser's order.
    const int before = int(assemblies.size());
    delegate->contextPage().chooseReferenceFiles = [] { return QStringList{"/tmp/x.md", "/tmp/y.pdf", "/tmp/z.png"}; };
    delegate->contextPage().addReference();
    // Waiting for the assembly covers all three readings, because it starts after the last file
    // has been answered.
    ASSERT_WAIT_EQ(int(assemblies.size()), before + 1, 3000);
    const QVariantList sent = assemblies.last().source.value("references").toList();
    ASSERT_EQ(sent.size(), 4);
    // Index 0 is the stored a.md and index 1 is x.md, so y.pdf, second in the chooser, lands at
    // index 2.
    EXPECT_EQ(sent[2].toMap(), (QVariantMap{{"name", "y.pdf"}, {"excerpt", "excerpt of /tmp/y.pdf"}}));

    // Clearing the extras takes references and project away.
    delegate->contextPage().model().setPart("project", "/p");
    delegate->contextPage().clearExtras();
    // The assembly before this one was never answered. Clearing starts another straight away, and
    // its source is the one looked at here.
    EXPECT_FALSE(assemblies.last().source.contains("references"));
    EXPECT_FALSE(assemblies.last().source.contains("project"));
}

TEST_F(ContextPageTest, TheReviewRulesHoldBeforeAnythingIsSent)
{
    choose("Editor");
    showWithPacket();
    // No accessibility object and an empty element are enough, because the fixture's newTrip does
    // not touch the field.
    const FieldAnchor origin(nullptr, AxApplication{5, "Notes", {}, {}}, AxElement(), std::nullopt, std::nullopt,
                             QStringLiteral("text"));

    // A changed task line must be included first.
    delegate->session().setAnchor(origin);
    // From here on one obstacle is set up at a time and removed before the next, so that a reason
    // shown can be traced to a single rule. The packet was assembled with an empty task, so
    // clearing the line makes the two agree again.
    delegate->contextPage().findChild<QLineEdit*>("contextTask")->setText("new task");
    delegate->contextPage().carryContext();
    EXPECT_EQ(reason(), "Press Update to include your new task.");
    EXPECT_TRUE(trips.isEmpty());
    delegate->contextPage().findChild<QLineEdit*>("contextTask")->clear();

    // A generation id on the request stands for a model request in flight; nullopt ends it.
    delegate->models().request().setGeneration(QUuid::createUuid());
    delegate->contextPage().carryContext();
    EXPECT_EQ(reason(), "Finish the current request first.");
    delegate->models().request().setGeneration(std::nullopt);

    // Spaces and a line break count as no text, although the draft is not empty.
    delegate->contextPage().findChild<QPlainTextEdit*>("contextDraft")->setPlainText("  \n");
    delegate->contextPage().carryContext();
    EXPECT_EQ(reason(), describe(PolicyError::invalidText));
    delegate->contextPage().findChild<QPlainTextEdit*>("contextDraft")->setPlainText("the packet");

    delegate->session().setAnchor(std::nullopt);
    delegate->contextPage().carryContext();
    EXPECT_EQ(reason(), "Enable Accessibility and open Brindel from the source app.");
    EXPECT_TRUE(trips.isEmpty());

    delegate->session().setAnchor(origin);
    delegate->contextPage().carryContext();
    // The exact list also proves that none of the refused attempts above started a trip.
    EXPECT_EQ(trips, QStringList{"Editor: the packet"});
}

TEST_F(ContextPageTest, AgentDestinationsGetTheInboxPageInstead)
{
    for (const auto& [name, id] : {std::pair{"Hermes", "hermes"}, std::pair{"Rabbit OS3", "rabbit-os3"}}) {
        // Without the reset the second round would show the first one's packet again and start no
        // assembly of its own.
        delegate->contextPage().resetContext();
        choose(name);
        showWithPacket("for " + QString(name));
        EXPECT_TRUE(delegate->contextPage().findChild<CommandButton*>("carry")->text().startsWith("Review for ")) << name;
        // Ticked beforehand so that the check below proves the handover unticks it. A replace
        // chosen for an earlier draft must not carry over to this one.
        delegate->inbox().findChild<QCheckBox*>("replace")->setChecked(true);
        delegate->contextPage().carryContext();
        EXPECT_EQ(page(), "inbox") << name;
        EXPECT_EQ(InboxBrindel::clients().at(delegate->inbox().findChild<QComboBox*>("client")->currentIndex()), id);
        EXPECT_EQ(delegate->inbox().findChild<QPlainTextEdit*>("inboxDraft")->toPlainText(), "for " + QString(name));
        EXPECT_FALSE(delegate->inbox().findChild<QCheckBox*>("replace")->isChecked());
        EXPECT_EQ(delegate->inbox().findChild<QLabel*>("inboxStatus")->text(),
                  "Review the client and draft. Rabbit can pick up staged tasks with vantle_next.");
    }
    EXPECT_TRUE(trips.isEmpty());
}

TEST_F(ContextPageTest, AskingHandsThePacketToTheChosenRoute)
{
    QString sent;
    QAction* send = delegate->models().sendAction();
    // The action's own handlers are removed so that triggering it sends no real request. The
    // lambda reads the prompt at that moment, which shows the packet was put there before the
    // action fired.
    QObject::disconnect(send, &QAction::triggered, nullptr, nullptr);
    QObject::connect(send, &QAction::triggered, [&] { sent = delegate->models().findChild<QPlainTextEdit*>("prompt")->toPlainText(); });
    showWithPacket();
    EXPECT_TRUE(delegate->contextPage().findChild<CommandButton*>("ask")->isEnabled());
    // Index 2 is "Elsewhere" from answer. Offering a name in the list does not make it a route, so
    // asking must send nothing.
    delegate->contextPage().findChild<QComboBox*>("contextRoute")->setCurrentIndex(2); // a name outside the route table
    delegate->contextPage().askContext();
    EXPECT_TRUE(sent.isEmpty());
    delegate->contextPage().findChild<QComboBox*>("contextRoute")->setCurrentIndex(0);
    delegate->contextPage().askContext();
    EXPECT_EQ(sent, "the packet");
    EXPECT_EQ(page(), "models");
    EXPECT_TRUE(trips.isEmpty()); // no captured field: the reply stays on the page
}

TEST_F(ContextPageTest, CapturingContextDuringATripOnlyBringsItsStripForward)
{
    // A real trip, with the palette's one strip.
    delegate->session().newTrip = [this](const FieldAnchor& origin, const AppTarget& target,
                                      const std::optional<QString>& packet, std::function<void()> ended) {
        return std::make_shared<ContextTrip>(origin, target, delegate->session().tripStrip(), packet, std::move(ended),
                                             delegate->session().tripWorkspace(), delegate->clock());
    };
    // A field of Notes with "text" selected.
    MemoryAccessibility ax{Clock::system()};
    const AxApplication notes{5, "Notes", {}, {}};
    const auto window = ax.addChild(ax.addApplication(notes), MemoryAccessibility::ofRole(AxRole::window));
    // Position 5, length 4 of "some text here" is "text", matching the selection stored in the
    // anchor below.
    const auto field = ax.addChild(window, MemoryAccessibility::textArea("some text here", AxTextRange{5, 4}));
    const FieldAnchor origin(&ax, notes, ax.element(field), ax.element(window), AxTextRange{5, 4},
                             QStringLiteral("text"));
    delegate->session().setAnchor(origin);
    delegate->openPage(2);
    // Hidden before the capture, so that a window showing up afterwards can be blamed on
    // captureContext.
    delegate->window->hide();
    const auto running = delegate->session().makeTrip(origin, delegate->session().targets().first(), std::nullopt);
    ASSERT_TRUE(running);
    ASSERT_FALSE(delegate->session().tripStrip().panel()->isVisible());

    // "Capture active context" from the status menu, with nothing logged.
    vantle::test::LogCapture log;
    delegate->captureContext();
    EXPECT_TRUE(log.messages("vantle.palette").isEmpty()) << log.dump().toStdString();
    EXPECT_TRUE(delegate->session().tripStrip().panel()->isVisible());
    // An assembly here would mean that the capture had gone on to the context page and disturbed
    // the source the running trip depends on.
    EXPECT_TRUE(assemblies.isEmpty()) << "the context script ran over the trip's source";
    EXPECT_EQ(page(), "models");
    EXPECT_FALSE(delegate->window->isVisible());
    EXPECT_EQ(delegate->session().trip(), running);
    EXPECT_EQ(delegate->session().anchor()->selection(), QStringLiteral("text"));

    // Once the trip has ended, it opens the context page.
    running->end();
    ASSERT_FALSE(delegate->session().trip());
    delegate->captureContext();
    EXPECT_EQ(page(), "context");
    EXPECT_EQ(assemblies.size(), 1);
    EXPECT_TRUE(delegate->window->isVisible());
}

TEST(ContextReferences, TheChooserOffersWhatTheReaderReads)
{
    // Exactly the text types read as text, PDF and images, in either case.
    const QString filter = ContextPage::referenceFilter();
    const qsizetype open = filter.indexOf(u'(');
    // Takes what stands between the brackets, which requires the closing one to be the last
    // character. For "Files (*.md *.MD)" open is 6 and the size 17, so 9 characters from index 7
    // are kept: "*.md *.MD".
    const QStringList offered = filter.mid(open + 1, filter.size() - open - 2).split(u' ');
    QSet<QString> lower;
    for (const QString& pattern : offered) {
        ASSERT_TRUE(pattern.startsWith("*.")) << pattern.toStdString();
        EXPECT_TRUE(offered.contains(pattern.toLower()) && offered.contains(pattern.toUpper().replace("*.", "*.")));
        // Both spellings collapse into one entry, so the set can be compared with the lower-case
        // list. The line above has already checked that both are offered.
        lower.insert(pattern.mid(2).toLower());
    }
    QSet<QString> expected(ProjectContext::textExtensions().cbegin(), ProjectContext::textExtensions().cend());
    // Images only in the formats the recogniser reads.
    expected += QSet<QString>{"pdf", "png", "jpg", "jpeg", "webp"};
    // Equality works both ways: an offered type the reader cannot read fails, and so does a
    // readable type that is not offered.
    EXPECT_EQ(lower, expected);
}

TEST_F(ContextPageTest, KimiDesktopSendsOnlyForTheRequestInFlight)
{
    EXPECT_EQ(delegate->kimiDesktop().desktopId, "kimi-desktop");
    delegate->defaults().setString("kimiDesktopId", "org.example.Kimi");
    delegate->models().request().setGeneration(QUuid::createUuid());
    // Taken while a generation is set, so stillCurrent is tied to that id. The Parts object is
    // kept through the changes below to show that the answer is worked out on each call.
    const KimiDesktop::Parts parts = delegate->kimiDesktop();
    EXPECT_EQ(parts.desktopId, "org.example.Kimi");
    EXPECT_TRUE(parts.stillCurrent());
    // Cancelled, or replaced by a newer request: Send must not be pressed.
    delegate->models().request().setGeneration(std::nullopt);
    EXPECT_FALSE(parts.stillCurrent());
    // A request is in flight again, but under another id. Checking merely that some request is
    // running would wrongly answer true here.
    delegate->models().request().setGeneration(QUuid::createUuid());
    EXPECT_FALSE(parts.stillCurrent());
}

TEST_F(ContextPageTest, RecordedRouteStatisticsReachTheScript)
{
    // One request recorded on the Kimi Code route, as the model page does.
    delegate->models().findChild<QComboBox*>("modelKind")->setCurrentIndex(8);
    // Recorded before the page is shown, because the metrics are put into the source when the
    // assembly starts.
    delegate->models().recordRoute(true);
    delegate->contextPage().showContext();
    ASSERT_EQ(assemblies.size(), 1);
    const QVariantMap metrics = assemblies[0].source.value("metrics").toMap();
    ASSERT_TRUE(metrics.contains("Kimi Code")) << "metrics: " << QJsonDocument::fromVariant(metrics).toJson().toStdString();
    EXPECT_EQ(metrics.value("Kimi Code").toMap().value("passed").toDouble(), 1.0);
    EXPECT_TRUE(metrics.value("Kimi Code").toMap().contains("seconds"));
}

TEST_F(ContextPageTest, AReferenceBatchCountsOnlyForItsOwnRevision)
{
    showWithPacket();
    // From here readings are answered by hand, so the test decides which file is finished when the
    // revision changes.
    holdReadings = true;
    delegate->contextPage().chooseReferenceFiles = [] { return QStringList{"/tmp/a.md", "/tmp/b.pdf"}; };
    delegate->contextPage().addReference();
    // One file at a time: the second is read after the first.
    ASSERT_EQ(readings.size(), 1);
    readings[0].done(excerptOf(readings[0].path));
    ASSERT_EQ(readings.size(), 2);
    EXPECT_EQ(readings[1].path, "/tmp/b.pdf");

    // Update starts a newer revision: the batch still reading is ended, and
    // an answer that arrives anyway changes nothing.
    const int before = int(assemblies.size());
    delegate->contextPage().rebuildContext();
    EXPECT_FALSE(*readings[1].alive) << "a superseded reading keeps running";
    readings[1].done(excerptOf(readings[1].path));
    // The excerpt of a.md had been read successfully, but a batch is stored as a whole, so it is
    // lost together with the unfinished one.
    EXPECT_FALSE(delegate->contextPage().model().source().contains("references"));
    EXPECT_EQ(assemblies.size(), before + 1);
    EXPECT_EQ(summary(), QStringLiteral("Collecting context locally\u2026"));

    // A failure of an older batch is not shown either.
    delegate->contextPage().addReference();
    ASSERT_EQ(readings.size(), 3);
    delegate->contextPage().resetContext();
    EXPECT_FALSE(*readings[2].alive);
    readings[2].done(std::unexpected(InboxFailure::failed("Reading b.pdf took too long.")));
    EXPECT_NE(summary(), "Reading b.pdf took too long.");

    // The current batch is kept once its last file is read.
    delegate->contextPage().showContext();
    assemblies.last().done(answer("fresh"));
    delegate->contextPage().addReference();
    readings.last().done(excerptOf(readings.last().path));
    // Not a repeat of the line above: that answer started the second reading, so last() now names
    // b.pdf.
    readings.last().done(excerptOf(readings.last().path));
    EXPECT_EQ(delegate->contextPage().model().source().value("references").toList().size(), 2);
}

TEST_F(ContextPageTest, NamesAreCutBetweenCharactersAndTheCarryButtonSaysItsTitle)
{
    // The 20th character is a whole family emoji (several code points).
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    // The emoji is three pictures and two joiners, 5 code points or 8 UTF-16 units. Twenty
    // characters therefore end at unit 27; cutting at 20 units would split the first surrogate
    // pair.
    const QString name = QString(19, u'N') + family + QStringLiteral("tail");
    ws.installed << installed("org.example.Long", name);
    delegate->session().refreshTargets();
    choose(name);
    showWithPacket();
    EXPECT_EQ(delegate->contextPage().findChild<CommandButton*>("carry")->accessibleName(), "Carry to " + QString(19, u'N') + family);
    EXPECT_EQ(delegate->contextPage().findChild<CommandButton*>("carry")->text(), "Carry to " + QString(19, u'N') + family);
    choose("Hermes");
    delegate->contextPage().showContext();
    // Showing the page again after choosing another target is enough for the spoken name to follow
    // the button's new title.
    EXPECT_EQ(delegate->contextPage().findChild<CommandButton*>("carry")->accessibleName(), "Review for Hermes");

    // The inbox's request titles cut the id the same way.
    InboxRecord record;
    // Nine letters and the emoji make ten characters, which is where the title cuts the id. Unlike
    // the button, it marks the cut with an ellipsis before the client and status.
    record.id = QString(9, u'r') + family + QStringLiteral("-rest");
    record.client = "cursor";
    record.status = "staged";
    EXPECT_EQ(InboxRecords::title(record), QString(9, u'r') + family + QStringLiteral("\u2026  cursor  /  staged"));
}
