// The trip of a text to a destination and back, on the in-memory element
// tree with a scripted desktop and a manual clock: every phase change, the
// time-outs of the focus polls and editor looks, the strip's texts and
// buttons, the way back into the source field, reply trips, and ending the
// trip from any point. The owner deletes the trip inside its ended callback,
// as the palette does.
#include "palette/trip/ContextTrip.h"
#include "palette/trip/PlacementWatch.h"
#include "palette/trip/TripStrip.h"
#include "platform/testing/MemoryAccessibility.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace vantle;
using namespace vantle::palette;
using namespace std::chrono_literals;
using Node = MemoryAccessibility::Node;
using NodeId = MemoryAccessibility::NodeId;
using Phase = ContextTrip::Phase;

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to sit in QString's own
// namespace, which Qt can be configured to change. With it a failed EXPECT_EQ shows the text in
// quotes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// Answers the trip's requests from fields that a test sets beforehand and logs the ones that act.
// It changes the front application in the same element tree that the trip reads, so an open or an
// activation shows up in the trip's focus polls.
struct FakeWorkspace final : TripWorkspace {
    MemoryAccessibility& ax;
    explicit FakeWorkspace(MemoryAccessibility& a) : ax(a) {}

    // What opening gives: the application (brought to the front unless
    // frontOnOpen is false), or a failure.
    std::optional<AxApplication> opens;
    // When false, the open still reports success but the front application stays as it was, which
    // is what sends the trip into its focus polls.
    bool frontOnOpen = true;
    // When empty, a website trip without a chosen browser fails before openUrl() is reached, so
    // nothing is logged.
    std::optional<QUrl> browserForUrls;
    // Application file by process id. The trip compares it with the target's URL before it writes
    // unasked; a process id without an entry counts as unknown and is refused.
    QHash<qint64, QUrl> locations;
    bool activationWorks = true;
    // Requests in the order they came, logged before their outcome is known: a failed open or an
    // activation without effect still leaves its entry.
    QStringList calls;
    QString clipboard;

    // Calls done before it returns. The pause that the tests see between start() and the next
    // processEvents() therefore does not come from this fake.
    void opened(const Opened& done)
    {
        if (!opens) {
            done(std::unexpected(QStringLiteral("no such app")));
            return;
        }
        // The front application changes before done runs, so a trip that looks at once from its
        // completion already finds the destination there.
        if (frontOnOpen)
            ax.setFrontmost(*opens);
        done(*opens);
    }
    void openApplication(const AppTarget& target, Opened done) override
    {
        calls << QStringLiteral("open ") + target.url.toString();
        opened(done);
    }
    std::optional<QUrl> defaultBrowser(const QUrl&) override { return browserForUrls; }
    void openUrl(const QUrl& url, const QUrl& browser, Opened done) override
    {
        calls << QStringLiteral("open ") + url.toString() + QStringLiteral(" in ") + browser.toString();
        opened(done);
    }
    std::optional<QUrl> applicationUrl(const AxApplication& app) override
    {
        // A process id that is not in the table gives nullopt, not an empty URL.
        const auto it = locations.constFind(app.pid);
        return it == locations.cend() ? std::nullopt : std::optional<QUrl>(*it);
    }
    void activate(const AxApplication& app) override
    {
        calls << QStringLiteral("activate ") + app.name;
        if (activationWorks)
            ax.setFrontmost(app);
    }
    void copyText(const QString& text) override { clipboard = text; }
};

// One desktop for one test: a source field in Notes, an empty editor in Writer, and a browser
// window with a page. The order of the members matters: the clock comes before the tree and the
// tree before the fake desktop, as each is passed to the next, and the trip is declared after the
// strip, desktop and clock it is given, so it is destroyed before them.
struct World {
    ManualClock clock;
    MemoryAccessibility ax{clock};
    FakeWorkspace desktop{ax};
    TripStrip strip;

    AxApplication notes{100, QStringLiteral("Notes"), QStringLiteral("org.example.Notes"), QStringLiteral("notes")};
    AxApplication writer{200, QStringLiteral("Writer"), QStringLiteral("org.example.Writer"), QStringLiteral("writer")};
    AxApplication firefox{300, QStringLiteral("Firefox"), QStringLiteral("firefox-esr"), QStringLiteral("firefox")};
    const QUrl writerUrl = QUrl::fromLocalFile(QStringLiteral("/usr/share/applications/org.example.Writer.desktop"));

    NodeId notesApp, notesWindow, source;
    NodeId writerApp, writerWindow, editor;
    NodeId firefoxApp, firefoxWindow, page, pageEditor, addressBar;

    std::unique_ptr<ContextTrip> trip;
    // Counts the ended callbacks, so a trip that ended twice would show as 2.
    int ended = 0;

    World()
    {
        // None of the three applications has this process id, so none of them is taken for the
        // program itself.
        ax.setOwnProcessId(1);
        notesApp = ax.addApplication(notes);
        notesWindow = ax.addChild(notesApp, MemoryAccessibility::ofRole(AxRole::window));
        // The range is a start and a length: 6 skips "alpha " and 4 covers "beta", which is the
        // text that the trips carry out.
        source = ax.addChild(notesWindow, MemoryAccessibility::textArea(QStringLiteral("alpha beta gamma"),
                                                                        AxTextRange{6, 4}));
        ax.setFocus(notesApp, source);
        ax.setFocusedWindow(notesApp, notesWindow);

        writerApp = ax.addApplication(writer);
        writerWindow = ax.addChild(writerApp, MemoryAccessibility::ofRole(AxRole::window));
        // Empty on purpose: the trip types unasked into an empty editor, while one that already
        // has text makes it wait for the user.
        editor = ax.addChild(writerWindow, MemoryAccessibility::textArea());
        ax.setFocus(writerApp, editor);
        ax.setFocusedWindow(writerApp, writerWindow);

        firefoxApp = ax.addApplication(firefox);
        firefoxWindow = ax.addChild(firefoxApp, MemoryAccessibility::ofRole(AxRole::window));
        // A child of the window and not of the web area below, which is what sets the browser's
        // own field apart from an editor in the page.
        addressBar = ax.addChild(firefoxWindow, MemoryAccessibility::textField());
        Node web = MemoryAccessibility::ofRole(AxRole::webArea);
        // The path differs from the one in siteTarget(), so a match shows that the host counts and
        // not the whole address.
        web.url = QUrl(QStringLiteral("https://chat.example.com/new"));
        page = ax.addChild(firefoxWindow, web);
        pageEditor = ax.addChild(page, MemoryAccessibility::textArea());
        ax.setFocus(firefoxApp, pageEditor);
        ax.setFocusedWindow(firefoxApp, firefoxWindow);

        // By default an open gives Writer whatever was asked for. A test with a website target has
        // to set opens to the browser itself.
        desktop.opens = writer;
        desktop.locations.insert(writer.pid, writerUrl);
        desktop.browserForUrls = QUrl::fromLocalFile(QStringLiteral("/usr/share/applications/firefox-esr.desktop"));
        ax.setFrontmost(notes);
    }

