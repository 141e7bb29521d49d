/*
 * Turns a provider's state string, its name and the busy flag into the texts and buttons a row
 * shows. ConnectionRowContent::make() gathers the results of the rule functions, which keep no
 * state beyond constant tables, so equal inputs give equal rows. The controller calls rechecks()
 * on its own to decide about polling. A state missing from the lists falls through to "Status
 * unknown", with no connect or cancel button and no re-check.
 */
#include "VantleFalve/activity/ConnectionRules.h"

#include <QStringList>

namespace vantle {

// The threshold is warning, so debug and info messages in this category stay off unless logging
// rules enable them.
Q_LOGGING_CATEGORY(lcConnections, "vantle.connections", QtWarningMsg)

QString providerName(ConnectionProvider provider)
{
    switch (provider) {
    case ConnectionProvider::Claude:
        return QStringLiteral("Claude");
    case ConnectionProvider::Grok:
        return QStringLiteral("Grok");
    case ConnectionProvider::Gemini:
        return QStringLiteral("Gemini");
    }
    // Reached only by a value outside the enum; providerKey() then gives an empty string too.
    return {};
}

QString providerKey(ConnectionProvider provider)
{
    return providerName(provider).toLower();
}

namespace ConnectionRules {

ConnectionStatus checking(ConnectionProvider provider)
{
    return {QStringLiteral("checking"), QStringLiteral("Checking %1\u2026").arg(providerName(provider))};
}

QString statusLabel(const QString& name, const QString& state)
{
    static const QList<QPair<QString, QString>> labels = {
        {QStringLiteral("checking"), QStringLiteral("Checking")},
        {QStringLiteral("connected"), QStringLiteral("Connected")},
        {QStringLiteral("installing"), QStringLiteral("Installing")},
        {QStringLiteral("verifying"), QStringLiteral("Verifying")},
        {QStringLiteral("connecting"), QStringLiteral("Connecting")},
        {QStringLiteral("verifying_account"), QStringLiteral("Checking account")},
        {QStringLiteral("needs_browser"), QStringLiteral("Confirm in browser")},
        {QStringLiteral("disconnected"), QStringLiteral("Not connected")},
        {QStringLiteral("cancelled"), QStringLiteral("Not connected")},
        {QStringLiteral("needs_verification"), QStringLiteral("Verification needed")},
        {QStringLiteral("needs_keychain"), QStringLiteral("Keychain needs attention")},
        {QStringLiteral("failed"), QStringLiteral("Connection failed")},
    };
    // Handled before the table because this label depends on the name: "Claude" gives
    // "Unavailable", while "Grok" and "Gemini" give "Not set up".
    if (state == QLatin1String("unavailable"))
        return name == QLatin1String("Claude") ? QStringLiteral("Unavailable") : QStringLiteral("Not set up");
    for (const auto& [known, label] : labels) {
        if (state == known)
            return label;
    }
    return QStringLiteral("Status unknown");
}

bool canConnect(const QString& state)
{
    static const QStringList states = {
        QStringLiteral("unavailable"), QStringLiteral("disconnected"), QStringLiteral("needs_verification"),
        QStringLiteral("failed"),      QStringLiteral("cancelled"),    QStringLiteral("needs_keychain"),
    };
    return states.contains(state);
}

std::optional<QString> connectTitle(const QString& name, const QString& state)
{
    // canConnect() is the gate, so a new state has to be listed there before a title for it can
    // appear.
    if (!canConnect(state))
        return std::nullopt;
    // Grok and Gemini tell set-up from verification: "unavailable" gives "Set up Grok" and
    // "needs_verification" gives "Verify Grok". Claude skips both tests, so the same two states
    // give "Connect Claude".
    const bool setUpKind = name == QLatin1String("Grok") || name == QLatin1String("Gemini");
    if (setUpKind && state == QLatin1String("unavailable"))
        return QStringLiteral("Set up ") + name;
    if (setUpKind && state == QLatin1String("needs_verification"))
        return QStringLiteral("Verify ") + name;
    if (state == QLatin1String("needs_keychain"))
        return QStringLiteral("Try ") + name + QStringLiteral(" again");
    return QStringLiteral("Connect ") + name;
}

bool canCancel(const QString& state)
{
    static const QStringList states = {
        QStringLiteral("installing"),        QStringLiteral("verifying"),     QStringLiteral("connecting"),
        QStringLiteral("verifying_account"), QStringLiteral("needs_browser"),
    };
    return states.contains(state);
}

bool rechecks(ConnectionProvider provider, const QString& state)
{
    // Narrower than canCancel() except for Grok, whose five states match it. Gemini in
    // "needs_browser", for example, can be cancelled but is not polled.
    static const QStringList claude = {QStringLiteral("connecting"), QStringLiteral("needs_browser")};
    static const QStringList grok = {
        QStringLiteral("installing"),        QStringLiteral("verifying"),     QStringLiteral("connecting"),
        QStringLiteral("verifying_account"), QStringLiteral("needs_browser"),
    };
    static const QStringList gemini = {QStringLiteral("installing"), QStringLiteral("verifying")};
    switch (provider) {
    case ConnectionProvider::Claude:
        return claude.contains(state);
    case ConnectionProvider::Grok:
        return grok.contains(state);
    case ConnectionProvider::Gemini:
        return gemini.contains(state);
    }
    return false;
}

} // namespace ConnectionRules

ConnectionRowContent ConnectionRowContent::make(const QString& name, const QString& state, bool busy,
                                                bool hasPasswordManagerAction)
{
    ConnectionRowContent content;
    content.label = ConnectionRules::statusLabel(name, state);
    content.labelPrimary = state == QLatin1String("connected");
    content.connectTitle = ConnectionRules::connectTitle(name, state);
    content.cancel = ConnectionRules::canCancel(state);
    // In "needs_keychain" this button stands beside the "Try Claude again" one. Being busy removes
    // no button; it only clears actionsEnabled.
    content.passwordManager = hasPasswordManagerAction && state == QLatin1String("needs_keychain");
    content.actionsEnabled = !busy;
    return content;
}

} // namespace vantle
