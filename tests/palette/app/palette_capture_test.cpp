// The palette delegate's capture and return over a fake workspace, the
// in-memory element tree and scripted hot keys, on the offscreen platform:
// what the open key does in each situation, the straight hand-off, what the
// return key brings back, and both keys driving a running trip.
#include "palette_fixtures.h"
#include "palette/pages/TargetsPage.h"
#include "palette/app/AppDelegate.h"
#include "palette/app/BrindelHome.h"
#include "palette/app/BrindelWindow.h"
#include "palette/trip/ContextTrip.h"
#include "palette/app/HotKeyManager.h"
#include "palette/trip/TripStrip.h"
#include "platform/Defaults.h"
#include "platform/testing/FakeWorkspace.h"
#include "platform/testing/MemoryAccessibility.h"
#include "platform/testing/ScriptedGlobalHotKeys.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/Wait.h"

using namespace vantle;
using namespace vantle::palette;
using vantle::palette::testing::installed;
using namespace std::chrono_literals;
using NodeId = MemoryAccessibility::NodeId;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// A workspace whose application can quit while it is being brought back.
struct Desktop final : FakeWorkspace {
    bool quitOnActivate = false;
    bool activate(const RunningApplication& app) override
    {
        if (quitOnActivate)
            terminated.insert(app.pid);
        return FakeWorkspace::activate(app);
    }
};

struct World {
    World()
    {
        EXPECT_TRUE(config.isValid());
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        ax.setOwnProcessId(ws.ownPid);
        AppDelegate::Parts parts;
        parts.bundlePath = config.filePath("Brindel.app");
        parts.resourceDirectory = config.filePath("resources");
        parts.accessibility = &ax;
        delegate = std::make_unique<AppDelegate>(parts);
        delegate->setWorkspace(&ws);
        delegate->captureClock = &clock;
        delegate->buildWindow();

        auto scripted = std::make_unique<ScriptedGlobalHotKeys>();
        keys = scripted.get();
        delegate->hotkeys = std::make_shared<HotKeyManager>(std::move(scripted),
                                                            [] { return std::optional<XkbRulesNames>(); });
        delegate->registerHotKeys();

        notes = FakeWorkspace::runningFrom(notesEntry, 100);
        ws.installed = {notesEntry, editorEntry};
        ws.running = {notes};
        notesNode = ax.addApplication(notes.accessibility());
        const NodeId window = ax.addChild(notesNode, MemoryAccessibility::ofRole(AxRole::window));
        field = ax.addChild(window, MemoryAccessibility::textArea(QStringLiteral("alpha beta gamma"), AxTextRange{6, 4}));
        ax.setFocus(notesNode, field);
        ax.setFocusedWindow(notesNode, window);
        front(notes);
        delegate->session().refreshTargets();
    }

    void front(const std::optional<RunningApplication>& app)
    {
        ws.frontmost = app;
        ax.setFrontmost(app ? std::optional<AxApplication>(app->accessibility()) : std::nullopt);
    }
    // This process with one of its windows (the palette's when none is
    // given) as the window system's active window.
    RunningApplication palette(const QWidget* active = nullptr) const
    {
        RunningApplication own;
        own.pid = ws.ownPid;
        own.name = QStringLiteral("VANTLE Brindel");
        own.window = quint32((active ? active : delegate->window.data())->internalWinId());
        return own;
    }
    void press(quint32 key)
    {
        keys->press(key);
        QCoreApplication::processEvents();
    }
    void remember(const InstalledApplication& app)
    {
        delegate->defaults().setString(QStringLiteral("brindelDestination"), app.url().toString(QUrl::FullyEncoded));
    }
    bool shown() const { return delegate->window->isVisible(); }
    bool onHome() const { return delegate->contentView() == delegate->home(); }
    QString status() const { return delegate->status->text(); }
    QString sourceText() { return ax.node(field).text; }

    QTemporaryDir config;
    ManualClock clock;
    MemoryAccessibility ax{clock};
    Desktop ws;
    ScriptedGlobalHotKeys* keys = nullptr;
    std::unique_ptr<AppDelegate> delegate;
    const InstalledApplication notesEntry = installed("org.example.Notes", "Notes");
    const InstalledApplication editorEntry = installed("org.example.Editor", "Editor");
    RunningApplication notes;
    NodeId notesNode = -1;
    NodeId field = -1;
};

class Capture : public ::testing::Test, public World {};

} // namespace