    AppTarget writerTarget() const { return {QStringLiteral("Writer"), AppTarget::Kind::installed, writerUrl, {}, {}}; }
    AppTarget siteTarget(const QString& url = QStringLiteral("https://chat.example.com/")) const
    {
        return {QStringLiteral("Chat"), AppTarget::Kind::destination, QUrl(url), {}, {}};
    }

    // A trip from the source field as it is now; the owner forgets it when it ends.
    ContextTrip& make(const AppTarget& target, std::optional<QString> packet = std::nullopt)
    {
        // The anchor is taken from the focused field of Notes, with the selection it has at this
        // moment. A test that changes the source after make() therefore changes it behind the
        // trip's back.
        ax.setFrontmost(notes);
        const auto origin = FieldAnchor::focused(ax, notes);
        EXPECT_TRUE(origin.has_value());
        // This deletes the trip from inside its own call, so the trip may not touch its members
        // after calling back, and a test may not use w.trip once ended has gone up.
        trip = std::make_unique<ContextTrip>(*origin, target, strip, packet, [this] {
            ++ended;
            trip.reset();
        }, desktop, clock);
        return *trip;
    }
    // Starts an outbound trip and lets the open completion arrive.
    void start(const AppTarget& target, std::optional<QUrl> browser = std::nullopt)
    {
        // The trip is still in its opening phase when start() returns; running the event loop once
        // lets it go on. Tests that want to see the opening phase call make().start() instead.
        make(target).start(browser);
        QCoreApplication::processEvents();
    }

    // A deleted trip reads as done, and so does a live one that waits for "Close". Tests that need
    // to tell them apart look at ended too.
    Phase phase() const { return trip ? trip->phase() : Phase::done; }
    QString message() const { return strip.message()->text(); }
    // isHidden() asks whether the button itself was hidden, not whether it can be seen now, so the
    // answer does not depend on the panel. A hidden button reads as an empty string, whatever text
    // it still has.
    QString primary() const { return strip.primary()->isHidden() ? QString() : strip.primary()->text(); }
    QString secondary() const { return strip.secondary()->isHidden() ? QString() : strip.secondary()->text(); }
    bool stripShown() const { return strip.panel()->isVisible(); }
    QString sourceText() const { return ax.node(source).text; }
    Node& dest() { return ax.node(editor); }
    // The user's result in the destination editor, selected.
    void selectResult(const QString& text)
    {
        // Sets the node directly, as if the user had typed, and replaces the whole text, the
        // placed draft included.
        dest().text = text;
        dest().selection = AxTextRange{0, text.size()};
    }
};

} // namespace

// The whole way in one pass: open, place into the empty editor, refuse an unchanged draft, then
// take the edited one. The editor was empty before the trip, so its entire text may count as the
// result when nothing is selected.
TEST(ContextTrip, CarriesTheSelectionOutAndTheEditedDraftBack)
{
    World w;
    // Uses make().start() and not World::start(), because the opening message can be seen only
    // before the events are processed.
    w.make(w.writerTarget()).start();
    EXPECT_EQ(w.message(), QStringLiteral("Opening Writer"));
    EXPECT_EQ(w.primary(), QString());
    EXPECT_EQ(w.phase(), Phase::opening);
    QCoreApplication::processEvents();

    EXPECT_EQ(w.phase(), Phase::working);
    EXPECT_EQ(w.dest().text, QStringLiteral("beta"));
    EXPECT_EQ(w.message(), QStringLiteral("Context placed. Edit the draft or select a result."));
    EXPECT_EQ(w.primary(), QStringLiteral("Bring result back"));
    EXPECT_EQ(w.secondary(), QString());

    // Nothing changed yet: nothing new to bring back.
    w.strip.go();
    // The editor still holds just "beta", the text that was sent, so the trip stays and tells the
    // user what to do instead of copying the draft back.
    EXPECT_EQ(w.phase(), Phase::working);
    EXPECT_EQ(w.message(), QStringLiteral("Select the new text in Writer to bring it back."));
    EXPECT_EQ(w.primary(), QStringLiteral("Bring selection back"));
    EXPECT_EQ(w.secondary(), QStringLiteral("Return to source"));

    // The user writes on in the draft, selects nothing, and brings it back.
    w.dest().text = QStringLiteral("beta, but shorter");
    // The text is 17 characters long, so this is a caret at its end with nothing selected.
    w.dest().selection = AxTextRange{17, 0};
    w.strip.go();
    EXPECT_EQ(w.ended, 1);
    EXPECT_EQ(w.trip, nullptr);
    // The source keeps its "beta". The result goes in after that selection on a new line, and "
    // gamma" follows it unchanged.
    EXPECT_EQ(w.sourceText(), QStringLiteral("alpha beta\nbeta, but shorter gamma"));
    EXPECT_FALSE(w.stripShown());
    // The full log is compared, so a second open or a second activation would fail here.
    EXPECT_EQ(w.desktop.calls, (QStringList{QStringLiteral("open ") + w.writerUrl.toString(),
                                            QStringLiteral("activate Notes")}));
}

