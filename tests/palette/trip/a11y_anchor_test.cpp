// The field anchor on the in-memory element tree: capture, identity, web
// checks, drafts and verified insertion.
#include "palette/trip/FieldAnchor.h"
#include "platform/testing/MemoryAccessibility.h"
#include "platform/Clock.h"

#include <QUrl>
#include <gtest/gtest.h>

using namespace vantle;
using Node = MemoryAccessibility::Node;
using NodeId = MemoryAccessibility::NodeId;
using Placement = FieldAnchor::Placement;
using Failure = FieldAnchor::CaptureFailure;

namespace {

// Every test starts from one application with a window and a focused field, held in memory. A test
// captures a FieldAnchor from it, changes the tree the way an application or a user would, then
// inserts and checks both the reported placement and the text left in the field. The same anchor
// often serves twice, as the place to write and as the selection to write after. By default the
// text is "say hello there" with "hello" selected, units 4 to 9.
struct World {
    // Declared before the tree because the tree is built with it, and members are initialized in
    // the order of declaration.
    ManualClock clock;
    MemoryAccessibility ax{clock};
    AxApplication notes{4242, QStringLiteral("Notes"), QStringLiteral("org.example.Notes"), QStringLiteral("Notes")};
    NodeId app = -1;
    NodeId window = -1;
    NodeId field = -1;

    // The own process id differs from 4242, so a capture is not refused as this program's own
    // field. Focus, focused window and frontmost application must all be set for the capture to
    // succeed.
    explicit World(Node node = MemoryAccessibility::textArea(QStringLiteral("say hello there"), AxTextRange{4, 5}))
    {
        ax.setOwnProcessId(1);
        app = ax.addApplication(notes);
        window = ax.addChild(app, MemoryAccessibility::ofRole(AxRole::window));
        field = ax.addChild(window, std::move(node));
        ax.setFocus(app, field);
        ax.setFocusedWindow(app, window);
        ax.setFrontmost(notes);
    }
    std::expected<FieldAnchor, Failure> capture() { return FieldAnchor::capture(ax, notes); }
    // For tests in which the capture is not the question. A failed capture is recorded as a test
    // failure here; EXPECT is used because the function returns a value.
    FieldAnchor anchor()
    {
        auto a = capture();
        EXPECT_TRUE(a.has_value());
        return *a;
    }
    QString text() const { return ax.node(field).text; }
    // Writes the node directly, so it also works when setting the range through the accessibility
    // calls is made to fail.
    void select(qint64 location, qint64 length) { ax.node(field).selection = AxTextRange{location, length}; }
};

} // namespace

TEST(FieldAnchorCapture, RemembersFieldWindowRangeAndSelection)
{
    World w;
    const auto anchor = w.capture();
    ASSERT_TRUE(anchor.has_value());
    EXPECT_EQ(anchor->field(), w.ax.element(w.field));
    ASSERT_TRUE(anchor->window().has_value());
    EXPECT_EQ(*anchor->window(), w.ax.element(w.window));
    EXPECT_EQ(anchor->range(), (AxTextRange{4, 5}));
    EXPECT_EQ(anchor->selection(), QStringLiteral("hello"));
    EXPECT_FALSE(anchor->selectionRefusal().has_value());
    // Capturing shortens the time one message may take, so that an application that does not
    // answer cannot hold the caller for long.
    EXPECT_EQ(w.ax.messagingTimeout(), std::chrono::milliseconds(220));
}

TEST(FieldAnchorCapture, RefusesWhenTheFieldCannotBeTaken)
{
    // One reason for refusal: arrange brings it about in a fresh World, and expected is the
    // failure that must be named.
    struct Case {
        const char* name;
        std::function<void(World&)> arrange;
        Failure expected;
    };
    // Each entry upsets one condition of an otherwise good capture. A focus that cannot be read is
    // reported like no focus at all, and the palette in front counts like any other application in
    // front.
    const std::vector<Case> cases = {
        {"this program itself", [](World& w) { w.ax.setOwnProcessId(w.notes.pid); }, Failure::ownProcess},
        {"not trusted", [](World& w) { w.ax.setTrusted(false); }, Failure::notTrusted},
        {"terminated", [](World& w) { w.ax.setTerminated(w.notes.pid, true); }, Failure::terminated},
        {"another app frontmost",
         [](World& w) { w.ax.setFrontmost(AxApplication{77, QStringLiteral("Other"), {}, {}}); },
         Failure::notFrontmost},
        {"palette frontmost", [](World& w) { w.ax.setFrontmost(AxApplication{1, QStringLiteral("Palette"), {}, {}}); },
         Failure::notFrontmost},
        {"no frontmost app", [](World& w) { w.ax.setFrontmost(std::nullopt); }, Failure::notFrontmost},
        {"nothing focused", [](World& w) { w.ax.setFocus(w.app, std::nullopt); }, Failure::noFocusedElement},
        {"focus read fails",
         [](World& w) { w.ax.node(w.app).failing.insert(MemoryAccessibility::failFocusedElement); },
         Failure::noFocusedElement},
        {"element of another process", [](World& w) { w.ax.setReportedProcess(w.field, 99); }, Failure::otherProcess},
        {"password field", [](World& w) { w.ax.node(w.field).subrole = AxSubrole::secureTextField; },
         Failure::secureField},
    };
    for (const Case& c : cases) {
        World w;
        c.arrange(w);
        const auto anchor = w.capture();
        ASSERT_FALSE(anchor.has_value()) << c.name;
        EXPECT_EQ(anchor.error(), c.expected) << c.name;
        // The lighter question for the focused element must give nothing in the same situations.
        EXPECT_FALSE(FieldAnchor::focused(w.ax, w.notes).has_value()) << c.name;
    }
}