TEST_F(Capture, TheHotKeysAreRegisteredAndReported)
{
    EXPECT_EQ(delegate->hotkeyStatus->text(),
              QStringLiteral("Ctrl+Alt+Space: registered\nCtrl+Alt+BackSpace: registered"));
    delegate->closeHotKeys();
    EXPECT_FALSE(keys->isInstalled());
}

TEST_F(Capture, TheOpenKeyCapturesAndHandsOffOrOpensThePalette)
{
    enum class Outcome { handOff, palette, contextPage };
    struct Case {
        const char* name;
        std::function<void(World&)> arrange;
        Outcome outcome;
        bool lookedAgain = false; // no field: the capture waits for one
    };
    const std::vector<Case> cases = {
        {"automatic hand-off", [](World& c) { c.remember(c.editorEntry); }, Outcome::handOff},
        {"the remembered destination is the source", [](World& c) { c.remember(c.notesEntry); }, Outcome::palette},
        {"the remembered destination is gone",
         [](World& c) { c.remember(installed("org.example.Gone", "Gone")); }, Outcome::palette},
        {"nothing remembered", [](World&) {}, Outcome::palette},
        {"always choose",
         [](World& c) {
             c.remember(c.editorEntry);
             c.delegate->defaults().setBoolean(QStringLiteral("brindelAlwaysChoose"), true);
         },
         Outcome::palette},
        {"a field without a selection",
         [](World& c) {
             c.remember(c.editorEntry);
             c.ax.node(c.field).selection = AxTextRange{3, 0};
         },
         Outcome::contextPage},
        {"a selection of blanks",
         [](World& c) {
             c.remember(c.editorEntry);
             c.ax.node(c.field).text = QStringLiteral("a    b");
             c.ax.node(c.field).selection = AxTextRange{1, 3};
         },
         Outcome::contextPage},
        {"no field", [](World& c) {
             c.remember(c.editorEntry);
             c.ax.setFocus(c.notesNode, std::nullopt);
         },
         Outcome::palette, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        w.delegate->targetsPage().findChild<QLineEdit*>("search")->setText(QStringLiteral("left over"));
        c.arrange(w);
        w.press(HotKeyManager::falve.id);
        // Without a focused field the capture looks again until its wait ends.
        if (c.lookedAgain)
            w.clock.advance(w.delegate->session().sourceFocusWait);
        auto& delegate = w.delegate;
        auto& ws = w.ws;
        auto& notes = w.notes;
        auto& editorEntry = w.editorEntry;
        auto shown = [&] { return w.shown(); };
        auto onHome = [&] { return w.onHome(); };

        ASSERT_TRUE(delegate->session().previous().has_value());
        EXPECT_EQ(delegate->session().previous()->pid, notes.pid);
        EXPECT_TRUE(delegate->targetsPage().findChild<QLineEdit*>("search")->text().isEmpty());
        switch (c.outcome) {
        case Outcome::handOff:
            EXPECT_EQ(delegate->session().selectedText(), QStringLiteral("beta"));
            ASSERT_NE(delegate->session().trip(), nullptr);
            EXPECT_EQ(delegate->session().trip()->target().name, QStringLiteral("Editor"));
            EXPECT_EQ(delegate->session().tripStrip().message()->text(), QStringLiteral("Opening Editor"));
            ASSERT_EQ(ws.requests.size(), 1);
            EXPECT_EQ(ws.requests.first().application, editorEntry.url());
            EXPECT_FALSE(shown()) << "the palette is never shown";
            break;
        case Outcome::palette:
            EXPECT_EQ(delegate->session().trip(), nullptr);
            EXPECT_TRUE(ws.requests.isEmpty());
            EXPECT_TRUE(shown());
            EXPECT_TRUE(onHome());
            break;
        case Outcome::contextPage:
            EXPECT_EQ(delegate->session().trip(), nullptr);
            EXPECT_TRUE(delegate->session().anchor().has_value());
            EXPECT_FALSE(delegate->session().selectedText().has_value());
            EXPECT_TRUE(shown());
            break;
        }
    }
}

// A source that reports its field a moment after the key is let go (a GTK
// window counts its field unfocused while the key's grab holds the
// keyboard) costs the capture no fixed wait: it looks again as soon as the
// focus comes back, and without a focus event a few milliseconds later
// first, then twice as long after each look, 40 ms apart at most.
TEST_F(Capture, ACaptureLooksAgainAsSoonAsTheFieldComesBack)
{
    const auto captureAgain = [&] {
        delegate->window->hide();
        press(HotKeyManager::falve.id);
        EXPECT_FALSE(shown()) << "shown before the field was there";
    };

    // The field takes the focus back: no time passes on the clock.
    ax.setFocus(notesNode, std::nullopt);
    captureAgain();
    ax.setFocus(notesNode, field);
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown());
    EXPECT_EQ(delegate->session().selectedText(), QStringLiteral("beta"));

    // The field is focused but its selection reads only later, which no
    // event tells: the looks after the first come 2, 4, 8, 16, 32 and then
    // 40 ms apart.
    struct Case {
        std::chrono::milliseconds readable; // after the press
        std::chrono::milliseconds shownAt;
    };
    for (const Case& c : {Case{0ms, 2ms}, Case{3ms, 6ms}, Case{7ms, 14ms}, Case{63ms, 102ms}}) {
        SCOPED_TRACE(c.readable.count());
        ax.node(field).failing.insert(MemoryAccessibility::failSelectedRange);
        captureAgain();
        clock.advance(c.readable);
        ax.node(field).failing.remove(MemoryAccessibility::failSelectedRange);
        clock.advance(c.shownAt - c.readable - 1ms);
        EXPECT_FALSE(shown());
        clock.advance(1ms);
        EXPECT_TRUE(shown());
        EXPECT_EQ(delegate->session().selectedText(), QStringLiteral("beta"));
    }
}

