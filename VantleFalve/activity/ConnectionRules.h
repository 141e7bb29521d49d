#pragma once
// What a Connections row shows for a provider's state string. The server's
// state alone decides the label, the buttons and whether the window asks
// again; strings are compared exactly (case-sensitive).

#include <QLoggingCategory>
#include <QString>

#include <array>
#include <optional>

namespace vantle {

// Failures of the Connections window (server calls, the password manager).
Q_DECLARE_LOGGING_CATEGORY(lcConnections)

enum class ConnectionProvider { Claude, Grok, Gemini };
enum class ConnectionOperation { Check, Connect, Cancel };

// The three providers, in the order the window lists them.
inline constexpr std::array<ConnectionProvider, 3> connectionProviders{
    ConnectionProvider::Claude, ConnectionProvider::Grok, ConnectionProvider::Gemini};

// "Claude", "Grok", "Gemini".
QString providerName(ConnectionProvider provider);
// "claude", "grok", "gemini": the start of the row's automation identifiers.
QString providerKey(ConnectionProvider provider);

// A provider's state string and message as last reported (or written by the
// window itself).
struct ConnectionStatus {
    QString state;
    QString message;
    friend bool operator==(const ConnectionStatus&, const ConnectionStatus&) = default;
};

namespace ConnectionRules {

// "Checking Claude…" and so on: what a row shows while its check runs.
ConnectionStatus checking(ConnectionProvider provider);

// The row's status text for a row name and state.
QString statusLabel(const QString& name, const QString& state);
// States in which the row offers its connect-type button.
bool canConnect(const QString& state);
// The connect-type button's title, or none.
std::optional<QString> connectTitle(const QString& name, const QString& state);
// States of a procedure under way, which the row offers to cancel.
bool canCancel(const QString& state);
// Whether a result in this state is checked again while the window is shown.
bool rechecks(ConnectionProvider provider, const QString& state);

} // namespace ConnectionRules

// Everything a row shows, derived from its inputs.
struct ConnectionRowContent {
    QString label;
    bool labelPrimary = false;              // "connected" reads in the primary text colour
    std::optional<QString> connectTitle;    // the first button, when offered
    bool cancel = false;                    // "Cancel"
    bool passwordManager = false;           // "Open Password Manager" (the Claude row only)
    bool actionsEnabled = true;             // connect-type, Cancel and Check again; false while busy

    static ConnectionRowContent make(const QString& name, const QString& state, bool busy,
                                     bool hasPasswordManagerAction);
    friend bool operator==(const ConnectionRowContent&, const ConnectionRowContent&) = default;
};

namespace ConnectionTexts {

inline const QString checkAgain = QStringLiteral("Check again");
inline const QString cancel = QStringLiteral("Cancel");
inline const QString openPasswordManager = QStringLiteral("Open Password Manager");
inline const QString passwordManagerMissing =
    QStringLiteral("The password manager could not be found on this computer. Your Claude account is unchanged.");
inline const QString passwordManagerFailed =
    QStringLiteral("The password manager could not be opened. Your Claude account is unchanged.");
inline const QString otherFailure = QStringLiteral("VANTLE could not check this connection. Try again.");

} // namespace ConnectionTexts

} // namespace vantle