// The frontmost application the caller has just read stands for the layer's.
TEST(FieldAnchorCapture, TheCallersFrontmostApplicationIsTheOneChecked)
{
    const AxApplication other{77, QStringLiteral("Other"), {}, {}};
    World w;
    // The tree still has Notes in front, yet the capture is refused: the application passed in is
    // the one compared.
    const auto refused = FieldAnchor::capture(w.ax, w.notes, other);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), Failure::notFrontmost);

    // Now the other way round: the tree says another application is in front, and the passed value
    // lets the capture through.
    w.ax.setFrontmost(other);
    const auto taken = FieldAnchor::capture(w.ax, w.notes, w.notes);
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->selection(), QStringLiteral("hello"));
}

TEST(FieldAnchorCapture, SelectionFailingThePacketRuleIsDroppedWithItsReason)
{
    struct Case {
        QString text;
        AxTextRange selected;
        bool refused;
    };
    // One character over the limit. The letters are ASCII, so characters and bytes are the same
    // number.
    const QString huge(maximumPacketBytes + 1, QLatin1Char('a'));
    const std::vector<Case> cases = {
        {QStringLiteral("a   b"), {1, 3}, true},                   // blank
        {QStringLiteral("a\u0000b"), {0, 3}, true},                // NUL
        {huge, {0, huge.size()}, true},                            // too long
        {QStringLiteral("caret only"), {5, 0}, false},             // nothing selected
    };
    // The range is kept even where the text is dropped, so an anchor can know where a selection
    // was without having its content. A mere caret has no selection either, but it is no refusal
    // and gives no reason.
    for (const Case& c : cases) {
        World w(MemoryAccessibility::textArea(c.text, c.selected));
        const auto anchor = w.anchor();
        EXPECT_EQ(anchor.range(), c.selected);
        EXPECT_FALSE(anchor.selection().has_value());
        EXPECT_EQ(anchor.selectionRefusal().has_value(), c.refused);
        if (c.refused) {
            EXPECT_EQ(*anchor.selectionRefusal(), PolicyError::invalidText);
        }
    }
}

// Capture and writing have separate rules: a search field may be read from, but the insertion is
// refused and the query stays as it was.
TEST(FieldAnchorCapture, SearchFieldIsCapturedButNeverWritten)
{
    Node node = MemoryAccessibility::textField(QStringLiteral("query"));
    node.subrole = AxSubrole::searchField;
    World w(node);
    const auto anchor = w.anchor();
    EXPECT_EQ(anchor.insert(QStringLiteral("more")), Placement::unavailable);
    EXPECT_EQ(w.text(), QStringLiteral("query"));
}

// Range and selected text are read separately, so losing one does not cost the other. This is no
// contradiction in what the application reports, so the selection does not count as inexact.
TEST(FieldAnchorCapture, UnreadableRangeLeavesRangeAbsent)
{
    World w;
    w.ax.node(w.field).failing.insert(MemoryAccessibility::failSelectedRange);
    const auto anchor = w.anchor();
    EXPECT_FALSE(anchor.range().has_value());
    EXPECT_EQ(anchor.selection(), QStringLiteral("hello"));
    EXPECT_FALSE(anchor.selectionInexact());
}

// A selection the application reports in a way that contradicts itself is
// neither taken nor written after, and the anchor says why.
TEST(FieldAnchorCapture, InexactSelectionIsDroppedAndSaidSo)
{
    World w;
    w.ax.node(w.field).failing.insert(MemoryAccessibility::inexactSelection);
    const auto anchor = w.anchor();
    EXPECT_FALSE(anchor.selection().has_value());
    EXPECT_FALSE(anchor.range().has_value());
    EXPECT_TRUE(anchor.selectionInexact());
    // Without a range there is no known end of the selection to write after, so the field is left
    // alone.
    EXPECT_EQ(anchor.insert(QStringLiteral("reply"), anchor), Placement::unavailable);
    EXPECT_EQ(w.text(), QStringLiteral("say hello there"));
}

TEST(FieldAnchorCapture, StalledApplicationEndsWithinTheBudget)
{
    World w;
    // Every message takes 300 ms: the capture needs more than the budget allows.
    w.ax.setAfterMessage([&] { w.clock.advance(std::chrono::milliseconds(300)); });
    const qint64 start = w.clock.monotonicMs();
    const auto anchor = w.capture();
    // The budget cannot stop a message that is already under way, so one message of 300 ms may run
    // over it.
    EXPECT_LE(w.clock.monotonicMs() - start, FieldAnchor::captureBudget.count() + 300);
    // The reads after the budget failed: no window, so the anchor is unusable.
    ASSERT_TRUE(anchor.has_value());
    // Running out of time is no capture failure. What was read in time is kept, the rest is
    // absent, and the missing window is enough to forbid writing.
    EXPECT_FALSE(anchor->window().has_value());
    EXPECT_FALSE(anchor->range().has_value());
    EXPECT_EQ(anchor->insert(QStringLiteral("x")), Placement::unavailable);
}

