// The picker's view model, driven by a fake server and a manual clock.
#include "picker_fake_backend.h"
#include "VantleFalve/picker/FalveViewModel.h"
#include "VantleFalve/rules/ProjectDisplay.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "support/LogCapture.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vantle;
using namespace std::chrono_literals;
using vantle::test::FakePickerBackend;

namespace {

FalveProject project(const QString& id, const QString& name, const QString& path)
{
    return FalveProject{id, name, path, std::nullopt, std::nullopt};
}

// The label is the key in capitals ("claude" gets "CLAUDE"), so for lower-case keys a check on the
// key cannot pass by reading the label.
FalveDestination dest(const QString& key, bool available)
{
    return FalveDestination{key, key.toUpper(), "web", available, std::nullopt};
}

// The rows differ in where a search word can match: "web" is in the name of p2 but in the path of
// p3, with a capital. SetUp gives p5 a label that neither its name nor its path contains.
QList<FalveProject> fiveProjects()
{
    return {project("p1", "alpha", "/home/ann/code/alpha"), project("p2", "web-shop", "/home/ann/code/shop"),
            project("p3", "gamma", "/home/ann/Web/gamma"), project("p4", "delta", "/srv/delta"),
            project("p5", "proj-17", "/srv/p17")};
}

// Nothing moves by itself here: a request completes when the test calls its callback, and time
// passes when the test advances the clock. The model holds plain pointers to the backend, the
// clock and the settings, so those are declared before it.
class PickerModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        previous = qgetenv("XDG_CONFIG_HOME");
        // Set before Defaults is created, so that settings are read and written under the
        // temporary directory and not in the real user's configuration.
        qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
        defaults = std::make_unique<Defaults>(QStringLiteral("picker.model.test"));
        defaults->setStringMap(ProjectLabels::defaultsGroup, {{"p5", "Client A"}});
        defaults->sync();
        model = std::make_unique<FalveViewModel>(&backend, &clock, defaults.get());
        model->onDismiss = [this] { ++dismissals; };
    }
    void TearDown() override
    {
        // The model goes first, while the objects it points to still exist.
        model.reset();
        // A variable that was not set before ends up set but empty, which the XDG base directory
        // rules treat like unset.
        qputenv("XDG_CONFIG_HOME", previous);
    }

    // Shows the picker (reset + load) and answers the load.
    void showWith(const QList<FalveProject>& projects, const QList<FalveDestination>& destinations)
    {
        model->reset();
        model->load();
        // A failed ASSERT in a helper leaves the helper, not the calling test, which then goes on
        // with whatever lists the model has.
        ASSERT_FALSE(backend.loads.isEmpty());
        // Takes the newest callback out of the queue, so a test can call this several times
        // without leaving an answered load behind.
        backend.loads.takeLast()(FalveTargetsResponse{projects, destinations});
    }

    QStringList filteredIds() const
    {
        QStringList ids;
        for (const auto& p : model->filteredProjects())
            ids << p.id;
        return ids;
    }

    QTemporaryDir home;
    QByteArray previous;
    FakePickerBackend backend;
    ManualClock clock;
    std::unique_ptr<Defaults> defaults;
    std::unique_ptr<FalveViewModel> model;
    int dismissals = 0;
};

} // namespace

TEST_F(PickerModel, StartsWithTheRememberedDestination)
{
    EXPECT_EQ(model->selectedDestKey(), "claude") << "nothing remembered";
    defaults->setString("lastDestination", "gemini");
    // The key is there before any reset or load, so the constructor itself reads it. That is why
    // the setting is written first and a new model is built for it.
    FalveViewModel second(&backend, &clock, defaults.get());
    EXPECT_EQ(second.selectedDestKey(), "gemini");
}