TEST_F(Capture, AFieldThatLostTheFocusOnlyToTheHeldKeyIsTakenAtOnce)
{
    // A GTK source counts its field unfocused while the open key is held:
    // that field is taken at once after the release, with no time passing.
    // A field that lost the focus before the key, or after which another
    // element took the focus, is not; nor is a password field or one of
    // another process.
    const NodeId window = ax.addChild(notesNode, MemoryAccessibility::ofRole(AxRole::window));
    const NodeId button = ax.addChild(window, MemoryAccessibility::ofRole(AxRole::button));
    enum class Loss { afterTheKey, beforeTheKey, thenAButtonFocused, passwordAfterTheKey, otherProcessAfterTheKey };
    struct Case {
        const char* name;
        Loss loss;
        bool takenAtOnce;
    };
    for (const Case& c : {Case{"after the key", Loss::afterTheKey, true},
                          Case{"before the key", Loss::beforeTheKey, false},
                          Case{"a button focused since", Loss::thenAButtonFocused, false},
                          Case{"a password field", Loss::passwordAfterTheKey, false},
                          Case{"another process", Loss::otherProcessAfterTheKey, false}}) {
        SCOPED_TRACE(c.name);
        ax.setFocus(notesNode, field);
        ax.node(field).subrole = c.loss == Loss::passwordAfterTheKey ? AxSubrole::secureTextField : AxSubrole::none;
        if (c.loss == Loss::otherProcessAfterTheKey)
            ax.setReportedProcess(field, 4242);
        delegate->window->hide();
        delegate->session().setAnchor(std::nullopt);
        if (c.loss == Loss::beforeTheKey)
            ax.setFocus(notesNode, std::nullopt);
        keys->hold(HotKeyManager::falve.id);
        QCoreApplication::processEvents();
        if (c.loss != Loss::beforeTheKey)
            ax.setFocus(notesNode, std::nullopt);
        if (c.loss == Loss::thenAButtonFocused) {
            ax.setFocus(notesNode, button);
            ax.setFocus(notesNode, std::nullopt);
        }
        keys->letGo(HotKeyManager::falve.id);
        QCoreApplication::processEvents();
        const auto& anchor = delegate->session().anchor();
        EXPECT_EQ(anchor.has_value() && anchor->field() == ax.element(field), c.takenAtOnce);
        if (c.takenAtOnce) {
            EXPECT_TRUE(shown());
            EXPECT_EQ(delegate->session().selectedText(), QStringLiteral("beta"));
        }
        // Whatever was not taken at once is never taken from the unfocused field.
        clock.advance(delegate->session().sourceFocusWait);
        QCoreApplication::processEvents();
        EXPECT_TRUE(shown());
        EXPECT_EQ(anchor.has_value() && anchor->field() == ax.element(field), c.takenAtOnce);
        ax.setReportedProcess(field, notes.pid);
    }
}