TEST(FieldAnchorMatch, SameFieldSameWindowSameProcess)
{
    World w;
    const auto a = w.anchor();
    // Two captures of the same field are equal in identity; they need not be the same object.
    EXPECT_TRUE(a.matches(w.anchor()));

    // A second field in the same window: the process and the window still agree, so only the field
    // can break the match.
    const NodeId other = w.ax.addChild(w.window, MemoryAccessibility::textField());
    w.ax.setFocus(w.app, other);
    EXPECT_FALSE(a.matches(w.anchor()));

    // The original field has the focus again, but another window is the focused one. The window
    // alone is enough to break the match.
    w.ax.setFocus(w.app, w.field);
    const NodeId otherWindow = w.ax.addChild(w.app, MemoryAccessibility::ofRole(AxRole::window));
    w.ax.setFocusedWindow(w.app, otherWindow);
    EXPECT_FALSE(a.matches(w.anchor()));
}

TEST(FieldAnchorMatch, AnchorWithoutWindowMatchesNothingAndIsNeverWritten)
{
    World w(MemoryAccessibility::textArea(QStringLiteral("abc")));
    w.ax.node(w.app).failing.insert(MemoryAccessibility::failFocusedWindow);
    const auto a = w.anchor();
    EXPECT_FALSE(a.window().has_value());
    // Not even the anchor itself matches, because an unknown window cannot be shown to be the same
    // one.
    EXPECT_FALSE(a.matches(a));
    EXPECT_EQ(a.insert(QStringLiteral("x")), Placement::unavailable);
    EXPECT_EQ(w.text(), QStringLiteral("abc"));
}

namespace {

// A browser window with a page `depth` levels above the field.
struct Web : World {
    NodeId page = -1;
    // The base constructor first builds the Notes tree. The members are then pointed at the
    // browser's own tree, so that the helpers of World, such as anchor() and text(), work on the
    // field in the page.
    Web(int depth, QVariant address, AxApplication browser)
        : World(MemoryAccessibility::textArea())
    {
        notes = browser;
        ax.setFrontmost(browser);
        app = ax.addApplication(browser);
        window = ax.addChild(app, MemoryAccessibility::ofRole(AxRole::window));
        page = ax.addChild(window, MemoryAccessibility::ofRole(AxRole::webArea));
        // The address may be a QUrl, a string or something else entirely, since applications
        // differ in what they report.
        ax.node(page).url = std::move(address);
        NodeId parent = page;
        // Runs depth - 1 times: with depth 1 the field hangs directly under the page, with depth 3
        // two plain elements stand between them.
        for (int level = 1; level < depth; ++level)
            parent = ax.addChild(parent, MemoryAccessibility::ofRole(AxRole::other));
        field = ax.addChild(parent, MemoryAccessibility::textArea());
        ax.setFocus(app, field);
        ax.setFocusedWindow(app, window);
    }
};

AxApplication chrome() { return {5000, QStringLiteral("Chrome"), QStringLiteral("google-chrome"), QStringLiteral("Google-chrome")}; }

} // namespace

TEST(FieldAnchorWeb, BelongsOnlyToTheHttpsHostOfItsPage)
{
    struct Case {
        QVariant address;
        QString host;
        bool belongs;
    };
    // The host is compared without regard to case, but the scheme must be https, and a string that
    // spells it in capitals is refused. A different host, an unparsable text, a number and an
    // absent address all mean that the field belongs to no known site.
    const std::vector<Case> cases = {
        {QUrl(QStringLiteral("https://chat.example.com/c/1")), QStringLiteral("chat.example.com"), true},
        {QStringLiteral("https://Chat.Example.com/c/1"), QStringLiteral("chat.EXAMPLE.com"), true},
        {QStringLiteral("http://chat.example.com/"), QStringLiteral("chat.example.com"), false},
        {QStringLiteral("HTTPS://chat.example.com/"), QStringLiteral("chat.example.com"), false},
        {QStringLiteral("https://other.example.com/"), QStringLiteral("chat.example.com"), false},
        {QStringLiteral("not a url"), QStringLiteral("chat.example.com"), false},
        {QVariant(42), QStringLiteral("chat.example.com"), false},
        {QVariant(), QStringLiteral("chat.example.com"), false},
    };
    for (const Case& c : cases) {
        Web w(3, c.address, chrome());
        EXPECT_EQ(w.anchor().belongs(c.host), c.belongs) << c.address.toString().toStdString();
    }
}

TEST(FieldAnchorWeb, WalkLooksAtTheFieldAndThirtyOneAncestors)
{
    // depth 31: the page is the 32nd element looked at.
    Web found(31, QStringLiteral("https://chat.example.com/"), chrome());
    // The field is the first element, 30 plain ones follow, and the page is number 32, the last
    // one looked at.
    EXPECT_TRUE(found.anchor().belongs(QStringLiteral("chat.example.com")));
    EXPECT_FALSE(found.anchor().isBrowserChrome());

    // One level more makes the page number 33, out of reach. The field then loses its site and is
    // taken for part of the browser's own controls, so too short a walk would also forbid writing.
    Web tooDeep(32, QStringLiteral("https://chat.example.com/"), chrome());
    EXPECT_FALSE(tooDeep.anchor().belongs(QStringLiteral("chat.example.com")));
    EXPECT_TRUE(tooDeep.anchor().isBrowserChrome());
}