TEST_F(PickerModel, FiltersOverLabelNameAndFullPath)
{
    showWith(fiveProjects(), {dest("claude", true)});
    // The search text is trimmed and compared without regard to case, so "  Web" and "WEB\n" give
    // the same rows. An empty text matches all five, and the rows keep the order of the server's
    // list.
    const struct {
        const char* search;
        QStringList ids;
    } cases[] = {
        {"", {"p1", "p2", "p3", "p4", "p5"}},
        {"  Web", {"p2", "p3"}},   // name web-shop, path .../Web/...
        {"WEB\n", {"p2", "p3"}},
        {"client", {"p5"}},        // the user's label
        {"proj-17", {"p5"}},       // the server's name behind the label
        {"/srv/", {"p4", "p5"}},
        {"~/code", {}},            // the full path is searched, not "~/..."
        {"zzz", {}},
    };
    for (const auto& c : cases) {
        model->setSearchText(QString::fromUtf8(c.search));
        EXPECT_EQ(filteredIds(), c.ids) << c.search;
    }
}

// moveSelection adds the step to the stored index, even one past the end of the filtered rows, and
// clamps the sum to 0..count-1. With the two rows that "web" leaves, 4 + 1 = 5 and 4 - 1 = 3 both
// become 1.
TEST_F(PickerModel, MovesTheSelectionWithinTheFilteredList)
{
    showWith(fiveProjects(), {dest("claude", true)});
    model->moveSelection(-1);
    EXPECT_EQ(model->selectedIndex(), 0) << "Up on the first row";
    for (int i = 0; i < 6; ++i)
        model->moveSelection(+1);
    EXPECT_EQ(model->selectedIndex(), 4) << "Down stops on the last row";

    // A filter leaves the index alone: nothing selected, Return does nothing.
    model->setSearchText("web");
    EXPECT_EQ(model->selectedIndex(), 4);
    // Index 4 names no row in a list of two, so the hand-off ends before it asks the backend or
    // sets a message.
    model->performFalve();
    EXPECT_TRUE(backend.falves.isEmpty());
    EXPECT_FALSE(model->resultMessage());
    model->moveSelection(+1);
    EXPECT_EQ(model->selectedIndex(), 1) << "candidate 5 clamped to the last of two";
    // Puts the index past the end again, so that Up starts from the same place as Down did.
    model->setSelectedIndex(4);
    model->moveSelection(-1);
    EXPECT_EQ(model->selectedIndex(), 1) << "candidate 3 clamped as well";

    // With no rows there is no last row to clamp to. The index has to stay 1 rather than turn into
    // -1, and it is ready to use when the filter is cleared.
    model->setSearchText("zzz");
    model->moveSelection(-1);
    model->moveSelection(+1);
    EXPECT_EQ(model->selectedIndex(), 1) << "an empty list moves nothing";
}

TEST_F(PickerModel, LoadAppliesListsAndRepairsSelection)
{
    // Past the end of the three rows to come. showWith resets before it loads, and the two
    // together give 0, not the 2 that clamping to the last row would give.
    model->setSelectedIndex(7);
    showWith(fiveProjects().mid(0, 3), {dest("claude", false), dest("codex", true), dest("gemini", true)});
    EXPECT_EQ(model->projects().size(), 3);
    EXPECT_EQ(model->selectedIndex(), 0);
    EXPECT_EQ(model->selectedDestKey(), "codex") << "remembered key unavailable: first available";

    // A key missing from the list is treated differently from one that is listed but unavailable:
    // the load keeps it as it is. The hand-off is then refused by the model itself, with its own
    // message and the usual timed close, and the backend is not asked.
    model->setSelectedDestKey("claude");
    showWith(fiveProjects(), {dest("codex", true), dest("gemini", true)});
    EXPECT_EQ(model->selectedDestKey(), "claude") << "key not in the list stays";
    model->performFalve();
    EXPECT_EQ(model->resultMessage(), FalveViewModel::pickDestinationText);
    EXPECT_TRUE(backend.falves.isEmpty());
    EXPECT_TRUE(model->dismissPending());

    // Now the key is listed and unavailable, but there is no available one to change to.
    showWith(fiveProjects(), {dest("claude", false), dest("codex", false)});
    EXPECT_EQ(model->selectedDestKey(), "claude") << "nothing available: unchanged";
}

