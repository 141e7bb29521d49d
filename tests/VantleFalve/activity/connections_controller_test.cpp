// The Connections controller over a fake backend and a manual clock: checks
// on show, one call per provider at a time, failure texts, re-checks only
// while the window is on screen, the buttons (offscreen) and the password
// manager.
#include "VantleFalve/activity/ConnectionRow.h"
#include "VantleFalve/activity/ConnectionsController.h"
#include "VantleFalve/activity/ConnectionsModel.h"
#include "VantleFalve/activity/ConnectionsView.h"
#include "VantleFalve/activity/WrappingText.h"
#include "platform/Clock.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include "support/MouseDoubleClick.h"
#include <QWidget>

#include <gtest/gtest.h>

using namespace vantle;
using namespace std::chrono_literals;
using Provider = ConnectionProvider;
using Op = ConnectionOperation;

namespace {

// Records each call and keeps its completion instead of answering, so a provider stays busy until
// the test calls answer(). That lets a test act while a call is in flight and pick the order in
// which results arrive.
class FakeBackend final : public ConnectionsBackend {
public:
    struct Call {
        Provider provider;
        Op operation;
        // Set while the call is open and null once answer() has used it; the entry itself stays in
        // the list, so log() still reports it.
        std::function<void(ConnectionCallResult)> done;
    };

    void call(Provider provider, Op operation, std::function<void(ConnectionCallResult)> done) override
    {
        calls.push_back({provider, operation, std::move(done)});
    }

    // Answers the oldest open call of the provider.
    void answer(Provider provider, ConnectionCallResult result)
    {
        for (Call& call : calls) {
            if (call.provider == provider && call.done) {
                // The completion is moved out and the entry marked as answered before it runs. It
                // may start a new call, and the push_back could then move the vector's elements,
                // so neither the entry nor the loop is touched after it returns.
                auto done = std::exchange(call.done, nullptr);
                done(std::move(result));
                return;
            }
        }
        // Reached when the provider has no call or all of its calls were answered. The test fails
        // but runs on.
        ADD_FAILURE() << "no open call for " << providerName(provider).toStdString();
    }

    // Lists answered and open calls alike, in the order they were made since calls was last
    // cleared.
    std::vector<std::pair<Provider, Op>> log() const
    {
        std::vector<std::pair<Provider, Op>> out;
        for (const Call& call : calls)
            out.emplace_back(call.provider, call.operation);
        return out;
    }

    std::vector<Call> calls;
};

// The default message doubles as a marker: a test that still finds "from the server" in the model
// knows that nothing has overwritten the server's text.
ConnectionStatus status(const char* state, const char* message = "from the server")
{
    return {QString::fromUtf8(state), QString::fromUtf8(message)};
}

// The controller is declared last and so destroyed first, while the backend, the clock and the
// opener it was given still exist. Its password manager callback holds this, so a Harness has to
// stay where it was built.
struct Harness {
    FakeBackend backend;
    ManualClock clock;
    std::function<PasswordManager::Outcome()> opener = [] { return PasswordManager::Outcome::Opened; };
    int openerCalls = 0;
    std::unique_ptr<ConnectionsController> controller;

    Harness()
    {
        ConnectionsController::Options options;
        options.backend = &backend;
        options.clock = &clock;
        // Looks opener up at the time of the call, so a test can replace it after the controller
        // has been built. The count goes up whatever the outcome.
        options.openPasswordManager = [this] {
            ++openerCalls;
            return opener();
        };
        controller = std::make_unique<ConnectionsController>(options);
    }