TEST(FieldAnchorWeb, BrowserChromeIsABrowserFieldOutsideAnyPage)
{
    struct Case {
        AxApplication app;
        bool chrome;
    };
    // Either of the last two names of an application is enough to know a browser by: Edge is given
    // only the first of them, Opera and Firefox only the second. Notes has both and matches
    // neither.
    const std::vector<Case> cases = {
        {chrome(), true},
        {{6000, QStringLiteral("Edge"), QStringLiteral("microsoft-edge"), {}}, true},
        {{6001, QStringLiteral("Opera"), {}, QStringLiteral("Opera")}, true},
        {{6002, QStringLiteral("Firefox"), {}, QStringLiteral("firefox-esr")}, true},
        {{6003, QStringLiteral("Notes"), QStringLiteral("org.example.Notes"), QStringLiteral("Notes")}, false},
    };
    for (const Case& c : cases) {
        // The tree built here is replaced by the one below, as in Web, but without a page above
        // the field.
        World w(MemoryAccessibility::textField(QStringLiteral("address bar")));
        w.notes = c.app;
        w.app = w.ax.addApplication(c.app);
        w.window = w.ax.addChild(w.app, MemoryAccessibility::ofRole(AxRole::window));
        w.field = w.ax.addChild(w.window, MemoryAccessibility::textField(QStringLiteral("address bar")));
        w.ax.setFocus(w.app, w.field);
        w.ax.setFocusedWindow(w.app, w.window);
        w.ax.setFrontmost(c.app);
        const auto anchor = w.anchor();
        EXPECT_EQ(anchor.isBrowserChrome(), c.chrome) << c.app.name.toStdString();
        // Text meant for an editor must not end up in an address bar, so such a field is never
        // written.
        if (c.chrome) {
            EXPECT_EQ(anchor.insert(QStringLiteral("text")), Placement::unavailable);
        }
    }
    // The same browser with a page above the field, which shows that the missing page decides and
    // not the browser alone.
    Web inPage(2, QStringLiteral("https://chat.example.com/"), chrome());
    EXPECT_FALSE(inPage.anchor().isBrowserChrome());
}

TEST(FieldAnchorEditor, EmptyEditorAndBoundedDraft)
{
    {
        // An empty editor has no draft: the result is absent and not an empty string.
        World w(MemoryAccessibility::textArea());
        const auto a = w.anchor();
        EXPECT_TRUE(a.isEmptyEditor());
        EXPECT_FALSE(a.boundedDraft().has_value());
    }
    {
        World w(MemoryAccessibility::textArea(QStringLiteral("draft 😀")));
        const auto a = w.anchor();
        EXPECT_FALSE(a.isEmptyEditor());
        EXPECT_EQ(a.boundedDraft(), QStringLiteral("draft 😀"));
        // The anchor asks the field again at each call, so a failure that begins after the capture
        // is noticed. Unreadable text must not pass for an empty editor, or a draft that is there
        // would be overlooked.
        w.ax.node(w.field).failing.insert(MemoryAccessibility::failCharacters);
        EXPECT_FALSE(a.isEmptyEditor());
        EXPECT_FALSE(a.boundedDraft().has_value());
    }
    {
        // Exactly the maximum is still a draft, and one more byte makes it none; it is not
        // shortened to fit.
        World w(MemoryAccessibility::textArea(QString(maximumPacketBytes, QLatin1Char('a'))));
        EXPECT_TRUE(w.anchor().boundedDraft().has_value());
        w.ax.node(w.field).text += QLatin1Char('a');
        EXPECT_FALSE(w.anchor().boundedDraft().has_value());
    }
    {
        // Spaces and line breaks alone are not a draft, although the field is not without text.
        World w(MemoryAccessibility::textArea(QStringLiteral("   \n ")));
        EXPECT_FALSE(w.anchor().boundedDraft().has_value());
    }
}

TEST(FieldAnchorInsert, TypesAtTheCaretAndReadsItBack)
{
    World w(MemoryAccessibility::textArea(QStringLiteral("ab"), AxTextRange{1, 0}));
    // The caret stands between the two letters, and nothing is selected that the write could
    // replace.
    const auto a = w.anchor();
    EXPECT_EQ(a.insert(QStringLiteral("XY")), Placement::inserted);
    EXPECT_EQ(w.text(), QStringLiteral("aXYb"));
}

TEST(FieldAnchorInsert, NeverTypesOverSelectedText)
{
    World w; // "hello" selected
    // No anchor is passed to write after, so the selection is not collapsed first, and writing
    // would replace "hello".
    EXPECT_EQ(w.anchor().insert(QStringLiteral("X")), Placement::unavailable);
    EXPECT_EQ(w.text(), QStringLiteral("say hello there"));
}

