// The Kimi Desktop driver against an in-memory Kimi: a window with a composer
// and a Send button. What is written, read back, typed and pressed, and every
// way it stops.
#include "palette/routes/KimiDesktop.h"
#include "platform/Clock.h"
#include "platform/testing/FakeWorkspace.h"
#include "platform/KeySynth.h"
#include "platform/testing/MemoryAccessibility.h"
#include "support/Wait.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace vantle;
using namespace vantle::palette;
using namespace std::chrono_literals;
using Node = MemoryAccessibility::Node;

namespace {

// Stands in for real key events: each tap keeps only the pid it was aimed at and reports success,
// so a test can check both how many spaces were typed and which process got them.
struct RecordingKeys final : KeySynth {
    QList<qint64> taps;
    bool tapSpace(qint64 pid) override
    {
        taps << pid;
        return true;
    }
};

class KimiTest : public ::testing::Test {
protected:
    // The workspace and the accessibility tree must describe the same process, so the
    // accessibility identity is taken from the running application (pid 4242) instead of being
    // built separately. Send is added last: the composer test relies on the next node getting the
    // id just after it.
    void SetUp() override
    {
        kimi.desktopId = "kimi-desktop";
        kimi.name = "Kimi";
        kimi.path = "/usr/share/applications/kimi-desktop.desktop";
        ws.installed = {kimi};
        ws.running = {FakeWorkspace::runningFrom(kimi, 4242)};
        app = ws.running.first().accessibility();
        appNode = ax.addApplication(app);
        window = ax.addChild(appNode, MemoryAccessibility::ofRole(AxRole::window));
        composer = ax.addChild(window, composerNode());
        send = ax.addChild(window, button("Send"));
        ax.setFrontmost(app);
        parts.ax = &ax;
        parts.workspace = &ws;
        parts.keys = &keys;
        parts.context = &context;
        // The pauses are cut to a millisecond but not removed. The status still arrives after the
        // call has returned, so a test has to wait for it.
        parts.openPause = 1ms;
        parts.sendPause = 1ms;
        // Reads the member when called, not when set up, so a test can cancel a request that is
        // already waiting to press Send.
        parts.stillCurrent = [this] { return current; };
    }

    // The placeholder goes into the description and the text is left alone, which is how an
    // untouched composer looks by default here. Tests move the placeholder elsewhere to try the
    // other ways of recognising it.
    static Node composerNode(const QString& placeholder = KimiDesktop::placeholders().first())
    {
        Node n = MemoryAccessibility::textArea();
        n.description = placeholder;
        return n;
    }
    static Node button(const QString& title)
    {
        Node n = MemoryAccessibility::ofRole(AxRole::button);
        n.title = title;
        return n;
    }

    // Fills now; the status arrives after the Send pause.
    std::optional<QString> submit(const QString& text = "Summarise this")
    {
        // An empty result means only that the composer was filled. Whether Send was pressed is
        // told later through the status member, so a test checks the two separately.
        const auto started = KimiDesktop::submit(text, app, parts, [this](const QString& s) { status = s; });
        if (!started)
            return started.error().description();
        return std::nullopt;
    }

    MemoryAccessibility ax{Clock::system()};
    FakeWorkspace ws;
    RecordingKeys keys;
    QObject context;
    KimiDesktop::Parts parts;
    InstalledApplication kimi;
    AxApplication app;
    MemoryAccessibility::NodeId appNode = 0, window = 0, composer = 0, send = 0;
    std::optional<QString> status;
    bool current = true;
};

// The three endings after a successful fill: pressed, left alone because the conversation or the
// request changed, and left alone because no single working Send button could be pressed.
const QString pressed = QStringLiteral("Pressed Send in Kimi Desktop. The reply appears in that conversation.");
const QString review = QStringLiteral("Kimi has the draft. Review it before sending.");
const QString unavailable = QStringLiteral("Kimi has the draft. Its Send button was unavailable.");

} // namespace