    ConnectionsModel& model() { return controller->model(); }
    ConnectionRow* row(Provider p) { return controller->view()->row(p); }
    QPushButton* button(const char* identifier)
    {
        // Found by object name among all the window's descendants, visible or not, so tests check
        // isVisible() separately.
        auto* b = controller->window()->findChild<QPushButton*>(QString::fromUtf8(identifier));
        EXPECT_NE(b, nullptr) << identifier;
        return b;
    }
    void close()
    {
        controller->window()->close();
        // Handles what closing has posted to the event loop before the test looks at the result.
        QCoreApplication::processEvents();
    }
    // show() and the three checks answered with the given states.
    void showAndAnswer(const char* claude, const char* grok, const char* gemini)
    {
        // On a new harness nothing is in flight, so show() opens one check per provider and each
        // answer below finds its call.
        controller->show();
        backend.answer(Provider::Claude, status(claude));
        backend.answer(Provider::Grok, status(grok));
        backend.answer(Provider::Gemini, status(gemini));
        // Done only after all three are answered, since clearing an open call would throw away its
        // completion and leave the row busy. From here on the log holds only what the test itself
        // sets off, and any re-check is timed from this moment.
        backend.calls.clear();
    }
};

} // namespace

TEST(ConnectionsController, StartsHiddenAndChecking)
{
    Harness h;
    EXPECT_FALSE(h.controller->window()->isVisible());
    EXPECT_EQ(h.controller->window()->windowTitle(), QStringLiteral("VANTLE Connections"));
    EXPECT_EQ(h.controller->window()->size(), QSize(500, 570));
    EXPECT_TRUE(h.backend.calls.empty());
    for (Provider p : connectionProviders) {
        // Before any call the model already holds the "checking" status but is not busy: the
        // status text and the busy flag are separate.
        EXPECT_EQ(h.model().status(p), ConnectionRules::checking(p));
        EXPECT_FALSE(h.model().busy(p));
    }
    EXPECT_FALSE(h.model().claude().attempt_id.has_value());
}

TEST(ConnectionsController, ShowChecksEveryProviderButLeavesACallInFlight)
{
    Harness h;
    // Called while the window is still hidden; starting a call does not depend on it being shown.
    h.controller->connectGrok();
    h.controller->show();
    EXPECT_TRUE(h.controller->window()->isVisible());
    // Grok's check is dropped: its connect is still running.
    const std::vector<std::pair<Provider, Op>> expected = {
        {Provider::Grok, Op::Connect}, {Provider::Claude, Op::Check}, {Provider::Gemini, Op::Check}};
    // The order counts: Grok's connect came first, then show() asked the remaining providers,
    // Claude before Gemini.
    EXPECT_EQ(h.backend.log(), expected);
    for (Provider p : connectionProviders) {
        EXPECT_EQ(h.model().status(p), ConnectionRules::checking(p));
        // Grok is busy through its connect, the other two through their checks; the rows look the
        // same for both.
        EXPECT_TRUE(h.model().busy(p));
        EXPECT_EQ(h.row(p)->statusLabel()->text(), QStringLiteral("Checking"));
    }
    EXPECT_EQ(h.row(Provider::Grok)->messageLabel()->text(), QStringLiteral("Checking Grok\u2026"));

    // The connect's result lands in the Grok row.
    h.backend.answer(Provider::Grok, status("installing", "Installing the client"));
    EXPECT_EQ(h.row(Provider::Grok)->statusLabel()->text(), QStringLiteral("Installing"));
    EXPECT_EQ(h.row(Provider::Grok)->messageLabel()->text(), QStringLiteral("Installing the client"));
    EXPECT_FALSE(h.model().grokBusy());
    // "installing" is one of the states that are asked about again, and the window is on screen,
    // so the result has scheduled a re-check.
    EXPECT_TRUE(h.controller->recheckPending(Provider::Grok));

    // Showing again overwrites every status and checks again.
    h.backend.answer(Provider::Claude, status("connected"));
    h.backend.answer(Provider::Gemini, status("connected"));
    h.backend.calls.clear();
    h.controller->show();
    // All three calls have been answered by now, so this time no provider is skipped, Grok
    // included.
    EXPECT_EQ(h.backend.calls.size(), 3u);
    EXPECT_EQ(h.model().status(Provider::Claude), ConnectionRules::checking(Provider::Claude));
}