TEST(FieldAnchorInsert, AfterTheCapturedSelectionOnANewLine)
{
    World w;
    const auto origin = w.anchor();
    // The selection ends at 4 + 5 = 9. The caret is set there, then a line break and the text are
    // written, so the space that followed "hello" now follows "REPLY".
    EXPECT_EQ(origin.insert(QStringLiteral("REPLY"), origin), Placement::inserted);
    EXPECT_EQ(w.text(), QStringLiteral("say hello\nREPLY there"));
}

TEST(FieldAnchorInsert, AfterTheSelectionInAOneLineFieldFollowsASpace)
{
    // A one-line field has no next line to put the text on.
    World w(MemoryAccessibility::textField(QStringLiteral("say hello there"), AxTextRange{4, 5}));
    // The caret goes to 9 as in a text area; only the separator in front of the text differs.
    const auto origin = w.anchor();
    EXPECT_EQ(origin.insert(QStringLiteral("REPLY"), origin), Placement::inserted);
    EXPECT_EQ(w.text(), QStringLiteral("say hello REPLY there"));
}

// A line break cannot stand in a one-line field: every kind becomes a space
// there, after a selection and at the caret; a text area keeps them.
TEST(FieldAnchorInsert, LineBreaksInAOneLineFieldBecomeSpaces)
{
    // Five kinds of break between six words. The pair \r\n counts as one, so it becomes one space
    // and not two.
    const QString answer = QStringLiteral("one\ntwo\r\nthree\rfour\u2028five\u2029six");
    const QString spaced = QStringLiteral("one two three four five six");
    {
        World w(MemoryAccessibility::textField(QStringLiteral("say hello there"), AxTextRange{4, 5}));
        const auto origin = w.anchor();
        EXPECT_EQ(origin.insert(answer, origin), Placement::inserted);
        EXPECT_EQ(w.text(), QStringLiteral("say hello ") + spaced + QStringLiteral(" there"));
    }
    {
        World w(MemoryAccessibility::textField(QStringLiteral("ab"), AxTextRange{1, 0}));
        EXPECT_EQ(w.anchor().insert(answer), Placement::inserted);
        EXPECT_EQ(w.text(), QStringLiteral("a") + spaced + QStringLiteral("b"));
    }
    {
        // The same text goes unchanged into a text area, so the replacement depends on the field
        // and not on the answer.
        World w(MemoryAccessibility::textArea(QStringLiteral("ab"), AxTextRange{1, 0}));
        EXPECT_EQ(w.anchor().insert(answer), Placement::inserted);
        EXPECT_EQ(w.text(), QStringLiteral("a") + answer + QStringLiteral("b"));
    }
}

// A toolkit drops the selection of a field that is not focused when another
// application takes the primary selection (the caret stays at one end), or
// selects the whole text when the field takes the focus again. With the
// field's text as it was, the captured selection is put back and the return
// lands after it; any other change leaves the field alone.
TEST(FieldAnchorInsert, ADroppedSelectionIsPutBackOnlyWhileTheTextIsUnchanged)
{
    // Here change happens between capture and insertion, and text is what the field must hold
    // afterwards, including the edits that the change itself made.
    struct Case {
        const char* name;
        std::function<void(World&)> change;
        Placement expected;
        QString text;
    };
    const QString placed = QStringLiteral("say hello\nREPLY there");
    const QString untouched = QStringLiteral("say hello there");
    // The selection covered 4 to 9 of 15 units. A caret at 9 or 4, or a selection of 0 to 15, is
    // what a toolkit leaves behind. A caret at 2 or a selection of 0 to 3 must come from the user
    // and is respected.
    const std::vector<Case> cases = {
        {"collapsed to its end", [](World& w) { w.select(9, 0); }, Placement::inserted, placed},
        {"collapsed to its start", [](World& w) { w.select(4, 0); }, Placement::inserted, placed},
        {"whole text selected", [](World& w) { w.select(0, 15); }, Placement::inserted, placed},
        {"caret moved elsewhere", [](World& w) { w.select(2, 0); }, Placement::unavailable, untouched},
        {"another part selected", [](World& w) { w.select(0, 3); }, Placement::unavailable, untouched},
        {"text edited, caret at the end",
         [](World& w) {
             // The caret is where the first case accepts it, so only the changed text gives the
             // edit away.
             w.ax.node(w.field).text = QStringLiteral("say hello there!");
             w.select(9, 0);
         },
         Placement::unavailable, QStringLiteral("say hello there!")},
        {"text edited, all selected",
         [](World& w) {
             // All 14 units are selected, as a toolkit would do on focus; again the text alone
             // tells that this is no longer the captured field content.
             w.ax.node(w.field).text = QStringLiteral("say hello here");
             w.select(0, 14);
         },
         Placement::unavailable, QStringLiteral("say hello here")},
        {"the selection cannot be set",
         [](World& w) {
             w.select(9, 0);
             w.ax.node(w.field).failing.insert(MemoryAccessibility::failSetSelectedRange);
         },
         Placement::unavailable, untouched},
        {"focus moved to another field",
         [](World& w) {
             w.select(9, 0);
             // The new field holds the same text, so comparing texts would not be enough: the
             // element itself must still be the focused one.
             w.ax.setFocus(w.app, w.ax.addChild(w.window, MemoryAccessibility::textArea(QStringLiteral("say hello there"))));
         },
         Placement::unavailable, untouched},
    };
    for (const Case& c : cases) {
        World w;
        const auto origin = w.anchor();
        // The whole text taken at capture is what the later comparison rests on; without it no
        // selection could be put back.
        ASSERT_EQ(origin.text(), untouched);
        c.change(w);
        EXPECT_EQ(origin.insert(QStringLiteral("REPLY"), origin), c.expected) << c.name;
        EXPECT_EQ(w.text(), c.text) << c.name;
    }
    // Without an anchor to return after, nothing is put back: a selection
    // is never typed over.
    World w;
    w.select(0, 15);
    EXPECT_EQ(w.anchor().insert(QStringLiteral("REPLY")), Placement::unavailable);
}