TEST_F(KimiTest, OpensFillsTypesOneSpaceAndPressesSend)
{
    ASSERT_TRUE(KimiDesktop::send("\n  Summarise this\n", parts, [this](const QString& s) { status = s; }));
    ASSERT_WAIT_TRUE(status.has_value(), 2000);
    EXPECT_EQ(*status, pressed);
    EXPECT_EQ(ws.requests.size(), 1);
    EXPECT_EQ(ax.node(composer).text, "\n  Summarise this\n"); // written unchanged
    // One tap in the whole run, aimed at the pid of the running application from the setup.
    EXPECT_EQ(keys.taps, QList<qint64>{4242});
    EXPECT_EQ(ax.node(send).presses, 1);
    EXPECT_EQ(ax.messagingTimeout(), 1000ms);
}

TEST_F(KimiTest, SendFailsAtOnceOrThroughItsStatus)
{
    // An application that is not installed is known before anything starts, so the failure is the
    // return value and the callback is never needed.
    parts.desktopId = "absent";
    const auto missing = KimiDesktop::send("x", parts, [](const QString&) {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().description(), "Install Kimi Desktop to use this connection.");

    parts.desktopId = "kimi-desktop";
    // Opening fails only after the call has returned success, so this failure can come only
    // through the status.
    ws.openError = "no";
    ASSERT_TRUE(KimiDesktop::send("x", parts, [this](const QString& s) { status = s; }));
    ASSERT_WAIT_EQ(status.value_or(""), QStringLiteral("Kimi Desktop could not open."), 2000);
    EXPECT_EQ(ax.node(send).presses, 0);
}

TEST_F(KimiTest, TheComposerMustBeTheOneEmptyOne)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::optional<QString> failure; // none: it fills
    };
    const QString empty = QStringLiteral("Open an empty Kimi Work composer, then try again.");
    const Case cases[] = {
        {"two composers", [&] { ax.addChild(window, composerNode(KimiDesktop::placeholders().at(1))); }, empty},
        {"a placeholder in another role",
         [&] {
             // The placeholder stays in the description, so this shows that a matching placeholder
             // is not enough without the text area role.
             ax.node(composer).role = AxRole::textField;
         },
         empty},
        {"a draft", [&] { ax.node(composer).text = "my own words"; },
         QStringLiteral("Kimi has an unsent draft. Finish it before sending from VANTLE.")},
        {"the placeholder as the value counts as empty",
         [&] {
             // With the description gone, the placeholder is found only as the composer's text. It
             // must be recognised there, or it would be taken for the user's draft.
             ax.node(composer).description.reset();
             ax.node(composer).text = KimiDesktop::placeholders().at(1);
         },
         std::nullopt},
        {"the placeholder attribute", [&] {
             ax.node(composer).description.reset();
             ax.node(composer).placeholder = KimiDesktop::placeholders().first();
         }, std::nullopt},
        {"read back as placeholder, line feed and prompt",
         [&] { ax.node(composer).onWrite = [](const QString& t) { return KimiDesktop::placeholders().first() + "\n" + t; }; },
         std::nullopt},
        {"read back changed", [&] { ax.node(composer).onWrite = [](const QString& t) { return t.left(3); }; },
         QStringLiteral("Review the Kimi draft. Its contents could not be verified.")},
        {"writing refused", [&] { ax.node(composer).failing << MemoryAccessibility::failSetValue; },
         QStringLiteral("Kimi did not accept the prompt in its composer.")},
        {"focusing refused", [&] { ax.node(composer).failing << MemoryAccessibility::failSetFocused; },
         QStringLiteral("Kimi did not accept the prompt in its composer.")},
        {"not active", [&] { ax.setFrontmost(AxApplication{1, "Other", {}, {}}); },
         QStringLiteral("Bring the Kimi conversation to the front, then try again.")},
    };
    for (const Case& c : cases) {
        TearDown();
        // Replacing the whole node drops the role, text, write hook and failures left by the case
        // before, while its id stays valid for the fixture.
        ax.node(composer) = composerNode();
        ax.setFrontmost(app);
        c.arrange();
        // In the changed read-back case, for example, the hook keeps three characters: "Summarise
        // this" comes back as "Sum", which does not match what was written, so the fill is
        // reported as a failure.
        EXPECT_EQ(submit(), c.failure) << c.name;
        if (!c.failure) {
            // Waiting here also keeps a pending press from running into the next case, where it
            // would meet a replaced composer and set the wrong status.
            ASSERT_WAIT_TRUE(status.has_value(), 2000);
            EXPECT_EQ(*status, pressed) << c.name;
        }
        status.reset();
        // The second composer of the first case stays; take it out of play.
        for (MemoryAccessibility::NodeId id = send + 1; id < send + 2 && c.name == std::string("two composers"); ++id)
            ax.node(id).role = AxRole::other;
    }
}