TEST_F(PickerModel, LoadFailureKeepsTheLists)
{
    showWith(fiveProjects(), {dest("claude", true)});
    // A second load without a reset, so the lists of the first answer are still there when the
    // failure arrives.
    model->load();
    backend.loads.takeLast()(std::unexpected(QStringLiteral("Can't reach the VANTLE server. refused")));
    EXPECT_EQ(model->loadError(), QStringLiteral("Can't reach the VANTLE server. refused"));
    EXPECT_EQ(model->projects().size(), 5);
    EXPECT_EQ(dismissals, 0);
    // Well past the two seconds after which an outcome of a hand-off would have closed the picker.
    clock.advance(5s);
    EXPECT_EQ(dismissals, 0) << "a load failure does not close the picker";
    model->reset();
    EXPECT_FALSE(model->loadError());
}

TEST_F(PickerModel, DestinationByNumberAndCycling)
{
    showWith(fiveProjects(), {dest("a", true), dest("b", false), dest("c", true), dest("d", true),
                              dest("e", true), dest("f", true)});
    model->setSelectedDestKey("a");
    // Numbers count from 1 over the whole list of six. 0, -1 and 7 are outside it and 2 is the
    // unavailable "b"; all four leave the selection alone.
    for (int number : {0, -1, 7, 2}) {
        model->selectDestination(number);
        EXPECT_EQ(model->selectedDestKey(), "a") << number;
    }
    model->selectDestination(3);
    EXPECT_EQ(model->selectedDestKey(), "c") << "counts unavailable ones too";
    // The key is stored by performFalve, so trying out destinations leaves the remembered one as
    // it was.
    EXPECT_FALSE(defaults->string("lastDestination")) << "choosing does not remember";

    // Cycling runs over the available keys, here the ring A, C. It wraps at both ends: C + 1 gives
    // A and A - 1 gives C. A key outside the ring, such as B or "zzz", goes to the first one, A,
    // in either direction. A step of 5 from A lands on 5 mod 2 = 1, which is C.
    showWith(fiveProjects(), {dest("A", true), dest("B", false), dest("C", true)});
    const struct {
        const char* from;
        int delta;
        const char* to;
    } cycles[] = {
        {"C", +1, "A"}, {"C", -1, "A"}, {"A", -1, "C"}, {"A", +1, "C"},
        {"B", +1, "A"}, {"B", -1, "A"}, {"zzz", -1, "A"}, {"A", 5, "C"},
    };
    for (const auto& c : cycles) {
        model->setSelectedDestKey(c.from);
        model->cycleDestination(c.delta);
        EXPECT_EQ(model->selectedDestKey(), c.to) << c.from << " " << c.delta;
    }
    // With an empty ring there is nothing to step to, and no remainder by zero may be taken; the
    // key stays.
    showWith(fiveProjects(), {dest("A", false)});
    model->setSelectedDestKey("A");
    model->cycleDestination(1);
    EXPECT_EQ(model->selectedDestKey(), "A") << "none available";
}

TEST_F(PickerModel, HandOffOutcomeTexts)
{
    // A failure shows its own text. Otherwise a message that is present wins, even an empty one,
    // and without a message the ok flag decides between the two fixed texts. A missing flag counts
    // as not ok.
    const struct {
        const char* what;
        PickerBackend::FalveOutcome outcome;
        QString text;
    } cases[] = {
        {"ok", FalveResult{true, {}, {}, {}, {}}, "Done."},
        {"ok with message", FalveResult{true, {}, QStringLiteral("Sent to Claude"), {}, {}}, "Sent to Claude"},
        {"not ok", FalveResult{false, {}, {}, {}, {}}, "Something went wrong."},
        {"empty object", FalveResult{}, "Something went wrong."},
        {"empty message", FalveResult{{}, {}, QStringLiteral(""), {}, {}}, ""},
        {"failure", std::unexpected(QStringLiteral("Server returned HTTP 500.")), "Server returned HTTP 500."},
    };
    for (const auto& c : cases) {
        showWith(fiveProjects(), {dest("claude", true)});
        // Each new showing puts the index back to 0, so the second row, p2, has to be selected
        // again for every case.
        model->setSelectedIndex(1);
        model->performFalve();
        ASSERT_EQ(backend.falves.size(), 1) << c.what;
        EXPECT_EQ(backend.falves[0].projectId, "p2");
        EXPECT_EQ(backend.falves[0].dest, "claude");
        EXPECT_TRUE(model->busy());
        // Taking the entry out keeps the queue at one request per case, which the size check above
        // relies on.
        backend.falves.takeFirst().done(c.outcome);
        EXPECT_FALSE(model->busy()) << c.what;
        // An ASSERT, because the next line dereferences the optional.
        ASSERT_TRUE(model->resultMessage()) << c.what;
        EXPECT_EQ(*model->resultMessage(), c.text) << c.what;
        EXPECT_TRUE(model->dismissPending());
    }
}