// At offset 0 nothing stands before the insertion point, so no separator is written.
TEST(FieldAnchorInsert, AfterACaretAtTheStartHasNoLeadingNewLine)
{
    World w(MemoryAccessibility::textArea(QStringLiteral("body"), AxTextRange{0, 0}));
    const auto origin = w.anchor();
    EXPECT_EQ(origin.insert(QStringLiteral("REPLY"), origin), Placement::inserted);
    EXPECT_EQ(w.text(), QStringLiteral("REPLYbody"));
}

TEST(FieldAnchorInsert, AfterIsRefusedWhenTheFieldChangedSinceCapture)
{
    struct Case {
        const char* name;
        std::function<void(World&)> change;
    };
    // Together these cover range, selected text, focused element and frontmost application. In the
    // edited case the range is still 4 to 9 and only the letters differ, so comparing ranges alone
    // would let it through.
    const std::vector<Case> cases = {
        {"selection moved", [](World& w) { w.select(0, 3); }},
        {"caret moved", [](World& w) { w.select(2, 0); }},
        {"selected text edited",
         [](World& w) { w.ax.node(w.field).text = QStringLiteral("say HELLO there"); }},
        {"focus moved to another field",
         [](World& w) { w.ax.setFocus(w.app, w.ax.addChild(w.window, MemoryAccessibility::textArea())); }},
        {"another app frontmost",
         [](World& w) { w.ax.setFrontmost(AxApplication{77, QStringLiteral("Other"), {}, {}}); }},
    };
    for (const Case& c : cases) {
        World w;
        const auto origin = w.anchor();
        c.change(w);
        // Taken after the change, because one of the cases edits the text itself; what matters is
        // that the insertion adds nothing.
        const QString before = w.text();
        EXPECT_EQ(origin.insert(QStringLiteral("REPLY"), origin), Placement::unavailable) << c.name;
        EXPECT_EQ(w.text(), before) << c.name;
    }
}

TEST(FieldAnchorInsert, RefusesTextsThatFailThePacketRule)
{
    // The rule counts UTF-8 bytes: half the maximum plus one characters of two bytes each exceed
    // it, although the number of characters does not.
    const QString tooLong(maximumPacketBytes / 2 + 1, QChar(0x00E9)); // two UTF-8 bytes each
    for (const QString& text : {QString(), QStringLiteral("  \n\t"), QStringLiteral("a\u0000b"), tooLong}) {
        World w(MemoryAccessibility::textArea(QStringLiteral("ab")));
        EXPECT_EQ(w.anchor().insert(text), Placement::unavailable);
        EXPECT_EQ(w.text(), QStringLiteral("ab"));
    }
}

TEST(FieldAnchorInsert, RefusesFieldsThatMayNotBeWritten)
{
    struct Case {
        const char* name;
        std::function<void(World&)> arrange;
    };
    const std::vector<Case> cases = {
        {"not a text role", [](World& w) { w.ax.node(w.field).role = AxRole::staticText; }},
        {"role unreadable", [](World& w) { w.ax.node(w.field).failing.insert(MemoryAccessibility::failRole); }},
        {"selected text not settable", [](World& w) { w.ax.node(w.field).selectedTextSettable = false; }},
        {"range unreadable",
         [](World& w) { w.ax.node(w.field).failing.insert(MemoryAccessibility::failSelectedRange); }},
        {"text unreadable before the write",
         [](World& w) { w.ax.node(w.field).failing.insert(MemoryAccessibility::failStringForRange); }},
    };
    for (const Case& c : cases) {
        World w(MemoryAccessibility::textArea(QStringLiteral("ab")));
        // The anchor is taken while the field is still good. The refusals below therefore come
        // from checks made at the time of writing, not from the capture.
        const auto a = w.anchor();
        c.arrange(w);
        EXPECT_EQ(a.insert(QStringLiteral("x")), Placement::unavailable) << c.name;
        EXPECT_EQ(w.text(), QStringLiteral("ab")) << c.name;
    }
}