// The return key's grab takes the keyboard from the destination while the
// key is down; its toolkit tells again which field has the focus, in which
// active window, a moment after the key has acted. The key waits for that
// instead of finding nothing new in the draft.
TEST(ContextTrip, TheReturnKeyWaitsForTheDestinationToHaveTheKeyboardAgain)
{
    // Each case takes away one thing that the trip needs to recognise the destination editor at
    // the moment of the key press.
    struct Case {
        const char* name;
        std::function<void(World&)> keyDown; // what the destination says at the key
    };
    const std::vector<Case> cases = {
        {"no focused field", [](World& w) { w.ax.setFocus(w.writerApp, std::nullopt); }},
        {"no active window", [](World& w) { w.ax.setFocusedWindow(w.writerApp, std::nullopt); }},
        {"the focus on another field first",
         [](World& w) { w.ax.setFocus(w.writerApp, w.ax.addChild(w.writerWindow, MemoryAccessibility::textField())); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool comesBack : {true, false}) {
            SCOPED_TRACE(comesBack ? "it comes back" : "it never comes back");
            World w;
            w.start(w.writerTarget());
            ASSERT_EQ(w.phase(), Phase::working);
            // 13 characters with the caret behind them: the draft differs from the "beta" sent, so
            // it can be brought back as soon as the editor is recognised again.
            w.dest().text = QStringLiteral("beta and more"); // written on, nothing selected
            w.dest().selection = AxTextRange{13, 0};

            c.keyDown(w);
            w.trip->returnKey();
            // Two of the 16 polls pass without a sign of the editor. The strip must keep its text
            // meanwhile, since "Select the new text" would be wrong advice for a draft that has
            // changed.
            w.clock.advance(2 * 120ms);
            EXPECT_EQ(w.phase(), Phase::working);
            EXPECT_EQ(w.message(), QStringLiteral("Context placed. Edit the draft or select a result."));
            if (comesBack) {
                w.ax.setFocus(w.writerApp, w.editor);
                w.ax.setFocusedWindow(w.writerApp, w.writerWindow);
                // One more interval is enough: the third poll, 360 ms after the key, finds the
                // editor and completes the return.
                w.clock.advance(120ms);
                EXPECT_EQ(w.ended, 1);
                EXPECT_EQ(w.sourceText(), QStringLiteral("alpha beta\nbeta and more gamma"));
                continue;
            }
            // As long as the focus polls last, then the instruction.
            w.clock.advance(14 * 120ms - 1ms);
            EXPECT_EQ(w.message(), QStringLiteral("Context placed. Edit the draft or select a result."));
            // This millisecond completes 2 + 14 = 16 intervals, 1920 ms after the key. The trip
            // then gives up looking but stays in its working phase, so the user can try again.
            w.clock.advance(1ms);
            EXPECT_EQ(w.phase(), Phase::working);
            EXPECT_EQ(w.message(), QStringLiteral("Select the new text in Writer to bring it back."));
            EXPECT_EQ(w.sourceText(), QStringLiteral("alpha beta gamma"));
        }
    }

    // "Return to source" while the key still looks: the trip just ends.
    World w;
    w.start(w.writerTarget());
    w.dest().text = QStringLiteral("beta and more");
    w.ax.setFocusedWindow(w.writerApp, std::nullopt);
    w.trip->returnKey();
    w.strip.alt();
    EXPECT_EQ(w.ended, 1);
    // The editor is recognisable again and the full polling time goes by, yet the ended trip must
    // not bring the draft back.
    w.ax.setFocusedWindow(w.writerApp, w.writerWindow);
    w.clock.advance(16 * 120ms);
    EXPECT_EQ(w.sourceText(), QStringLiteral("alpha beta gamma"));
}

// The counterpart of the first test. Text that was in the editor before the trip belongs to the
// user, so the trip neither types there unasked nor takes the whole content as the result.
TEST(ContextTrip, BringsBackOnlyASelectionFromAnEditorThatHadText)
{
    World w;
    w.dest().text = QStringLiteral("Dear team,");
    // The caret stands behind the 10 characters of "Dear team,", so the text placed later lands at
    // the end and gives "Dear team,beta".
    w.dest().selection = AxTextRange{10, 0};
    w.start(w.writerTarget());
    EXPECT_EQ(w.phase(), Phase::waiting);
    EXPECT_EQ(w.message(), QStringLiteral("Click where the text belongs in Writer."));
    EXPECT_EQ(w.primary(), QStringLiteral("Place at cursor"));
    EXPECT_EQ(w.dest().text, QStringLiteral("Dear team,")) << "nothing typed unasked";

    // The open hot key places at the cursor.
    w.trip->action();
    EXPECT_EQ(w.phase(), Phase::working);
    EXPECT_EQ(w.dest().text, QStringLiteral("Dear team,beta"));
    // Without a selection the editor's whole text is not taken.
    w.trip->returnKey();
    // The editor does differ from before, but "Dear team," is part of it, so without a selection
    // the trip cannot tell which part is the result.
    EXPECT_EQ(w.phase(), Phase::working);
    EXPECT_EQ(w.message(), QStringLiteral("Select the new text in Writer to bring it back."));
    // Selects "Dear". A selection is taken as it is, even when it covers text that was there
    // before the trip.
    w.dest().selection = AxTextRange{0, 4};
    w.trip->returnKey();
    EXPECT_EQ(w.ended, 1);
    EXPECT_EQ(w.sourceText(), QStringLiteral("alpha beta\nDear gamma"));
}

// Pins the two waiting stages to the millisecond: 16 × 120 = 1920 ms of focus polls, then looks
// from 1920 ms to 1920 + 8 × 160 = 3200 ms. Only after the last look is the user asked.
TEST(ContextTrip, WaitsForFocusThenLooksForTheEditorBeforeAskingTheUser)
{
    World w;
    w.desktop.frontOnOpen = false; // the destination never comes to the front
    w.start(w.writerTarget());
    // 16 focus polls of 0.12 s, then looks 0..8 every 0.16 s.
    w.clock.advance(16 * 120ms - 1ms);
    EXPECT_EQ(w.phase(), Phase::opening);
    // Completes the polls with the missing millisecond and stops one short of the last look at
    // 3200 ms.
    w.clock.advance(1ms + 8 * 160ms - 1ms);
    EXPECT_EQ(w.phase(), Phase::opening);
    EXPECT_EQ(w.message(), QStringLiteral("Opening Writer"));
    w.clock.advance(1ms);
    EXPECT_EQ(w.phase(), Phase::waiting);
    EXPECT_EQ(w.message(), QStringLiteral("Click the destination editor, then place your text."));
    EXPECT_EQ(w.primary(), QStringLiteral("Place in focused field"));
    EXPECT_EQ(w.secondary(), QStringLiteral("Return to source"));

    // The user clicks into the editor and presses the button.
    w.ax.setFrontmost(w.writer);
    // The editor has been Writer's focused field since the World was built, so bringing Writer to
    // the front is all that the button needs.
    w.strip.go();
    EXPECT_EQ(w.phase(), Phase::working);
    EXPECT_EQ(w.dest().text, QStringLiteral("beta"));
}

// Writer is in front at once here, so no focus polls are spent and the looks start straight away.
TEST(ContextTrip, EditorFoundDuringTheLooks)
{
    World w;
    w.ax.setFocus(w.writerApp, std::nullopt); // the window is still coming up
    w.start(w.writerTarget());
    // The looks at 0, 160, 320 and 480 ms find no focused field; the one at 640 ms, after the
    // focus is set, does.
    w.clock.advance(3 * 160ms);
    EXPECT_EQ(w.phase(), Phase::opening);
    w.ax.setFocus(w.writerApp, w.editor);
    w.clock.advance(160ms);
    EXPECT_EQ(w.phase(), Phase::working);
    EXPECT_EQ(w.dest().text, QStringLiteral("beta"));
}

// Each case opens successfully but ends at a field that must not be written unasked. Where several
// rules could refuse it, the other ones are made to pass, so that the case tests the rule it is
// named for.
TEST(ContextTrip, RefusedDestinationEditorsLeaveTheTextForTheUserToPlace)
{
    struct Case {
        const char* name;
        std::function<void(World&)> arrange;
        // A function and not a value, because the target is built from the World, which does not
        // exist yet when the table is.
        std::function<AppTarget(World&)> target;
    };
    const std::vector<Case> cases = {
        {"opened app is not the target",
         [](World& w) { w.desktop.locations.insert(w.writer.pid, QUrl::fromLocalFile(QStringLiteral("/opt/other"))); },
         [](World& w) { return w.writerTarget(); }},
        {"location unknown", [](World& w) { w.desktop.locations.clear(); }, [](World& w) { return w.writerTarget(); }},
        {"the source field itself",
         [](World& w) {
             w.desktop.opens = w.notes;
             // Gives Notes the target's location, so the location check passes and the refusal
             // comes from the field being the one the trip started in.
             w.desktop.locations.insert(w.notes.pid, w.writerUrl);
         },
         [](World& w) { return w.writerTarget(); }},
        {"browser chrome of an app target",
         [](World& w) {
             w.desktop.opens = w.firefox;
             // The browser passes for the target application here, which leaves the focused
             // address bar as the reason to refuse.
             w.desktop.locations.insert(w.firefox.pid, w.writerUrl);
             w.ax.setFocus(w.firefoxApp, w.addressBar);
         },
         [](World& w) { return w.writerTarget(); }},
        {"a search field", [](World& w) { w.dest().subrole = AxSubrole::searchField; },
         [](World& w) { return w.writerTarget(); }},
        {"a page of another site",
         [](World& w) { w.desktop.opens = w.firefox; },
         [](World& w) { return w.siteTarget(QStringLiteral("https://other.example.org/")); }},
        {"a page over plain http",
         [](World& w) {
             w.desktop.opens = w.firefox;
             // The host matches the target and just the scheme differs, so this fails if the
             // scheme is not compared.
             w.ax.node(w.page).url = QUrl(QStringLiteral("http://chat.example.com/"));
         },
         [](World& w) { return w.siteTarget(); }},
        {"the address bar of the site's browser",
         [](World& w) {
             w.desktop.opens = w.firefox;
             // The right page is open in the right browser, but the focus is outside the web area.
             w.ax.setFocus(w.firefoxApp, w.addressBar);
         },
         [](World& w) { return w.siteTarget(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        c.arrange(w);
        w.start(c.target(w));
        // 1920 + 1440 = 3360 ms, one look interval more than the slowest way to the waiting phase,
        // so it is enough whether or not focus polls came first.
        w.clock.advance(16 * 120ms + 9 * 160ms);
        EXPECT_EQ(w.phase(), Phase::waiting);
        EXPECT_EQ(w.message(), QStringLiteral("Click the destination editor, then place your text."));
        EXPECT_EQ(w.dest().text, QString());
        // The page's editor is checked in every case too, since some of them open the browser and
        // Writer's editor would stay empty anyway.
        EXPECT_EQ(w.ax.node(w.pageEditor).text, QString());
        EXPECT_EQ(w.sourceText(), QStringLiteral("alpha beta gamma"));
    }
}

TEST(ContextTrip, WebsitesOpenInTheChosenOrDefaultBrowserAndMatchWithOrWithoutWww)
{
    for (const char* pageUrl : {"https://chat.example.com/c/1", "https://www.chat.example.com/c/1"}) {
        for (const char* targetUrl : {"https://chat.example.com/", "https://www.chat.example.com/"}) {
            SCOPED_TRACE(std::string(pageUrl) + " for " + targetUrl);
            World w;
            w.desktop.opens = w.firefox;
            w.ax.node(w.page).url = QUrl(QString::fromLatin1(pageUrl));
            w.start(w.siteTarget(QString::fromLatin1(targetUrl)));
            // The clock has not moved, so the very first look accepted the page.
            EXPECT_EQ(w.phase(), Phase::working);
            EXPECT_EQ(w.ax.node(w.pageEditor).text, QStringLiteral("beta"));
            EXPECT_EQ(w.desktop.calls.value(0), QStringLiteral("open %1 in %2")
                                                    .arg(QString::fromLatin1(targetUrl),
                                                         w.desktop.browserForUrls->toString()));
        }
    }

    World w;
    w.desktop.opens = w.firefox;
    const QUrl chosen = QUrl::fromLocalFile(QStringLiteral("/usr/share/applications/chromium.desktop"));
    // A browser passed to start() takes precedence over the desktop's default, which is still set
    // to another one here.
    w.start(w.siteTarget(), chosen);
    EXPECT_EQ(w.desktop.calls.value(0), QStringLiteral("open https://chat.example.com/ in ") + chosen.toString());
}

// Both failures end in the same holding phase with the same texts; they differ in whether the
// desktop was asked to open anything.
TEST(ContextTrip, ADestinationThatCannotOpenOffersTheWayBack)
{
    for (bool website : {false, true}) {
        SCOPED_TRACE(website ? "no browser" : "open failed");
        World w;
        if (website)
            w.desktop.browserForUrls.reset();
        else
            w.desktop.opens.reset();
        const AppTarget target = website ? w.siteTarget() : w.writerTarget();
        w.start(target);
        EXPECT_EQ(w.phase(), Phase::holding);
        EXPECT_EQ(w.message(), QStringLiteral("Could not open ") + target.name);
        EXPECT_EQ(w.primary(), QStringLiteral("Return to source"));
        EXPECT_EQ(w.secondary(), QString());
        // Without a browser there is nothing to ask, so the log is empty. The failed application
        // open was asked for and counts as one.
        EXPECT_EQ(w.desktop.calls.size(), website ? 0 : 1);

        // Puts another application in front, so that the return has to activate Notes and cannot
        // succeed just because Notes never left.
        w.ax.setFrontmost(w.writer);
        w.strip.go();
        EXPECT_EQ(w.desktop.calls.last(), QStringLiteral("activate Notes"));
        EXPECT_EQ(w.ended, 1);
        EXPECT_EQ(w.sourceText(), QStringLiteral("alpha beta gamma"));
    }
}

// The second button depends on who asked. After the trip's own looks fail it offers the way back;
// after a placement that the user asked for fails, it offers the text.
TEST(ContextTrip, CopyIsOfferedWhenThePlacementTheUserAskedForFails)
{
    World w;
    w.desktop.locations.clear(); // the editor is never recognised
    w.start(w.writerTarget());
    w.clock.advance(16 * 120ms + 9 * 160ms);
    ASSERT_EQ(w.phase(), Phase::waiting);
    EXPECT_EQ(w.secondary(), QStringLiteral("Return to source"));

    w.strip.go();
    EXPECT_EQ(w.phase(), Phase::waiting);
    EXPECT_EQ(w.message(), QStringLiteral("No editor took the text. Copy it and paste it into Writer yourself."));
    EXPECT_EQ(w.primary(), QStringLiteral("Place in focused field"));
    EXPECT_EQ(w.secondary(), QStringLiteral("Copy text"));
    w.strip.alt();
    EXPECT_EQ(w.desktop.clipboard, QStringLiteral("beta"));
    // The trip goes on to its working phase although it placed nothing, because the user is now
    // expected to paste and then select a result.
    EXPECT_EQ(w.phase(), Phase::working);
    EXPECT_EQ(w.message(), QStringLiteral("Text copied. Paste it into Writer, then select the result."));
    // The button has changed its meaning with the phase: the same alt() that copied the text a
    // moment ago now goes back.
    EXPECT_EQ(w.secondary(), QStringLiteral("Return to source"));

    // The return hot key still goes back without text from here.
    w.strip.alt();
    EXPECT_EQ(w.ended, 1);
    EXPECT_EQ(w.sourceText(), QStringLiteral("alpha beta gamma"));
}

// Going back without a result still activates the source application, but leaves the source field
// as it was.
TEST(ContextTrip, GoingBackWithoutText)
{
    // From waiting, the return key; from working, "Return to source".
    for (bool fromWorking : {false, true}) {
        SCOPED_TRACE(fromWorking ? "working" : "waiting");
        World w;
        if (!fromWorking)
            w.desktop.locations.clear();
        w.start(w.writerTarget());
        // Needed to reach the waiting phase. The trip that is already working is not affected by
        // it.
        w.clock.advance(16 * 120ms + 9 * 160ms);
        if (fromWorking) {
            ASSERT_EQ(w.phase(), Phase::working);
            w.trip->returnKey(); // nothing new: the instruction with "Return to source"
            w.strip.alt();
        } else {
            ASSERT_EQ(w.phase(), Phase::waiting);
            w.trip->returnKey();
        }
        EXPECT_EQ(w.ended, 1);
        EXPECT_EQ(w.desktop.calls.last(), QStringLiteral("activate Notes"));
        EXPECT_EQ(w.sourceText(), QStringLiteral("alpha beta gamma"));
    }

    // The source does not come back to the front: the trip still ends after 16 polls.
    World w;
    w.desktop.locations.clear();
    // The request to activate Notes is logged but Writer stays in front, so the trip polls for a
    // front application that does not change.
    w.desktop.activationWorks = false;
    w.start(w.writerTarget());
    w.clock.advance(16 * 120ms + 9 * 160ms);
    w.trip->returnKey();
    w.clock.advance(16 * 120ms - 1ms);
    EXPECT_EQ(w.ended, 0);
    // The 16th poll, 1920 ms after the key. With no text to deliver there is nothing to hold for
    // the user, so the trip ends instead of asking.
    w.clock.advance(1ms);
    EXPECT_EQ(w.ended, 1);
}

// The trip writes back by itself only where the source's selection is still the one it left.
// Otherwise it keeps the text and lets the user choose the place, or copy it.
TEST(ContextTrip, AReturnThatCannotBePlacedIsHeldForTheUser)
{
    // The user moved the selection in the source while away.
    World w;
    w.start(w.writerTarget());
    w.selectResult(QStringLiteral("beta"));
    w.strip.go();
    EXPECT_EQ(w.phase(), Phase::working) << "the text sent is nothing new";
    // Differs from the text sent in case alone, which is enough to count as new.
    w.selectResult(QStringLiteral("BETA"));
    // Selects "alpha" instead of "beta". Writing now would put the result beside the wrong word,
    // so the trip holds it.
    w.ax.node(w.source).selection = AxTextRange{0, 5};
    w.strip.go();
    EXPECT_EQ(w.phase(), Phase::holding);
    EXPECT_EQ(w.message(), QStringLiteral("Click an insertion point in the source app."));
    EXPECT_EQ(w.primary(), QStringLiteral("Place returned text"));
    EXPECT_EQ(w.secondary(), QStringLiteral("Copy returned text"));
    EXPECT_EQ(w.sourceText(), QStringLiteral("alpha beta gamma"));

    // Not while another application is in front.
    w.ax.setFrontmost(w.writer);
    w.strip.go();
    EXPECT_EQ(w.phase(), Phase::holding);
    // At a caret in the source, by the button.
    w.ax.setFrontmost(w.notes);
    // Offset 16 is the end of "alpha beta gamma". At a place chosen by the user the text goes in
    // exactly there, without the line break that the automatic return adds.
    w.ax.node(w.source).selection = AxTextRange{16, 0};
    w.strip.go();
    EXPECT_EQ(w.ended, 1);
    EXPECT_EQ(w.sourceText(), QStringLiteral("alpha beta gammaBETA"));

    // Or copied, then closed.
    World c;
    c.start(c.writerTarget());
    // A part of the draft counts as a result, because it is not the same as the whole text sent.
    c.selectResult(QStringLiteral("be"));
    c.ax.node(c.source).selection = AxTextRange{0, 0};
    c.trip->returnKey();
    ASSERT_EQ(c.phase(), Phase::holding);
    c.strip.alt();
    EXPECT_EQ(c.desktop.clipboard, QStringLiteral("be"));
    EXPECT_EQ(c.message(), QStringLiteral("Returned text copied."));
    EXPECT_EQ(c.primary(), QStringLiteral("Close"));
    // The phase is done but the trip is still alive: ended stays 0 until "Close" is pressed, so
    // that the message can be read.
    EXPECT_EQ(c.phase(), Phase::done);
    EXPECT_EQ(c.ended, 0);
    c.trip->action(); // the open hot key does nothing now
    EXPECT_EQ(c.ended, 0);
    c.strip.go();
    EXPECT_EQ(c.ended, 1);
    EXPECT_FALSE(c.stripShown());
}

// The write went through but the field does not hold what was written, so the trip can call it
// neither placed nor failed. It stops there, leaves the field alone and keeps the strip up.
TEST(ContextTrip, AnUnconfirmedReturnAsksTheUserToCheck)
{
    World w;
    w.start(w.writerTarget());
    w.ax.node(w.source).onWrite = [](const QString& t) { return t.toUpper(); }; // an app that rewrites text
    w.selectResult(QStringLiteral("result"));
    w.strip.go();
    EXPECT_EQ(w.phase(), Phase::done);
    EXPECT_EQ(w.message(), QStringLiteral("Check the returned text in the source field."));
    EXPECT_EQ(w.primary(), QStringLiteral("Close"));
    EXPECT_EQ(w.secondary(), QStringLiteral("Copy returned text"));
    EXPECT_TRUE(w.stripShown());
    EXPECT_EQ(w.ended, 0);
    // Copies and ends in one step, unlike in the holding phase, where "Close" follows. The
    // clipboard gets the text as it was sent, not as the application rewrote it.
    w.strip.alt();
    EXPECT_EQ(w.desktop.clipboard, QStringLiteral("result"));
    EXPECT_EQ(w.ended, 1);
    EXPECT_FALSE(w.stripShown());

    // The return hot key also ends it.
    World k;
    k.start(k.writerTarget());
    k.ax.node(k.source).onWrite = [](const QString& t) { return t.toUpper(); };
    k.selectResult(QStringLiteral("result"));
    k.trip->returnKey();
    ASSERT_EQ(k.phase(), Phase::done);
    // In this phase the return key acts like "Close", whereas the open key does nothing.
    k.trip->returnKey();
    EXPECT_EQ(k.ended, 1);
}

// A return into an application that said it took an insert it had not
// applied when the text was typed: the trip ends at once (nothing holds the
// user up) and the source field is watched a while; should a late copy land
// there, the strip says to check it and offers the copy, never deleting
// anything. A field that holds still, or a change after the watch, says
// nothing; nor does a change while a newer trip shows the strip.
TEST(ContextTrip, AReturnThatMayStillChangeIsWatchedAfterTheTripEnds)
{
    const QString placed = QStringLiteral("alpha beta\nresult gamma");
    {
        World w;
        w.start(w.writerTarget());
        // Set after start(), so that it applies to the return into the source and not to the
        // earlier placement.
        w.ax.node(w.source).changesLate = true;
        w.selectResult(QStringLiteral("result"));
        w.strip.go();
        EXPECT_EQ(w.ended, 1);
        EXPECT_FALSE(w.stripShown());
        EXPECT_EQ(w.sourceText(), placed);
        // This wait and the ones below together must stay within the watch, which the next block
        // takes to be over 300 ms after FieldAnchor::settleTime.
        w.clock.advance(1000ms);
        EXPECT_FALSE(w.stripShown());
        // A single read that differs is a moment's state.
        w.ax.node(w.source).text = QString();
        // The empty text lasts for one read interval and is then put back. It takes a difference
        // that lasts over more than one read to raise the message.
        w.clock.advance(PlacementWatch::readInterval);
        w.ax.node(w.source).text = placed;
        w.clock.advance(600ms);
        EXPECT_FALSE(w.stripShown());
        // The insert lands on top of the typed text.
        w.ax.node(w.source).text = QStringLiteral("alpha beta\nresult\nresult gamma");
        w.clock.advance(2 * PlacementWatch::readInterval);
        EXPECT_TRUE(w.stripShown());
        EXPECT_EQ(w.message(), QStringLiteral("Check the returned text in the source field."));
        EXPECT_EQ(w.primary(), QStringLiteral("Close"));
        EXPECT_EQ(w.secondary(), QStringLiteral("Copy returned text"));
        // The trip is already deleted at this point, so the strip's buttons must work from what
        // the watch itself keeps, the returned text included.
        w.strip.alt();
        EXPECT_EQ(w.desktop.clipboard, QStringLiteral("result"));
        EXPECT_FALSE(w.stripShown());
        EXPECT_EQ(w.sourceText(), QStringLiteral("alpha beta\nresult\nresult gamma"));
    }
    {
        World w;
        w.start(w.writerTarget());
        w.ax.node(w.source).changesLate = true;
        w.selectResult(QStringLiteral("result"));
        w.strip.go();
        // Waits until the watch is over, so that what the user types afterwards is not reported as
        // a late change.
        w.clock.advance(FieldAnchor::settleTime + 300ms);
        w.ax.node(w.source).text += QStringLiteral(" typed by the user");
        w.clock.advance(1000ms);
        EXPECT_FALSE(w.stripShown());
    }
    {
        World w;
        w.start(w.writerTarget());
        w.ax.node(w.source).changesLate = true;
        w.selectResult(QStringLiteral("result"));
        w.strip.go();
        // Showing the strip directly stands for a newer trip. The change below falls within the
        // watch, and the older trip's warning must not replace the newer message.
        w.strip.show(QStringLiteral("Opening Writer"), {}, {}); // a newer trip
        w.ax.node(w.source).text = QStringLiteral("changed");
        w.clock.advance(1000ms);
        EXPECT_EQ(w.message(), QStringLiteral("Opening Writer"));
    }
}

// The same for the draft placed in the destination: the strip stops calling
// it placed once the editor changes by itself.
TEST(ContextTrip, ADraftThatMayStillChangeIsWatched)
{
    World w;
    // Has to be set before start(), because the draft is placed while start() runs.
    w.dest().changesLate = true;
    w.start(w.writerTarget());
    EXPECT_EQ(w.message(), QStringLiteral("Context placed. Edit the draft or select a result."));
    // The draft twice over, as when a late insert lands on top of the text already there.
    w.dest().text = QStringLiteral("betabeta");
    w.clock.advance(2 * PlacementWatch::readInterval);
    EXPECT_EQ(w.phase(), Phase::working);
    EXPECT_EQ(w.message(), QStringLiteral("Check the draft. Select the result when ready."));
    // Was "Bring result back" after the placement. Now that the editor has changed by itself, the
    // strip asks for a selection instead.
    EXPECT_EQ(w.primary(), QStringLiteral("Bring selection back"));
}

// With the source gone there is no place to return to, so what is offered depends on whether the
// trip carries a result.
TEST(ContextTrip, TheSourceAppClosedDuringTheTrip)
{
    World w;
    w.start(w.writerTarget());
    w.selectResult(QStringLiteral("result"));
    w.ax.setTerminated(w.notes.pid, true);
    w.strip.go();
    EXPECT_EQ(w.phase(), Phase::holding);
    EXPECT_EQ(w.message(), QStringLiteral("The source app closed."));
    // No first button until the text has been copied: closing at this point would lose the result.
    // After the copy it appears as "Close".
    EXPECT_EQ(w.primary(), QString());
    EXPECT_EQ(w.secondary(), QStringLiteral("Copy returned text"));
    w.strip.alt();
    EXPECT_EQ(w.desktop.clipboard, QStringLiteral("result"));
    EXPECT_EQ(w.message(), QStringLiteral("Returned text copied."));
    w.strip.go();
    EXPECT_EQ(w.ended, 1);

    // Nothing carried: "Close" ends the trip.
    World n;
    n.desktop.locations.clear();
    n.start(n.writerTarget());
    n.clock.advance(16 * 120ms + 9 * 160ms);
    n.ax.setTerminated(n.notes.pid, true);
    // Going back from the waiting phase carries no result, so there is nothing to copy and "Close"
    // is offered at once.
    n.trip->returnKey();
    EXPECT_EQ(n.phase(), Phase::holding);
    EXPECT_EQ(n.primary(), QStringLiteral("Close"));
    EXPECT_EQ(n.secondary(), QString());
    n.strip.go();
    EXPECT_EQ(n.ended, 1);
    EXPECT_FALSE(n.desktop.calls.contains(QStringLiteral("activate Notes")));
}

// A reply trip starts with waitForReply() and not start(). It opens nothing, and its text comes in
// through receivedReply() instead of from an editor.
TEST(ContextTrip, ReplyTrips)
{
    auto claude = [](World&) {
        return AppTarget{QStringLiteral("Claude"), AppTarget::Kind::destination,
                         QUrl(QStringLiteral("https://claude.ai/")), {}, {}};
    };
    World w;
    w.make(claude(w)).waitForReply();
    EXPECT_EQ(w.phase(), Phase::modelPending);
    EXPECT_EQ(w.message(), QStringLiteral("Waiting for Claude…"));
    EXPECT_EQ(w.primary(), QString());
    // Neither key may act before the reply is there, since there is nothing yet to place or bring
    // back.
    w.trip->action();
    w.trip->returnKey();
    EXPECT_EQ(w.phase(), Phase::modelPending);
    w.trip->receivedReply(QStringLiteral("A reply."));
    EXPECT_EQ(w.phase(), Phase::modelReady);
    EXPECT_EQ(w.message(), QStringLiteral("Reply ready from Claude"));
    EXPECT_EQ(w.primary(), QStringLiteral("Bring reply back"));
    w.trip->receivedReply(QStringLiteral("A late second reply.")); // ignored
    // Another application in front makes the return activate Notes first; the log is checked for
    // that below.
    w.ax.setFrontmost(w.writer);
    w.trip->returnKey();
    EXPECT_EQ(w.ended, 1);
    EXPECT_EQ(w.sourceText(), QStringLiteral("alpha beta\nA reply. gamma"));
    EXPECT_TRUE(w.desktop.calls.contains(QStringLiteral("activate Notes")));
    // Looks for "open" anywhere in an entry, so an opened application and an opened address would
    // both be found.
    EXPECT_TRUE(w.desktop.calls.filter(QStringLiteral("open")).isEmpty());

    // An empty reply, a blank one and one with a null character each end the trip unplaced. The
    // length of 3 matters: without it the last string would stop at the null and become "a", an
    // ordinary reply.
    for (const QString& bad : {QString(), QStringLiteral("  \n"), QString::fromUtf8("a\0b", 3)}) {
        World b;
        b.make(claude(b)).waitForReply();
        b.trip->receivedReply(bad);
        EXPECT_EQ(b.ended, 1);
        EXPECT_EQ(b.sourceText(), QStringLiteral("alpha beta gamma"));
    }

    World f;
    f.make(claude(f)).waitForReply();
    // The trip ends without a message, as there is no text to save.
    f.trip->providerFailed();
    EXPECT_EQ(f.ended, 1);
    EXPECT_FALSE(f.stripShown());
}

// Closing is not the same as going back: the source is not activated and nothing is written, and
// whatever the trip had under way must find itself cancelled.
TEST(ContextTrip, TheCloseButtonEndsTheTripAtOnceFromAnyPhase)
{
    struct Case {
        const char* name;
        std::function<void(World&)> reach;
        Phase phase;
    };
    const std::vector<Case> cases = {
        {"opening", [](World& w) { w.make(w.writerTarget()).start(); }, Phase::opening},
        {"opening, polling for focus",
         [](World& w) {
             w.desktop.frontOnOpen = false;
             w.start(w.writerTarget());
             // Two poll intervals, so the close comes while a further poll is due.
             w.clock.advance(240ms);
         },
         Phase::opening},
        {"waiting",
         [](World& w) {
             w.desktop.locations.clear();
             w.start(w.writerTarget());
             w.clock.advance(16 * 120ms + 9 * 160ms);
         },
         Phase::waiting},
        {"working", [](World& w) { w.start(w.writerTarget()); }, Phase::working},
        {"returning",
         [](World& w) {
             w.start(w.writerTarget());
             // Notes cannot come to the front, so the return keeps polling. Otherwise it would
             // finish inside go() and there would be no returning phase to close.
             w.desktop.activationWorks = false;
             w.selectResult(QStringLiteral("result"));
             w.strip.go();
         },
         Phase::returning},
        {"model pending",
         [](World& w) { w.make(w.siteTarget()).waitForReply(); }, Phase::modelPending},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        c.reach(w);
        ASSERT_EQ(w.phase(), c.phase);
        // A copy taken before the close. In the returning case it already holds the first request
        // to activate Notes, so the comparison shows that no further one follows.
        const auto calls = w.desktop.calls;
        w.strip.stop();
        EXPECT_EQ(w.ended, 1);
        EXPECT_FALSE(w.stripShown());
        // Late completions, polls, looks and buttons of the dropped trip do nothing.
        QCoreApplication::processEvents();
        // Well beyond the 3200 ms that the polls and looks can take together, so any timer left
        // over would have fired.
        w.clock.advance(10s);
        w.strip.go();
        w.strip.alt();
        EXPECT_EQ(w.ended, 1);
        EXPECT_EQ(w.desktop.calls, calls) << "never went back to the source";
        EXPECT_EQ(w.sourceText(), QStringLiteral("alpha beta gamma"));
    }
}

TEST(TripStrip, AnActionMayReplaceItselfWhileItRuns)
{
    // The running closure's captures must stay alive until it returns.
    struct Watch {
        // Reports through a flag outside itself when it is destroyed, which makes the end of the
        // closure's life visible to the test.
        explicit Watch(bool* g) : gone(g) {}
        ~Watch() { *gone = true; }
        bool* gone;
    };
    TripStrip strip;
    bool gone = false;
    bool aliveAfterReplacing = false;
    auto watch = std::make_shared<Watch>(&gone);
    strip.act = [&strip, &aliveAfterReplacing, &gone, watch] {
        // Replaces the closure that is running at this moment. Unless go() keeps it alive for the
        // call, its captures are destroyed here and the next line reads freed memory.
        strip.act = [] {};
        aliveAfterReplacing = !gone && watch->gone == &gone;
    };
    // Leaves the closure's copy as the only owner, so the flag is set exactly when the closure is
    // destroyed.
    watch.reset();
    strip.go();
    EXPECT_TRUE(aliveAfterReplacing);
    // The other half of the rule: go() may hold the old closure for the length of the call but no
    // longer.
    EXPECT_TRUE(gone) << "released once it has run";
}

// The source window comes to the front before its application tells the
// accessibility service where its focus is: the return looks for the field
// again for as long as the focus polls last, and only then gives up.
TEST(ContextTrip, TheReturnWaitsForTheSourceFieldToReportItsFocus)
{
    for (const bool comes : {true, false}) {
        SCOPED_TRACE(comes);
        World w;
        w.start(w.writerTarget());
        ASSERT_EQ(w.phase(), Phase::working);
        w.selectResult(QStringLiteral("answer"));
        w.ax.setFocus(w.notesApp, std::nullopt); // nothing reported focused yet
        w.trip->returnKey();
        ASSERT_EQ(w.phase(), Phase::returning);
        // Notes is already in front, so three polls pass only because its focused field is
        // missing. Giving up on the first one would lose the chance to place the text.
        w.clock.advance(ContextTrip::focusPollInterval * 3);
        EXPECT_EQ(w.phase(), Phase::returning);
        EXPECT_EQ(w.sourceText(), QStringLiteral("alpha beta gamma"));
        if (comes)
            w.ax.setFocus(w.notesApp, w.source);
        // One interval more than all the polls, which is enough for either outcome: placed if the
        // focus came, given up if it did not.
        w.clock.advance(ContextTrip::focusPollInterval * (ContextTrip::focusPolls + 1));
        if (comes) {
            EXPECT_EQ(w.ended, 1);
            EXPECT_EQ(w.sourceText(), QStringLiteral("alpha beta\nanswer gamma"));
        } else {
            // The result is not dropped when the polls run out. It is held as after a moved
            // selection, and the user picks the place.
            EXPECT_EQ(w.phase(), Phase::holding);
            EXPECT_EQ(w.message(), QStringLiteral("Click an insertion point in the source app."));
            EXPECT_EQ(w.sourceText(), QStringLiteral("alpha beta gamma"));
        }
    }
}

// A return written as keys (into an application that takes no text through
// the accessibility service): the strip asks the user to let go of the keys
// while typing waits for them, shows the progress of a long text, stops it
// on its button, and says how far it got; a text longer than typing takes is
// not typed, and the strip says why. Nothing of the trip runs meanwhile: the
// close button and the trip's end only stop the typing, and the trip ends
// once it has returned.
TEST(ContextTrip, AReturnTypedAsKeysTellsTheUserHowItGoes)
{
    const QString result = QString(1000, QLatin1Char('r'));
    const auto typedInto = [&](World& w, qsizetype run) {
        w.start(w.writerTarget());
        // Set after the trip has started, so the draft goes out in the ordinary way and just the
        // return is typed, in runs of this many characters.
        w.ax.node(w.source).typingRun = run;
        w.selectResult(result);
    };

    {
        SCOPED_TRACE("keys held, then let go; a long text shows its progress and stops on the button");
        World w;
        typedInto(w, 100);
        w.ax.node(w.source).heldPolls = 2;
        QStringList said;
        // Runs in the middle of the typing, inside the go() further down, so what it presses
        // reaches the strip while the trip is still busy writing.
        w.ax.node(w.source).whileTyping = [&](qsizetype typed) {
            said << w.message();
            if (typed == 400)
                w.strip.go(); // "Stop"
        };
        w.strip.go();
        // An assertion that stops the block, because the entries 1 and 3 are read next.
        ASSERT_GE(said.size(), 4);
        EXPECT_EQ(said[1], QStringLiteral("Release the keys to place the text."));
        // 99 and not 100: the line break typed before the result is part of the first run but not
        // of the result, so it is left out of the count.
        EXPECT_EQ(said[3], QStringLiteral("Typing 99 of 1000 characters. Press Esc to stop."));
        EXPECT_EQ(w.primary(), QStringLiteral("Close"));
        // Stopped at 400 typed characters, of which one is the line break, so 399 of the result
        // arrived. What was typed stays in the field.
        EXPECT_EQ(w.message(), QStringLiteral("Typing stopped after 399 of 1000 characters."));
        EXPECT_EQ(w.secondary(), QStringLiteral("Copy returned text"));
        EXPECT_EQ(w.sourceText(), QStringLiteral("alpha beta\n") + result.left(399) + QStringLiteral(" gamma"));
        EXPECT_EQ(w.phase(), Phase::done);
        w.strip.alt();
        // The whole result of 1000 characters, not just the part that is missing.
        EXPECT_EQ(w.desktop.clipboard, result);
        EXPECT_EQ(w.ended, 1);
    }
    {
        SCOPED_TRACE("keys that stay down");
        World w;
        typedInto(w, 100);
        w.ax.node(w.source).keysStayDown = true;
        w.strip.go();
        EXPECT_EQ(w.message(), QStringLiteral("The keys stayed down, so nothing was typed."));
        EXPECT_EQ(w.secondary(), QStringLiteral("Copy returned text"));
        EXPECT_EQ(w.sourceText(), QStringLiteral("alpha beta gamma"));
    }
    {
        SCOPED_TRACE("too long to type");
        World w;
        w.start(w.writerTarget());
        w.ax.node(w.source).typingRun = 100;
        // A result of exactly typingLimit characters is already refused. The check comes before
        // the first key, so the source keeps its text.
        const QString tooLong(Accessibility::typingLimit, QLatin1Char('t'));
        w.selectResult(tooLong);
        w.strip.go();
        EXPECT_EQ(w.message(), QStringLiteral("The returned text is too long to type; copy it instead."));
        EXPECT_EQ(w.secondary(), QStringLiteral("Copy returned text"));
        EXPECT_EQ(w.sourceText(), QStringLiteral("alpha beta gamma"));
        w.strip.alt();
        EXPECT_EQ(w.desktop.clipboard, tooLong);
    }
    {
        SCOPED_TRACE("the close button, then the trip's end, while typing");
        World w;
        typedInto(w, 100);
        int tellings = 0;
        w.ax.node(w.source).whileTyping = [&](qsizetype) {
            ++tellings;
            if (tellings == 2)
                w.strip.stop(); // "×": stops the typing, the trip stays
            // The trip's own code is still running beneath this callback. Deleting the trip here
            // would return into a destroyed object.
            EXPECT_TRUE(w.trip);
        };
        w.strip.go();
        EXPECT_EQ(w.ended, 0);
        // Stopped at the second telling, after 200 typed characters: 199 of the result and the
        // line break. The first press of the close button ends the typing and the second, below,
        // the trip.
        EXPECT_EQ(w.message(), QStringLiteral("Typing stopped after 199 of 1000 characters."));
        w.strip.stop();
        EXPECT_EQ(w.ended, 1);

        World v;
        typedInto(v, 100);
        v.ax.node(v.source).whileTyping = [&](qsizetype typed) {
            if (typed == 100)
                v.trip->end();
            EXPECT_TRUE(v.trip);
        };
        v.strip.go();
        // After go() has returned the trip is gone without a second press, and the strip is hidden
        // instead of telling how far the typing got.
        EXPECT_EQ(v.ended, 1);
        EXPECT_FALSE(v.trip);
        EXPECT_FALSE(v.stripShown());
    }
}