TEST_F(PickerModel, BusyIgnoresASecondHandOffAndClearsLoadError)
{
    showWith(fiveProjects(), {dest("claude", true)});
    // Leaves a load error standing above lists that can still be used, so the hand-off below has
    // both a project to send and an error to clear.
    model->load();
    backend.loads.takeLast()(std::unexpected(QStringLiteral("down")));
    model->performFalve();
    EXPECT_FALSE(model->loadError());
    // The first request has not been answered, so the model is busy and drops this call. Changing
    // the row in between is allowed, but it neither sends a new request nor alters the one under
    // way.
    model->performFalve();
    model->setSelectedIndex(2);
    model->performFalve();
    EXPECT_EQ(backend.falves.size(), 1);
    EXPECT_EQ(backend.falves[0].projectId, "p1") << "the request keeps the project it started with";
}

TEST_F(PickerModel, RemembersTheDestinationEvenWhenTheHandOffFails)
{
    showWith(fiveProjects(), {dest("claude", true), dest("gemini", true)});
    model->setSelectedDestKey("gemini");
    model->performFalve();
    // A second Defaults of the same name looks at what was stored, not at the model's own object.
    // The key therefore has to be written out while the request is still unanswered.
    Defaults reader(QStringLiteral("picker.model.test"));
    EXPECT_EQ(reader.string("lastDestination"), QStringLiteral("gemini")) << "written before the outcome";
    backend.falves.takeFirst().done(std::unexpected(QStringLiteral("boom")));
    EXPECT_EQ(reader.string("lastDestination"), QStringLiteral("gemini"));
    EXPECT_EQ(model->resultMessage(), QStringLiteral("boom"));
}

TEST_F(PickerModel, ClosesTwoSecondsAfterTheLastOutcome)
{
    showWith(fiveProjects(), {dest("claude", true)});
    model->performFalve();
    backend.falves.takeFirst().done(FalveResult{true, {}, {}, {}, {}});
    clock.advance(1500ms);
    EXPECT_EQ(dismissals, 0);
    // A second outcome at t + 1.5 s moves the close to t + 3.5 s.
    model->performFalve();
    backend.falves.takeFirst().done(FalveResult{true, {}, {}, {}, {}});
    // Now at t + 3.499 s. The close of the first outcome, due at t + 2 s, falls inside this step
    // and would show up here had the second outcome not replaced it.
    clock.advance(1999ms);
    EXPECT_EQ(dismissals, 0);
    clock.advance(1ms);
    EXPECT_EQ(dismissals, 1);
    clock.advance(10s);
    EXPECT_EQ(dismissals, 1) << "one close per outcome";

    // Showing again before the close cancels it.
    model->performFalve();
    backend.falves.takeFirst().done(FalveResult{true, {}, {}, {}, {}});
    // Halfway to the close; the reset has to take the pending close with it, or it would hide the
    // picker that was just shown again.
    clock.advance(1s);
    model->reset();
    clock.advance(5s);
    EXPECT_EQ(dismissals, 1);

    // Without onDismiss the close does nothing.
    model->onDismiss = nullptr;
    showWith(fiveProjects(), {dest("nope", true)});
    // A key that is not in the list ends the hand-off at once with the model's own message, which
    // starts the same two-second close. After 3 s it has run and is no longer pending, though
    // there was no callback to call.
    model->setSelectedDestKey("missing");
    model->performFalve();
    clock.advance(3s);
    EXPECT_FALSE(model->dismissPending());
}