TEST(FieldAnchorInsert, UnconfirmedWritesAreUncertain)
{
    // In each case the write was attempted and its outcome cannot be confirmed. Calling it
    // unavailable would suggest that the field is untouched, and a retry could then put the text
    // in twice.
    struct Case {
        const char* name;
        std::function<void(World&)> arrange;
    };
    const std::vector<Case> cases = {
        {"application changes the text", [](World& w) {
             // The field ends up with "XY" where "xy" was sent, so the text read back does not
             // match.
             w.ax.node(w.field).onWrite = [](const QString& s) { return s.toUpper(); };
         }},
        {"write reports an error",
         [](World& w) { w.ax.node(w.field).failing.insert(MemoryAccessibility::failSetSelectedText); }},
        {"read-back fails",
         [](World& w) {
             // The failure begins only inside the write, so the reads before it succeed. Set
             // earlier, it would make the insertion unavailable instead, as in the test above.
             w.ax.node(w.field).onWrite = [&w](const QString& s) {
                 w.ax.node(w.field).failing.insert(MemoryAccessibility::failStringForRange);
                 return s;
             };
         }},
        // An insert the application applied late, on top of the typed text:
        // the text at the insertion point reads right, the field does not.
        {"a second copy follows the text",
         [](World& w) { w.ax.node(w.field).onWrite = [](const QString& s) { return s + s; }; }},
        {"a copy lands elsewhere in the field",
         [](World& w) {
             // A copy is put at the front of the field before the text is applied as asked. The
             // text at the insertion point is then correct, so only a comparison of the whole
             // field finds the copy.
             w.ax.node(w.field).onWrite = [&w](const QString& s) {
                 w.ax.node(w.field).text.prepend(s);
                 // Moves the caret along with the text it stood in, so that the regular copy still
                 // lands in the right place.
                 w.ax.node(w.field).selection.location += s.size();
                 return s;
             };
         }},
    };
    for (const Case& c : cases) {
        World w(MemoryAccessibility::textArea(QStringLiteral("ab")));
        const auto a = w.anchor();
        c.arrange(w);
        EXPECT_EQ(a.insert(QStringLiteral("xy")), Placement::uncertain) << c.name;
    }
}

// The selection must be collapsed before writing. As that fails, "hello" is still selected and a
// write would replace it, so nothing is sent.
TEST(FieldAnchorInsert, CollapseFailureLeavesTextUntouched)
{
    World w;
    const auto origin = w.anchor();
    w.ax.node(w.field).failing.insert(MemoryAccessibility::failSetSelectedRange);
    EXPECT_EQ(origin.insert(QStringLiteral("REPLY"), origin), Placement::unavailable);
    EXPECT_EQ(w.text(), QStringLiteral("say hello there"));
}

// An application on a loaded machine misses a messaging time-out now and
// then: each read and the collapse of the selection is asked once more, and
// the return lands; a second time-out in a row refuses it, with nothing
// written.
TEST(FieldAnchorInsert, AReadOrCollapseThatTimedOutIsAskedOnceMore)
{
    // The role and the collapse time out at their first call; the reads of
    // the caret and the text right after the collapse (the capture reads
    // them too, earlier) at their first call after it.
    const struct {
        // The call that times out, and whether the time-out is set up only once the caret stands
        // at the end of the selection.
        QString call;
        bool afterCollapse;
    } cases[] = {
        {MemoryAccessibility::failRole, false},          {MemoryAccessibility::failSetSelectedRange, false},
        {MemoryAccessibility::failSelectedRange, true},  {MemoryAccessibility::failCharacters, true},
        {MemoryAccessibility::failStringForRange, true},
    };
    for (const auto& c : cases) {
        World w;
        const auto origin = w.anchor();
        bool armed = false;
        // Sets up a single time-out. The entry is used up when the call meets it, so the second
        // attempt goes through.
        const auto arm = [&] {
            armed = true;
            w.ax.node(w.field).timingOutOnce.insert(c.call);
        };
        if (!c.afterCollapse)
            arm();
        // Runs after every message. The caret at 9 shows that the collapse has taken effect, and
        // the flag keeps the time-out from being set up a second time.
        w.ax.setAfterMessage([&] {
            if (!armed && w.ax.node(w.field).selection == AxTextRange{9, 0})
                arm();
        });
        EXPECT_EQ(origin.insert(QStringLiteral("REPLY"), origin), Placement::inserted) << c.call.toStdString();
        // These two checks show that the time-out was set up and then met. Without them a case
        // could pass in which the call was never made.
        EXPECT_TRUE(armed) << c.call.toStdString();
        EXPECT_TRUE(w.ax.node(w.field).timingOutOnce.isEmpty()) << c.call.toStdString();
        EXPECT_EQ(w.text(), QStringLiteral("say hello\nREPLY there")) << c.call.toStdString();
    }
    // Twice in a row: refused, with nothing written.
    World w;
    const auto origin = w.anchor();
    // Set up again after every message, so the second attempt to collapse the selection times out
    // as well.
    w.ax.setAfterMessage([&w] { w.ax.node(w.field).timingOutOnce.insert(MemoryAccessibility::failSetSelectedRange); });
    EXPECT_EQ(origin.insert(QStringLiteral("REPLY"), origin), Placement::unavailable);
    EXPECT_EQ(w.text(), QStringLiteral("say hello there"));
}

