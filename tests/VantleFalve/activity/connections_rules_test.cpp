// What a Connections row shows for every state string, per provider.
#include "VantleFalve/activity/ConnectionRules.h"

#include <gtest/gtest.h>

using namespace vantle;

namespace {

// One expected row per state string. The arrays are indexed with int(provider), so their order has
// to match the values of the provider enum. A new provider needs a further slot in both arrays and
// in every case that fills them.
struct StateCase {
    const char* state;
    const char* label;                 // Grok's and Gemini's where they differ from Claude's
    const char* claudeLabel;           // nullptr: as `label`
    const char* connect[3];            // Claude, Grok, Gemini; nullptr: no connect-type button
    bool cancel;
    bool recheck[3];                   // Claude, Grok, Gemini
};

// An empty {} for `connect` leaves three null pointers, so no button is expected; an empty {} for
// `recheck` means three times false. "unavailable" shows the differing labels: Claude's row must
// read "Unavailable", the other two "Not set up".
const StateCase kStates[] = {
    {"checking", "Checking", nullptr, {}, false, {false, false, false}},
    {"connected", "Connected", nullptr, {}, false, {false, false, false}},
    {"installing", "Installing", nullptr, {}, true, {false, true, true}},
    {"verifying", "Verifying", nullptr, {}, true, {false, true, true}},
    {"connecting", "Connecting", nullptr, {}, true, {true, true, false}},
    {"verifying_account", "Checking account", nullptr, {}, true, {false, true, false}},
    {"needs_browser", "Confirm in browser", nullptr, {}, true, {true, true, false}},
    {"disconnected", "Not connected", nullptr, {"Connect Claude", "Connect Grok", "Connect Gemini"}, false, {}},
    {"cancelled", "Not connected", nullptr, {"Connect Claude", "Connect Grok", "Connect Gemini"}, false, {}},
    {"unavailable", "Not set up", "Unavailable", {"Connect Claude", "Set up Grok", "Set up Gemini"}, false, {}},
    {"needs_verification", "Verification needed", nullptr, {"Connect Claude", "Verify Grok", "Verify Gemini"},
     false, {}},
    {"needs_keychain", "Keychain needs attention", nullptr,
     {"Try Claude again", "Try Grok again", "Try Gemini again"}, false, {}},
    {"failed", "Connection failed", nullptr, {"Connect Claude", "Connect Grok", "Connect Gemini"}, false, {}},
    // Anything else, compared exactly.
    {"Connected", "Status unknown", nullptr, {}, false, {}},
    {"CONNECTING", "Status unknown", nullptr, {}, false, {}},
    {" connected", "Status unknown", nullptr, {}, false, {}},
    {"", "Status unknown", nullptr, {}, false, {}},
    {"waiting_for_sign_in", "Status unknown", nullptr, {}, false, {}},
};

} // namespace

// Runs each state against each provider, building the row for its texts and buttons and asking the
// re-check rule separately, since the row content does not carry that answer.
TEST(ConnectionRules, EveryStateOfEveryProvider)
{
    for (const StateCase& c : kStates) {
        for (ConnectionProvider provider : connectionProviders) {
            const int i = int(provider);
            const QString name = providerName(provider);
            const QString state = QString::fromUtf8(c.state);
            // Without this a failure in the nested loops would not say which provider and state it
            // came from. The quotes make the empty state and the one with a leading space visible.
            SCOPED_TRACE(name.toStdString() + " in \"" + c.state + "\"");

            // The third argument is the busy flag, the fourth says whether a password manager
            // action exists. Only Claude gets one here, so the button expected below depends on
            // the state as well.
            const ConnectionRowContent row = ConnectionRowContent::make(name, state, false,
                                                                        provider == ConnectionProvider::Claude);
            const char* label = provider == ConnectionProvider::Claude && c.claudeLabel ? c.claudeLabel : c.label;
            EXPECT_EQ(row.label.toStdString(), label);
            // Compared exactly, so the "Connected" case with a capital letter must not be
            // highlighted.
            EXPECT_EQ(row.labelPrimary, state == QLatin1String("connected"));
            EXPECT_EQ(row.connectTitle.has_value(), c.connect[i] != nullptr);
            // A missing title has already failed the check above; this guard keeps the optional
            // from being dereferenced when it is empty.
            if (c.connect[i] && row.connectTitle) {
                EXPECT_EQ(row.connectTitle->toStdString(), c.connect[i]);
            }
            EXPECT_EQ(row.cancel, c.cancel);
            // The connect-type button and Cancel never show together.
            EXPECT_FALSE(row.connectTitle && row.cancel);
            // The password manager: Claude's row only, and only in "needs_keychain".
            EXPECT_EQ(row.passwordManager,
                      provider == ConnectionProvider::Claude && state == QLatin1String("needs_keychain"));
            EXPECT_TRUE(row.actionsEnabled);
            // The rule differs by provider, not only by state: "connecting" is checked again for
            // Claude and Grok but not for Gemini, "installing" for Grok and Gemini but not for
            // Claude.
            EXPECT_EQ(ConnectionRules::rechecks(provider, state), c.recheck[i]);
        }
    }
}

// Builds the same "needs_keychain" row idle and busy and compares the two as whole values.
TEST(ConnectionRules, ABusyRowKeepsItsTextsAndOnlyThePasswordManagerStaysUsable)
{
    const ConnectionRowContent idle = ConnectionRowContent::make(QStringLiteral("Claude"),
                                                                 QStringLiteral("needs_keychain"), false, true);
    const ConnectionRowContent busy = ConnectionRowContent::make(QStringLiteral("Claude"),
                                                                 QStringLiteral("needs_keychain"), true, true);
    EXPECT_FALSE(busy.actionsEnabled);
    // With the one flag set back, equality shows that being busy changes nothing else in the row,
    // neither label, titles nor buttons.
    ConnectionRowContent sameButIdle = busy;
    sameButIdle.actionsEnabled = true;
    EXPECT_EQ(sameButIdle, idle);
    EXPECT_TRUE(busy.passwordManager);

    // Without the password manager's action the row has no such button.
    EXPECT_FALSE(ConnectionRowContent::make(QStringLiteral("Claude"), QStringLiteral("needs_keychain"), false, false)
                     .passwordManager);
}

TEST(ConnectionRules, CheckingMessages)
{
    EXPECT_EQ(ConnectionRules::checking(ConnectionProvider::Claude),
              (ConnectionStatus{QStringLiteral("checking"), QStringLiteral("Checking Claude\u2026")}));
    EXPECT_EQ(ConnectionRules::checking(ConnectionProvider::Grok).message, QStringLiteral("Checking Grok\u2026"));
    EXPECT_EQ(ConnectionRules::checking(ConnectionProvider::Gemini).message, QStringLiteral("Checking Gemini\u2026"));
}