// A hand-off belongs to the showing it started in. A reset frees the model for a new one at once,
// and the old answer, whenever it comes, goes to the log and changes nothing that is shown.
TEST_F(PickerModel, ResultOfAnEarlierShowingIsDropped)
{
    showWith(fiveProjects(), {dest("claude", true)});
    model->performFalve();
    ASSERT_EQ(backend.falves.size(), 1);
    // Held back, so that it can answer after the next hand-off has begun.
    auto first = backend.falves.takeFirst();

    // The user reopens the picker while that hand-off is in flight.
    showWith(fiveProjects(), {dest("claude", true)});
    EXPECT_FALSE(model->busy());
    // "gam" matches gamma alone, so the selected first row is now p3 and the two requests can be
    // told apart by project.
    model->setSearchText("gam");
    model->performFalve();
    ASSERT_EQ(backend.falves.size(), 1) << "a second hand-off can go out";
    EXPECT_EQ(backend.falves[0].projectId, "p3");

    test::LogCapture log;
    first.done(FalveResult{false, {}, QStringLiteral("old"), {}, {}});
    // The log names the project and destination of the request that was answered, p1, not those
    // selected now. This line is the one trace the user's earlier hand-off leaves.
    EXPECT_EQ(log.messages("vantle.picker"),
              QStringList{"hand-off of project p1 to claude did not succeed: old (not shown: the picker was "
                          "closed or shown again)"});
    EXPECT_TRUE(model->busy()) << "the stale result does not end the new hand-off";
    EXPECT_FALSE(model->resultMessage());
    EXPECT_FALSE(model->dismissPending());
    clock.advance(5s);
    EXPECT_EQ(dismissals, 0) << "nor close the picker the user is typing in";

    // The answer of the current showing is both shown and logged, as the second message and
    // without the note about being dropped.
    backend.falves.takeFirst().done(FalveResult{true, {}, {}, {}, {}});
    EXPECT_EQ(model->resultMessage(), QStringLiteral("Done."));
    EXPECT_EQ(log.messages("vantle.picker").value(1), "hand-off of project p3 to claude: Done.");

    // A failure that arrives after the picker is gone is logged as well.
    model->performFalve();
    auto last = backend.falves.takeFirst();
    // The dot, not the arrow: this destroys the model instead of starting a new showing. The
    // callback outlives it and must not touch it.
    model.reset();
    last.done(std::unexpected(QStringLiteral("Server returned HTTP 500.")));
    EXPECT_EQ(log.messages("vantle.picker").value(2),
              "hand-off of project p3 to claude failed: Server returned HTTP 500. (not shown: the picker "
              "was closed or shown again)");
    EXPECT_EQ(log.lines().last().type, QtWarningMsg);
}

TEST_F(PickerModel, OlderSlowerLoadIsDropped)
{
    model->reset();
    model->load();
    auto older = backend.loads.takeLast();
    model->reset();
    model->load();
    auto newer = backend.loads.takeLast();
    // Answers in the wrong order: the newer load first, then the older one with a single project
    // and no destinations. Were the older applied, the sizes below would be 1 and 0.
    newer(FalveTargetsResponse{fiveProjects(), {dest("claude", true)}});
    older(FalveTargetsResponse{fiveProjects().mid(0, 1), {}});
    EXPECT_EQ(model->projects().size(), 5);
    EXPECT_EQ(model->destinations().size(), 1);
    // The same callback called once more, now with a failure. An outdated load may not put up an
    // error either.
    older(std::unexpected(QStringLiteral("late failure")));
    EXPECT_FALSE(model->loadError());
}

TEST_F(PickerModel, SignalsAnnounceChanges)
{
    // The spies are in place before the first reset, so a signal sent without a change would be
    // counted too.
    QSignalSpy search(model.get(), &FalveViewModel::searchTextChanged);
    QSignalSpy projects(model.get(), &FalveViewModel::projectsChanged);
    QSignalSpy busy(model.get(), &FalveViewModel::busyChanged);
    QSignalSpy result(model.get(), &FalveViewModel::resultMessageChanged);
    showWith(fiveProjects(), {dest("claude", true)});
    model->setSearchText("a");
    model->performFalve();
    backend.falves.takeFirst().done(FalveResult{true, {}, {}, {}, {}});
    // One signal for each real change. Resetting an already empty search sends none, busy goes on
    // and off, and the message changes once, from nothing to "Done."
    EXPECT_EQ(search.count(), 1);
    EXPECT_EQ(projects.count(), 1);
    EXPECT_EQ(busy.count(), 2);
    EXPECT_EQ(result.count(), 1);
}