TEST_F(KimiTest, AKeyOnlyForTheFocusedComposerButSendStillFollows)
{
    // Kimi's focus cannot be read: no key, and Send is pressed anyway.
    ax.node(appNode).failing << MemoryAccessibility::failFocusedElement;
    // The failure sits on the application node, so only the question of what has the focus fails;
    // finding and writing the composer still work.
    EXPECT_EQ(submit(), std::nullopt);
    ASSERT_WAIT_TRUE(status.has_value(), 2000);
    EXPECT_EQ(*status, pressed);
    EXPECT_TRUE(keys.taps.isEmpty());
    EXPECT_EQ(ax.node(send).presses, 1);
}

TEST_F(KimiTest, NothingIsPressedWhenThingsChangedMeanwhile)
{
    struct Case {
        const char* name;
        // Runs after the fill has succeeded and before the pause ends. The press waits for the
        // event loop, which turns only in the wait below, so the change is in place when the
        // driver looks again.
        std::function<void()> meanwhile;
        QString status;
    };
    const Case cases[] = {
        {"another app in front", [&] { ax.setFrontmost(AxApplication{1, "Other", {}, {}}); }, review},
        {"the text edited", [&] { ax.node(composer).text += " more"; }, review},
        {"the request cancelled", [&] { current = false; }, review},
        {"the button disabled", [&] { ax.node(send).enabled = false; }, unavailable},
        {"a second Send button", [&] { ax.addChild(window, button("Send")); }, unavailable},
        {"pressing fails", [&] { ax.node(send).failing << MemoryAccessibility::failPress; }, unavailable},
    };
    for (const Case& c : cases) {
        const int before = ax.node(send).presses;
        // The prompt from the previous case is still in the composer and would be refused as an
        // unsent draft.
        ax.node(composer).text.clear();
        status.reset();
        ASSERT_EQ(submit(), std::nullopt) << c.name;
        c.meanwhile();
        ASSERT_WAIT_TRUE(status.has_value(), 2000);
        EXPECT_EQ(*status, c.status) << c.name;
        EXPECT_EQ(ax.node(send).presses, before) << c.name;
        // Back to a window with one working button, in front.
        ax.setFrontmost(app);
        current = true;
        ax.node(send).enabled = true;
        ax.node(send).failing.clear();
    }
}

TEST_F(KimiTest, ADescribedSendButtonCounts)
{
    ax.node(send).title = "Send now";
    // The title "Send now" is not the expected label, so the button can be recognised only by its
    // description.
    ax.node(send).description = "Send";
    EXPECT_EQ(submit(), std::nullopt);
    ASSERT_WAIT_TRUE(status.has_value(), 2000);
    EXPECT_EQ(*status, pressed);
}

TEST_F(KimiTest, TheWalkStopsAtFifteenHundredElements)
{
    // The window, the old composer (now plain), Send, 1496 others, then the
    // composer: element 1500 is searched and filled.
    ax.node(composer).role = AxRole::other;
    // 1496 plain elements after the window, the old composer and Send make 1499, so the composer
    // added next is the 1500th.
    for (int i = 0; i < 1496; ++i)
        ax.addChild(window, MemoryAccessibility::ofRole(AxRole::staticText));
    const auto last = ax.addChild(window, composerNode());
    const QList<AxElement> walked = KimiDesktop::items(ax, ax.element(window));
    // Stops the test on a wrong count, so the last element is not taken from an empty list.
    ASSERT_EQ(walked.size(), 1500);
    EXPECT_EQ(walked.last().key(), ax.element(last).key());
    EXPECT_EQ(submit(), std::nullopt);
    ASSERT_WAIT_TRUE(status.has_value(), 2000);

    // Moved one further, to element 1501, it is never found.
    ax.node(last).role = AxRole::other;
    // The former composer still takes up place 1500 although its role no longer matches, which
    // pushes this one past the end of the walk. The failure is the same as for a window without a
    // composer.
    const auto beyond = ax.addChild(window, composerNode());
    EXPECT_EQ(submit(), QStringLiteral("Open an empty Kimi Work composer, then try again."));
    EXPECT_TRUE(ax.node(beyond).text.isEmpty());
}