// A placement whose application may still apply an insert it said it made
// hands the field's text as placed to be watched; any other placement does
// not. The watch's reads tell the text as placed from anything else.
TEST(FieldAnchorInsert, APlacementThatMayChangeLateIsHandedToBeWatched)
{
    World w;
    const auto origin = w.anchor();
    // Starts with a value to show that an insertion with nothing to watch clears what an earlier
    // one may have left.
    std::optional<QString> watch = QStringLiteral("stale");
    EXPECT_EQ(origin.insert(QStringLiteral("REPLY"), origin, &watch), Placement::inserted);
    EXPECT_FALSE(watch.has_value());

    World late;
    late.ax.node(late.field).changesLate = true;
    const auto anchor = late.anchor();
    // The placement still counts as inserted; the text to watch is handed over in addition and
    // does not change the result.
    EXPECT_EQ(anchor.insert(QStringLiteral("REPLY"), anchor, &watch), Placement::inserted);
    EXPECT_EQ(watch, QStringLiteral("say hello\nREPLY there"));
    // The answer has three states: true while the field reads as placed, false once it differs, as
    // after the second "REPLY", and absent when it cannot be read. An unreadable field must not be
    // mistaken for a changed one.
    EXPECT_EQ(anchor.readsAs(*watch), true);
    late.ax.node(late.field).text += QStringLiteral("REPLY");
    EXPECT_EQ(anchor.readsAs(*watch), false);
    late.ax.node(late.field).failing.insert(MemoryAccessibility::failCharacters);
    EXPECT_EQ(anchor.readsAs(*watch), std::nullopt);
}

TEST(FieldAnchorInsert, WorksInUtf16UnitsAroundEmoji)
{
    // "😀 hi 😀" with "hi" selected: UTF-16 offsets 3..5.
    World w(MemoryAccessibility::textArea(QStringLiteral("😀 hi 😀"), AxTextRange{3, 2}));
    const auto origin = w.anchor();
    EXPECT_EQ(origin.selection(), QStringLiteral("hi"));
    // The first emoji takes two units and the space one, so "hi" begins at 3 and the caret goes to
    // 3 + 2 = 5. Counting code points would put it one unit off.
    EXPECT_EQ(origin.insert(QStringLiteral("🙂 ok"), origin), Placement::inserted);
    EXPECT_EQ(w.text(), QStringLiteral("😀 hi\n🙂 ok 😀"));
}

TEST(FieldAnchorInsert, GuardsRightBeforeTheWrite)
{
    const AxApplication other{77, QStringLiteral("Other"), {}, {}};
    struct Case {
        const char* name;
        Node field;
        // Applied between capture and insertion, so the capture sees an ordinary field.
        std::function<void(World&)> arrange; // after capture
    };
    const std::vector<Case> cases = {
        // The application takes the collapse of the selection without an
        // error but leaves the selection where it was: writing now would
        // replace the user's selected text.
        {"caret not at the insertion point", MemoryAccessibility::textArea(QStringLiteral("say hello there"), AxTextRange{4, 5}),
         [](World& w) { w.ax.node(w.field).ignoresSelectedRange = true; }},
        // Another application comes to the front once the caret is placed.
        {"frontmost changed before the write", MemoryAccessibility::textArea(QStringLiteral("say hello there"), AxTextRange{4, 5}),
         [other](World& w) {
             // Waits for the caret to reach 9 and only then changes the frontmost application. A
             // check made before the caret was placed would miss it, so the application in front
             // has to be checked again just before the write.
             w.ax.setAfterMessage([&w, other] {
                 if (w.ax.node(w.field).selection == AxTextRange{9, 0})
                     w.ax.setFrontmost(other);
             });
         }},
        // A selection of blanks is kept as a range without text: with both
        // selections absent, only a caret is a place to write after.
        {"selection without usable text", MemoryAccessibility::textArea(QStringLiteral("say      there"), AxTextRange{3, 5}),
         [](World&) {}},
    };
    for (const Case& c : cases) {
        World w(c.field);
        const auto origin = w.anchor();
        const QString before = w.text();
        c.arrange(w);
        EXPECT_EQ(origin.insert(QStringLiteral("REPLY"), origin), Placement::unavailable) << c.name;
        EXPECT_EQ(w.text(), before) << c.name;
    }
}

// The field turns the text down without taking any of it, so the result is unavailable. A write
// that merely reports an error is uncertain, as a test above shows, because it may have taken
// effect.
TEST(FieldAnchorInsert, TextTheFieldCannotTakeIsNothingWritten)
{
    World w(MemoryAccessibility::textField(QStringLiteral("ab"), AxTextRange{1, 0}));
    w.ax.node(w.field).failing.insert(MemoryAccessibility::refuseSelectedText);
    EXPECT_EQ(w.anchor().insert(QStringLiteral("x\ny")), Placement::unavailable);
    EXPECT_EQ(w.text(), QStringLiteral("ab"));
}

TEST(FieldAnchorCapture, PlaceholdersOfEmbeddedObjectsAreNeverTheUsersText)
{
    // A web editor whose paragraphs stand in its text as U+FFFC.
    const QString placeholders = QStringLiteral("\uFFFC\uFFFC");
    // Both placeholders are selected. They stand for embedded objects and not for typed
    // characters, so the selection is refused like a blank one, and the same text gives no draft
    // either.
    World w(MemoryAccessibility::textArea(placeholders, AxTextRange{0, 2}));
    const auto anchor = w.anchor();
    EXPECT_FALSE(anchor.selection().has_value());
    EXPECT_EQ(anchor.selectionRefusal(), PolicyError::invalidText);
    EXPECT_FALSE(anchor.boundedDraft().has_value());
}