TEST_F(Capture, ThePaletteItselfIsNeverTheSource)
{
    // An open dialog of the palette in front: nothing is captured.
    front(palette());
    delegate->showPalette(); // "Choose destination…" with the palette in front: no capture
    EXPECT_FALSE(delegate->session().previous().has_value());
    QCoreApplication::processEvents(); // the palette takes the keyboard...
    QWidget dialog;
    dialog.show();
    dialog.activateWindow(); // ...and then the dialog does
    ASSERT_WAIT_TRUE(dialog.isActiveWindow(), 2000);
    front(palette(&dialog));
    press(HotKeyManager::falve.id); // the palette window is not the active one
    EXPECT_FALSE(delegate->session().previous().has_value());
    EXPECT_FALSE(delegate->session().previousApp().has_value());
    EXPECT_FALSE(delegate->session().anchor().has_value());
    EXPECT_TRUE(shown());

    // The return key then has nowhere to go.
    press(HotKeyManager::giveBack.id);
    EXPECT_EQ(status(), QStringLiteral("No captured app remains. Open the palette from the app you want to return to."));
    EXPECT_TRUE(ws.activated.isEmpty());
}

TEST_F(Capture, EachCaptureListsTheDestinationsAsTheyAreThen)
{
    // The detail of each listed application, as the search page's rows have it.
    const auto listed = [&](const QString& name) -> std::optional<QString> {
        for (const AppTarget& row : delegate->targetsPage().filteredTargets()) {
            if (row.name == name)
                return row.detail;
        }
        return std::nullopt;
    };
    const auto captureAgain = [&] {
        delegate->window->hide();
        press(HotKeyManager::falve.id);
        ASSERT_TRUE(shown());
    };

    captureAgain();
    EXPECT_EQ(listed(QStringLiteral("Editor")), QStringLiteral("Installed app · org.example.Editor"));
    EXPECT_FALSE(listed(QStringLiteral("Writer")));

    // Between two captures an application is installed, another one starts
    // and a link is saved.
    const InstalledApplication writer = installed("org.example.Writer", "Writer");
    ws.installed << writer;
    ws.running << FakeWorkspace::runningFrom(editorEntry, 200);
    delegate->defaults().setStringList(QStringLiteral("savedSites"), {QStringLiteral("https://notes.example/")});
    captureAgain();
    EXPECT_EQ(listed(QStringLiteral("Writer")), QStringLiteral("Installed app · org.example.Writer"));
    EXPECT_EQ(listed(QStringLiteral("Editor")), QStringLiteral("Running · org.example.Editor"));
    EXPECT_EQ(listed(QStringLiteral("notes.example")), QStringLiteral("https://notes.example/"));
    EXPECT_EQ(delegate->session().targets(), delegate->targetsPage().filteredTargets());

    // Then one quits and one is removed; a capture with nothing changed
    // keeps the list as it was.
    ws.running.removeLast();
    ws.installed.removeAll(writer);
    captureAgain();
    EXPECT_EQ(listed(QStringLiteral("Editor")), QStringLiteral("Installed app · org.example.Editor"));
    EXPECT_FALSE(listed(QStringLiteral("Writer")));
    const QList<AppTarget> before = delegate->session().targets();
    captureAgain();
    EXPECT_EQ(delegate->session().targets(), before);
    EXPECT_EQ(delegate->targetsPage().filteredTargets(), before);
}

TEST_F(Capture, TheOpenKeyInThePaletteConfirmsOnTheHomeViewAndGoesHomeElsewhere)
{
    press(HotKeyManager::falve.id); // captured from Notes; the palette opens on the home view
    ASSERT_TRUE(shown());
    // The toolkit counts the palette active, but the window system has
    // Notes in front: the key captures from Notes anew, and hands nothing off.
    QApplication::setActiveWindow(delegate->window);
    ASSERT_TRUE(delegate->window->isActiveWindow());
    delegate->session().setChosenURL(editorEntry.url());
    ax.node(field).selection = AxTextRange{0, 5};
    press(HotKeyManager::falve.id);
    EXPECT_EQ(delegate->session().trip(), nullptr);
    EXPECT_EQ(delegate->session().selectedText(), QStringLiteral("alpha"));
    ax.node(field).selection = AxTextRange{6, 4};
    press(HotKeyManager::falve.id);
    ASSERT_EQ(delegate->session().selectedText(), QStringLiteral("beta"));

    // The window system has the palette in front, while the toolkit still
    // counts it inactive: the key's grab took the keyboard from it, and
    // gives it back only once the key has acted.
    front(palette());
    QApplication::setActiveWindow(nullptr);
    ASSERT_FALSE(delegate->window->isActiveWindow());

    // On a detail page: back to the home view, nothing else.
    delegate->openPage(0);
    ASSERT_FALSE(onHome());
    press(HotKeyManager::falve.id);
    EXPECT_TRUE(onHome());
    EXPECT_EQ(delegate->session().trip(), nullptr);

    // On the home view: the hand-off to the chosen destination, with the
    // selection captured before.
    delegate->session().setChosenURL(editorEntry.url());
    press(HotKeyManager::falve.id);
    ASSERT_TRUE(delegate->session().previous().has_value()) << "no capture of the palette";
    EXPECT_EQ(delegate->session().previous()->pid, notes.pid);
    ASSERT_NE(delegate->session().trip(), nullptr);
    EXPECT_EQ(delegate->session().trip()->sentText(), QStringLiteral("beta"));
    EXPECT_EQ(delegate->session().trip()->target().name, QStringLiteral("Editor"));
}