TEST(ConnectionsController, AProviderRunsOneCallAtATime)
{
    Harness h;
    h.controller->connectClaude();
    // This and the next two requests are dropped, not queued: the log below holds a single Claude
    // call, and the answer further down does not release them.
    h.controller->connectClaude();
    h.controller->cancelClaude();
    h.controller->refreshClaude();
    // Other providers are not held up.
    h.controller->cancelGemini();
    const std::vector<std::pair<Provider, Op>> expected = {{Provider::Claude, Op::Connect},
                                                           {Provider::Gemini, Op::Cancel}};
    EXPECT_EQ(h.backend.log(), expected);

    h.backend.answer(Provider::Claude, status("needs_browser"));
    h.controller->cancelClaude();
    // The answer has freed the provider, so a new request goes out. The window was never shown, so
    // no re-check can be mixed into the log.
    EXPECT_EQ(h.backend.log().back(), std::make_pair(Provider::Claude, Op::Cancel));
}

TEST(ConnectionsController, AFailedCallShowsItsErrorAndIsNotRetried)
{
    // error is what the backend hands back, message what the row must show. Text sent with an HTTP
    // error is shown as it is, an empty one is replaced by the status code, and a failure without
    // any error gets the general sentence.
    struct Case {
        std::optional<VantleAPIError> error;
        QString message;
    };
    const Case cases[] = {
        {VantleAPIError::http(503, QStringLiteral("Claude connection is unavailable. Try again.")),
         QStringLiteral("Claude connection is unavailable. Try again.")},
        {VantleAPIError::http(502, QString()), QStringLiteral("Server returned HTTP 502.")},
        {VantleAPIError::tokenMissing(),
         QStringLiteral("No token at ~/.local/share/vantle/token. Is the server running?")},
        {VantleAPIError::serverUnreachable(QStringLiteral("Connection refused")),
         QStringLiteral("Can't reach the VANTLE server. Connection refused")},
        {std::nullopt, QStringLiteral("VANTLE could not check this connection. Try again.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        // A new harness per case, so neither the clock nor an earlier failure carries over.
        Harness h;
        h.controller->show();
        // Only Claude is answered. Grok and Gemini stay open, so they have no result that could
        // schedule a re-check.
        h.backend.answer(Provider::Claude, std::unexpected(c.error));
        EXPECT_EQ(h.model().claude().state, QStringLiteral("failed"));
        EXPECT_EQ(h.model().claude().message, c.message);
        EXPECT_FALSE(h.model().claude().attempt_id.has_value());
        EXPECT_FALSE(h.model().claudeBusy());
        EXPECT_EQ(h.row(Provider::Claude)->statusLabel()->text(), QStringLiteral("Connection failed"));
        EXPECT_EQ(h.row(Provider::Claude)->messageLabel()->text(), c.message);
        EXPECT_TRUE(h.button("claude-connect-button")->isVisible());
        EXPECT_EQ(h.button("claude-connect-button")->text(), QStringLiteral("Connect Claude"));
        EXPECT_FALSE(h.controller->recheckPending(Provider::Claude));
        h.clock.advance(10s);
        // The three are the checks made by show(). A retry of Claude within the 10 s would make it
        // four.
        EXPECT_EQ(h.backend.calls.size(), 3u);
    }
}

TEST(ConnectionsController, ExactlyOneRecheckWhileTheWindowIsShown)
{
    Harness h;
    // The same word can count differently per provider: "connecting" is followed up for Claude but
    // not for Gemini.
    h.showAndAnswer("connecting", "installing", "connecting");
    // Claude and Grok are asked again; Gemini in "connecting" is not.
    EXPECT_TRUE(h.controller->recheckPending(Provider::Claude));
    EXPECT_TRUE(h.controller->recheckPending(Provider::Grok));
    EXPECT_FALSE(h.controller->recheckPending(Provider::Gemini));

    // The re-check is due 2000 ms after the result: nothing at 1999 ms, both calls 1 ms later.
    h.clock.advance(1999ms);
    EXPECT_TRUE(h.backend.calls.empty());
    h.clock.advance(1ms);
    const std::vector<std::pair<Provider, Op>> rechecks = {{Provider::Claude, Op::Check}, {Provider::Grok, Op::Check}};
    EXPECT_EQ(h.backend.log(), rechecks);
    h.clock.advance(10s);
    // The two re-checks are still unanswered. The next one is timed from a result, not from the
    // last check, so 10 s of silence adds none.
    EXPECT_EQ(h.backend.calls.size(), 2u);

    // A result outside the set ends the cycle.
    h.backend.answer(Provider::Grok, status("connected"));
    EXPECT_FALSE(h.controller->recheckPending(Provider::Grok));

    // A new result replaces the pending re-check instead of adding one: the
    // user's own check lands 1.5 s after the last result.
    h.backend.answer(Provider::Claude, status("needs_browser"));
    h.backend.calls.clear();
    h.clock.advance(1000ms);
    h.button("claude-check-button")->click();
    h.clock.advance(500ms);
    h.backend.answer(Provider::Claude, status("connecting"));
    h.backend.calls.clear();
    // Runs to 3.499 s and so past the old due time of 2 s. A leftover first re-check would show up
    // here as a call.
    h.clock.advance(1999ms);
    EXPECT_TRUE(h.backend.calls.empty());
    h.clock.advance(1ms);
    // At 3.5 s exactly one check goes out.
    EXPECT_EQ(h.backend.calls.size(), 1u);
}

TEST(ConnectionsController, AResultOutsideTheSetCancelsThePendingRecheck)
{
    Harness h;
    h.showAndAnswer("connecting", "connected", "connected");
    ASSERT_TRUE(h.controller->recheckPending(Provider::Claude));
    // The user cancels while the re-check waits; the server answers at once.
    h.clock.advance(1000ms);
    // 1 s into the wait. A waiting re-check does not make the row busy, so Cancel can still be
    // pressed.
    h.button("claude-cancel-button")->click();
    h.clock.advance(200ms);
    // Arrives at 1.2 s, before the re-check due at 2 s, which the result has to remove.
    h.backend.answer(Provider::Claude, status("cancelled"));
    EXPECT_FALSE(h.controller->recheckPending(Provider::Claude));
    // No check follows the cancellation.
    h.clock.advance(5s);
    // A check that had survived would follow the cancel in this list.
    const std::vector<std::pair<Provider, Op>> sent = {{Provider::Claude, Op::Cancel}};
    EXPECT_EQ(h.backend.log(), sent);
}

TEST(ConnectionsController, NoRecheckWhileHiddenOrAfterClosing)
{
    {
        // Never shown: the result is stored, nothing is scheduled.
        Harness h;
        h.controller->refreshClaude();
        h.backend.answer(Provider::Claude, status("connecting", "Signing in"));
        EXPECT_EQ(h.model().claude().message, QStringLiteral("Signing in"));
        EXPECT_FALSE(h.controller->recheckPending(Provider::Claude));
        h.clock.advance(5s);
        // The one call is the refresh made above; the 5 s have added nothing.
        EXPECT_EQ(h.backend.calls.size(), 1u);
    }
    {
        // Closed before the re-check is due: it is cancelled.
        Harness h;
        h.showAndAnswer("connecting", "verifying", "installing");
        // Half of the 2 s wait has passed, so what closing has to cancel is still ahead.
        h.clock.advance(1000ms);
        h.close();
        EXPECT_FALSE(h.controller->window()->isVisible());
        for (Provider p : connectionProviders)
            EXPECT_FALSE(h.controller->recheckPending(p));
        h.clock.advance(5s);
        EXPECT_TRUE(h.backend.calls.empty());
    }
    {
        // Closed while a call runs: the call is not stopped, its result is
        // stored, and no re-check follows.
        Harness h;
        h.showAndAnswer("connected", "connected", "connected");
        h.button("grok-check-button")->click();
        h.close();
        // Closing leaves the row busy, since only the answer ends a call.
        EXPECT_TRUE(h.model().grokBusy());
        h.backend.answer(Provider::Grok, status("needs_browser", "Confirm in the browser"));
        EXPECT_FALSE(h.model().grokBusy());
        EXPECT_EQ(h.model().grok().message, QStringLiteral("Confirm in the browser"));
        // "needs_browser" would be followed up in a visible window; whether the window is on
        // screen is checked when the result arrives.
        EXPECT_FALSE(h.controller->recheckPending(Provider::Grok));
        h.clock.advance(5s);
        // The one call is the check started by the click before closing.
        EXPECT_EQ(h.backend.calls.size(), 1u);
    }
}

TEST(ConnectionsController, BusyRowsDisableTheirCallButtonsOnly)
{
    Harness h;
    // The states pick the buttons: "needs_keychain" offers connect, check and the password
    // manager, "connecting" offers cancel.
    h.showAndAnswer("needs_keychain", "connecting", "failed");
    QPushButton* claudeConnect = h.button("claude-connect-button");
    QPushButton* claudeCheck = h.button("claude-check-button");
    QPushButton* keychain = h.button("claude-open-keychain-access-button");
    QPushButton* grokCancel = h.button("grok-cancel-button");
    for (QPushButton* b : {claudeConnect, claudeCheck, keychain, grokCancel}) {
        EXPECT_TRUE(b->isVisible()) << b->objectName().toStdString();
        EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
    }
    EXPECT_EQ(claudeConnect->text(), QStringLiteral("Try Claude again"));
    EXPECT_EQ(keychain->text(), QStringLiteral("Open Password Manager"));

    claudeConnect->click();
    // The click has started a call that stays unanswered, so the row is busy from here until
    // Claude is answered below.
    EXPECT_FALSE(claudeConnect->isEnabled());
    EXPECT_FALSE(claudeCheck->isEnabled());
    // Opening the password manager makes no server call, so a busy row has no reason to block it.
    EXPECT_TRUE(keychain->isEnabled());
    // The busy row keeps its texts.
    EXPECT_EQ(h.row(Provider::Claude)->statusLabel()->text(), QStringLiteral("Keychain needs attention"));
    // The other rows are untouched.
    EXPECT_TRUE(grokCancel->isEnabled());

    grokCancel->click();
    EXPECT_FALSE(grokCancel->isEnabled());
    EXPECT_FALSE(h.button("grok-check-button")->isEnabled());
    // A mouse click on the disabled button must do nothing. The two calls counted next are
    // Claude's connect and Grok's first cancel; a third would mean that it got through.
    QTest::mouseClick(grokCancel, Qt::LeftButton);
    EXPECT_EQ(h.backend.calls.size(), 2u);

    h.backend.answer(Provider::Claude, status("connected"));
    EXPECT_TRUE(claudeCheck->isEnabled());
    // "connected" has no use for connect or the password manager, so they are hidden, not just
    // disabled, while check is usable again.
    EXPECT_FALSE(claudeConnect->isVisible());
    EXPECT_FALSE(keychain->isVisible());
}

TEST(ConnectionsController, EachButtonStartsItsOwnProvidersCall)
{
    // Each case puts one provider into a state that offers the button under test. In the connect
    // and cancel cases the other two are connected and offer neither.
    struct Case {
        const char* claude;
        const char* grok;
        const char* gemini;
        const char* button;
        Provider provider;
        Op operation;
    };
    const Case cases[] = {
        {"failed", "connected", "connected", "claude-connect-button", Provider::Claude, Op::Connect},
        {"needs_browser", "connected", "connected", "claude-cancel-button", Provider::Claude, Op::Cancel},
        {"connected", "connected", "connected", "claude-check-button", Provider::Claude, Op::Check},
        {"connected", "unavailable", "connected", "grok-connect-button", Provider::Grok, Op::Connect},
        {"connected", "verifying_account", "connected", "grok-cancel-button", Provider::Grok, Op::Cancel},
        {"connected", "connected", "connected", "grok-check-button", Provider::Grok, Op::Check},
        {"connected", "connected", "needs_verification", "gemini-connect-button", Provider::Gemini, Op::Connect},
        {"connected", "connected", "verifying", "gemini-cancel-button", Provider::Gemini, Op::Cancel},
        {"connected", "connected", "connected", "gemini-check-button", Provider::Gemini, Op::Check},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        Harness h;
        h.showAndAnswer(c.claude, c.grok, c.gemini);
        QPushButton* button = h.button(c.button);
        // Asserted first, because a click on a hidden button would prove nothing.
        ASSERT_TRUE(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        // Exactly one entry, so a button wired to a second call or to another provider fails here.
        const std::vector<std::pair<Provider, Op>> expected = {{c.provider, c.operation}};
        EXPECT_EQ(h.backend.log(), expected);
    }
}

TEST(ConnectionsController, ThePasswordManagerForClaude)
{
    using Outcome = PasswordManager::Outcome;
    struct Case {
        Outcome outcome;
        QString message;
    };
    // When the manager opens, the server's message stays. The two failures replace the message and
    // say that the account is unchanged.
    const Case cases[] = {
        {Outcome::Opened, QStringLiteral("from the server")},
        {Outcome::NotFound, QStringLiteral("The password manager could not be found on this computer. "
                                           "Your Claude account is unchanged.")},
        {Outcome::Failed,
         QStringLiteral("The password manager could not be opened. Your Claude account is unchanged.")},
    };
    for (const Case& c : cases) {
        Harness h;
        h.opener = [&c] { return c.outcome; };
        h.showAndAnswer("needs_keychain", "connected", "connected");
        h.button("claude-open-keychain-access-button")->click();
        EXPECT_EQ(h.openerCalls, 1);
        // The state stays even when opening fails, which is why both buttons are still there
        // below.
        EXPECT_EQ(h.model().claude().state, QStringLiteral("needs_keychain"));
        EXPECT_EQ(h.model().claude().message, c.message);
        // It makes no call and keeps both ways forward.
        EXPECT_TRUE(h.backend.calls.empty());
        EXPECT_TRUE(h.button("claude-open-keychain-access-button")->isVisible());
        EXPECT_TRUE(h.button("claude-connect-button")->isVisible());
    }

    // In any other state it does nothing.
    Harness h;
    h.showAndAnswer("connected", "connected", "connected");
    // Called on the controller directly, since the row does not show the button while connected.
    // The state is tested before the opener runs, so the count stays 0.
    h.controller->openKeychainAccess();
    EXPECT_EQ(h.openerCalls, 0);
    EXPECT_EQ(h.model().claude().state, QStringLiteral("connected"));
}

TEST(ConnectionsController, ServerTextIsPlainAndWrapsInsideItsRow)
{
    Harness h;
    h.controller->show();
    // Markup, an ampersand and 240 letters without a space: wrapping at spaces alone could not fit
    // this into the row.
    const QString message = QStringLiteral("See <b>https://example.invalid/") + QString(240, QLatin1Char('x'))
        + QStringLiteral("</b> & retry");
    h.backend.answer(Provider::Grok, status("failed", message.toUtf8().constData()));
    // Lets the layout take in the new text before any width or height is read.
    QCoreApplication::processEvents();
    WrappingText* label = h.row(Provider::Grok)->messageLabel();
    // Shown as written, markup included, and copied exactly as sent: the
    // wrapping adds nothing to the text.
    EXPECT_EQ(label->toPlainText(), message);
    EXPECT_EQ(label->accessibleDescription(), message);
    label->selectAll();
    // Copying goes through the label's own selection, so break characters put in to help the
    // wrapping would turn up on the clipboard.
    label->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), message);
    // The long address wraps instead of widening the rows past the window.
    EXPECT_EQ(h.controller->window()->width(), 500);
    EXPECT_LE(h.row(Provider::Grok)->width(), 460);
    EXPECT_LE(label->width(), 430);
    // More than three lines high shows that the text has really wrapped; the next check shows that
    // the label is high enough for all of it at its width.
    EXPECT_GT(label->height(), 3 * label->fontMetrics().height());
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
}

TEST(ConnectionsController, ShowingAgainCentresTheWindow)
{
    Harness h;
    h.controller->show();
    QWidget* window = h.controller->window();
    const QPoint centre = window->screen()->availableGeometry().center();
    // Moved off centre first, otherwise a show() that left the position alone would pass too.
    window->move(window->pos() + QPoint(-120, 45));
    h.close();
    h.controller->show();
    EXPECT_TRUE(window->isVisible());
    // The centre is rounded to whole points, so a difference of 1 is allowed.
    EXPECT_LE((window->frameGeometry().center() - centre).manhattanLength(), 1);
}

TEST(ConnectionsController, ADoubleClickOnAButtonThatWaitsActsOnceAndMovesNothing)
{
    // "Connect Claude" double-clicked: the first click connects, the reply
    // (connecting) comes before the second, and "Cancel" now stands where
    // "Connect Claude" stood. The second click cancels nothing, and the
    // waiting row keeps the focus and the window its scroll.
    Harness h;
    h.showAndAnswer("failed", "unavailable", "needs_verification");
    QWidget* window = h.controller->window();
    // Qt reports a focus widget only for the active window, and the check between the clicks reads
    // it.
    QApplication::setActiveWindow(window);
    auto* scroll = window->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    QPushButton* connect = h.button("claude-connect-button");
    QPushButton* cancel = h.button("claude-cancel-button");
    ASSERT_TRUE(connect->isVisible());
    const int scrolled = scroll->verticalScrollBar()->value();
    connect->setFocus(Qt::MouseFocusReason);

    // The function passed in runs between the two clicks, so it sees the row after the first one
    // and brings the server's reply in before the second.
    vantle::test::doubleClickAt(connect, connect->rect().center(), [&] {
        EXPECT_FALSE(connect->isEnabled());
        QWidget* focus = QApplication::focusWidget();
        // Qt moves the focus on when the focused widget is disabled. Landing on another button
        // could also make the scroll area scroll to it, so the row itself has to take the focus.
        EXPECT_TRUE(focus == h.row(Provider::Claude))
            << "focus went to " << (focus ? focus->objectName().toStdString() : std::string("nothing"));
        EXPECT_EQ(scroll->verticalScrollBar()->value(), scrolled);
        h.backend.answer(Provider::Claude, status("connecting"));
        ASSERT_TRUE(cancel->isVisible());
        // Makes sure that the second click really lands on Cancel. Without the overlap the log
        // below would be right for the wrong reason.
        EXPECT_TRUE(cancel->geometry().contains(connect->geometry().center()));
    });
    const std::vector<std::pair<Provider, Op>> expected = {{Provider::Claude, Op::Connect}};
    EXPECT_EQ(h.backend.log(), expected) << "the second click reached another button";
}

TEST(ConnectionsController, TheWindowFitsItsScreen)
{
    // Run twice: on the default offscreen screen, where 500 x 570 fits, and
    // as connections_window_small_screen_test on a 1280 x 800 screen at a
    // scale factor of 1.5 (533 points high), where the window is as high as
    // the screen allows and the rows scroll inside it.
    Harness h;
    h.showAndAnswer("connected", "unavailable", "needs_verification");
    QWidget* window = h.controller->window();
    QCoreApplication::processEvents();
    const QRect area = window->screen()->availableGeometry();
    const QRect frame = window->frameGeometry();
    EXPECT_TRUE(area.contains(frame)) << "window " << frame.height() << " high at y " << frame.y()
                                      << ", screen area " << area.height() << " high";
    // The frame's own height is taken off the screen area first. On the small screen at most 533
    // points are left, less than the 570 wanted, so fits is false.
    const bool fits = area.height() - (frame.height() - window->height()) >= ConnectionsView::viewSize.height();
    SCOPED_TRACE(fits ? "a screen with room" : "a small screen");
    if (fits) {
        EXPECT_EQ(window->size(), ConnectionsView::viewSize);
        return;
    }
    EXPECT_LT(window->height(), ConnectionsView::viewSize.height());
    auto* scroll = window->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    QPushButton* last = h.button("gemini-check-button");
    scroll->ensureWidgetVisible(last);
    // The button's rectangle is converted to viewport coordinates, so all of it has to be in view,
    // not just an edge. Gemini's check button stands for the end of the rows.
    EXPECT_TRUE(scroll->viewport()->rect().contains(QRect(last->mapTo(scroll->viewport(), QPoint()), last->size())));
    // A vertical scroll bar must not narrow the rows: of the 500 points at most one may be
    // missing.
    EXPECT_GE(scroll->viewport()->width(), ConnectionsView::viewSize.width() - 1);
}