TEST_F(Capture, ReturnBringsBackTheWindowCapturedWithTheSource)
{
    delegate->showPalette();
    ASSERT_TRUE(shown());
    const quint32 captured = notes.window;
    ws.running[0].window = 999; // Notes has opened another window since
    front(palette());

    press(HotKeyManager::giveBack.id);
    EXPECT_FALSE(shown());
    ASSERT_EQ(ws.activated.size(), 1);
    EXPECT_EQ(ws.activated.first().window, captured);
    EXPECT_TRUE(ws.requests.isEmpty()) << "never started again";
    clock.advance(549ms);
    EXPECT_EQ(status(), QString());
    clock.advance(1ms);
    EXPECT_EQ(status(), QStringLiteral("Returned to Notes"));
    EXPECT_EQ(delegate->defaults().boolean(QStringLiteral("lastNativeReturnVerified")), true);

    // Something else took the front before the check.
    front(palette());
    delegate->returnPrevious();
    ws.frontmost = FakeWorkspace::runningFrom(editorEntry, 300);
    clock.advance(550ms);
    EXPECT_EQ(status(), QStringLiteral("The system did not confirm return."));
    EXPECT_EQ(delegate->defaults().boolean(QStringLiteral("lastNativeReturnVerified")), false);

    // It quits as it is brought back.
    ws.quitOnActivate = true;
    delegate->returnPrevious();
    EXPECT_EQ(status(), QStringLiteral("The system did not restore that app. Use the window overview or the app switcher."));
    EXPECT_TRUE(shown());
    clock.advance(1s);
    EXPECT_EQ(status(), QStringLiteral("The system did not restore that app. Use the window overview or the app switcher."));

    // Gone before the key: the palette instead, once the capture from the
    // frontmost Editor (no field of it to be found) has stopped looking.
    delegate->window->hide();
    const auto activations = ws.activated.size();
    press(HotKeyManager::giveBack.id);
    EXPECT_EQ(status(), QStringLiteral("No captured app remains. Open the palette from the app you want to return to."));
    clock.advance(delegate->session().sourceFocusWait);
    EXPECT_TRUE(shown());
    EXPECT_EQ(ws.activated.size(), activations);
}

TEST_F(Capture, BothKeysDriveARunningTrip)
{
    // A reply trip from the captured field: either key carries the reply back.
    for (quint32 key : {HotKeyManager::falve.id, HotKeyManager::giveBack.id}) {
        SCOPED_TRACE(key);
        delegate->showPalette();
        ASSERT_TRUE(delegate->session().anchor().has_value());
        const AppTarget claude{QStringLiteral("Claude"), AppTarget::Kind::destination,
                               QUrl(QStringLiteral("https://claude.ai/")), {}, {}};
        const auto made = delegate->session().makeTrip(*delegate->session().anchor(), claude, std::nullopt);
        ASSERT_NE(made, nullptr);
        made->waitForReply();
        const auto previous = delegate->session().previous();

        delegate->showPalette(); // reveals the strip; no new capture
        EXPECT_TRUE(delegate->session().tripStrip().panel()->isVisible());
        press(key); // nothing to carry yet
        EXPECT_EQ(made->phase(), ContextTrip::Phase::modelPending);

        made->receivedReply(QStringLiteral("reply"));
        press(key);
        EXPECT_EQ(sourceText(), QStringLiteral("alpha beta\nreply gamma"));
        QCoreApplication::processEvents();
        EXPECT_EQ(delegate->session().trip(), nullptr);
        EXPECT_FALSE(delegate->session().anchor().has_value());
        EXPECT_EQ(delegate->session().previous(), previous);

        ax.node(field).text = QStringLiteral("alpha beta gamma");
        ax.node(field).selection = AxTextRange{6, 4};
    }
}

// A message shows on the view the user is on (the home view or any page),
// a selection too large to carry says so, and the next capture that works
// takes an old message away.
TEST_F(Capture, MessagesShowWhereTheUserIsAndGoAtTheNextCapture)
{
    front(palette());
    press(HotKeyManager::giveBack.id);
    ASSERT_TRUE(shown());
    ASSERT_TRUE(onHome());
    const QString none = QStringLiteral("No captured app remains. Open the palette from the app you want to return to.");
    EXPECT_EQ(status(), none);
    EXPECT_EQ(delegate->home()->message()->text(), none);
    delegate->openPage(3); // Tools
    QCoreApplication::processEvents();
    EXPECT_TRUE(delegate->status->isVisible()) << "the message is under every page";

    // 100 KB selected: dropped by the packet rule, and the palette says why.
    delegate->window->hide();
    front(notes);
    ax.node(field).text = QString(100 * 1024, QLatin1Char('a'));
    ax.node(field).selection = AxTextRange{0, 100 * 1024};
    press(HotKeyManager::falve.id);
    EXPECT_FALSE(delegate->session().selectedText().has_value());
    EXPECT_TRUE(status().contains(QStringLiteral("larger than 64 KB"))) << status().toStdString();
    EXPECT_TRUE(delegate->status->isVisible());
    EXPECT_EQ(delegate->home()->message()->text(), status());

    // A selection the application reports in a way that contradicts itself
    // (Chromium's after an emoji): not taken, and the palette says so.
    delegate->window->hide();
    front(notes);
    ax.node(field).text = QStringLiteral("héllo 😀 שלום end");
    ax.node(field).selection = AxTextRange{9, 4};
    ax.node(field).failing.insert(MemoryAccessibility::inexactSelection);
    press(HotKeyManager::falve.id);
    // Such a field reports no range: the capture looks again until its wait ends.
    clock.advance(delegate->session().sourceFocusWait);
    EXPECT_FALSE(delegate->session().selectedText().has_value());
    EXPECT_EQ(status(), QStringLiteral("The selection could not be read exactly and was not taken. Copy it to carry "
                                       "it instead."));
    ax.node(field).failing.remove(MemoryAccessibility::inexactSelection);

    // A selection that is taken: the old message goes.
    delegate->window->hide();
    ax.node(field).text = QStringLiteral("alpha beta gamma");
    ax.node(field).selection = AxTextRange{6, 4};
    press(HotKeyManager::falve.id);
    EXPECT_EQ(delegate->session().selectedText(), QStringLiteral("beta"));
    EXPECT_EQ(status(), QString());
    EXPECT_EQ(delegate->home()->message()->text(), QString());
    EXPECT_FALSE(delegate->status->isVisibleTo(delegate->window));
}

// However long the message, nothing of the Falve page lies over anything
// else: the table gives up rows first.
TEST_F(Capture, ALongMessageNeverCoversTheFalvePage)
{
    delegate->showPalette();
    delegate->openPage(0);
    QWidget* page = delegate->targetsPage().findChild<QTableView*>("table")->parentWidget();
    auto* layout = page->layout();
    ASSERT_NE(layout, nullptr);
    QWidget* buttons = layout->itemAt(2)->widget();
    ASSERT_NE(buttons, nullptr);
    for (int words : {0, 8, 30, 400}) {
        SCOPED_TRACE(words);
        QStringList text;
        for (int i = 0; i < words; ++i)
            text << QStringLiteral("word%1").arg(i);
        delegate->status->setText(text.join(u' '));
        QCoreApplication::processEvents();
        const auto inWindow = [&](QWidget* w) { return QRect(w->mapTo(delegate->window, QPoint()), w->size()); };
        const QRect search = inWindow(delegate->targetsPage().findChild<QLineEdit*>("search"));
        const QRect table = inWindow(delegate->targetsPage().findChild<QTableView*>("table"));
        const QRect row = inWindow(buttons);
        EXPECT_LE(search.bottom(), table.top());
        EXPECT_LE(table.bottom(), row.top()) << "the buttons lie over the table";
        EXPECT_GE(delegate->targetsPage().findChild<QTableView*>("table")->height(), 60);
        if (words > 0) {
            const QRect message = inWindow(delegate->status);
            EXPECT_LE(row.bottom(), message.top()) << "the message lies over the buttons";
            EXPECT_LE(message.bottom(), delegate->window->height());
        }
    }
}
