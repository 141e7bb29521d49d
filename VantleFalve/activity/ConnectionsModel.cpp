/*
 * Holds one status record and one busy flag per provider and signals real changes only. The typed
 * setters and setBusy() compare first, store the value and then emit, so a slot that reads the
 * model back sees the new value. status() and setStatus() give the same records by provider,
 * reduced to state and message.
 */
#include "VantleFalve/activity/ConnectionsModel.h"

namespace vantle {

ConnectionsModel::ConnectionsModel(QObject* parent) : QObject(parent)
{
    // The fields are assigned directly, without the setters: nothing can be connected to the
    // signals during construction.
    for (ConnectionProvider provider : connectionProviders) {
        const ConnectionStatus checking = ConnectionRules::checking(provider);
        switch (provider) {
        case ConnectionProvider::Claude:
            m_claude = {checking.state, checking.message, std::nullopt};
            break;
        case ConnectionProvider::Grok:
            m_grok = {checking.state, checking.message, std::nullopt};
            break;
        case ConnectionProvider::Gemini:
            m_gemini = {checking.state, checking.message};
            break;
        }
    }
}

void ConnectionsModel::setClaude(const ClaudeConnectionStatus& status)
{
    // Writing an equal record is silent, so a re-check that brings the same answer causes no
    // redraw.
    if (status == m_claude)
        return;
    m_claude = status;
    // Two signals per change: one for the property, one for listeners that handle all providers
    // alike.
    Q_EMIT claudeChanged();
    Q_EMIT providerChanged(ConnectionProvider::Claude);
}

void ConnectionsModel::setGrok(const GrokConnectionStatus& status)
{
    if (status == m_grok)
        return;
    m_grok = status;
    Q_EMIT grokChanged();
    Q_EMIT providerChanged(ConnectionProvider::Grok);
}

void ConnectionsModel::setGemini(const GeminiConnectionStatus& status)
{
    if (status == m_gemini)
        return;
    m_gemini = status;
    Q_EMIT geminiChanged();
    Q_EMIT providerChanged(ConnectionProvider::Gemini);
}

ConnectionStatus ConnectionsModel::status(ConnectionProvider provider) const
{
    switch (provider) {
    case ConnectionProvider::Claude:
        return {m_claude.state, m_claude.message};
    case ConnectionProvider::Grok:
        return {m_grok.state, m_grok.message};
    case ConnectionProvider::Gemini:
        return {m_gemini.state, m_gemini.message};
    }
    return {};
}

void ConnectionsModel::setStatus(ConnectionProvider provider, const ConnectionStatus& status)
{
    switch (provider) {
    case ConnectionProvider::Claude:
        // Goes through the typed setter to share its comparison and signals. The record's third
        // value is emptied, so an earlier one is lost.
        setClaude({status.state, status.message, std::nullopt});
        break;
    case ConnectionProvider::Grok:
        setGrok({status.state, status.message, std::nullopt});
        break;
    case ConnectionProvider::Gemini:
        setGemini({status.state, status.message});
        break;
    }
}

void ConnectionsModel::setBusy(ConnectionProvider provider, bool busy)
{
    // A reference, so the assignment below changes the array itself. Gemini has index 2, the
    // element geminiBusy() reads.
    bool& flag = m_busy[index(provider)];
    // apply() clears the flag after each result, even when it was not set; that case must not
    // signal.
    if (flag == busy)
        return;
    flag = busy;
    switch (provider) {
    case ConnectionProvider::Claude:
        Q_EMIT claudeBusyChanged();
        break;
    case ConnectionProvider::Grok:
        Q_EMIT grokBusyChanged();
        break;
    case ConnectionProvider::Gemini:
        Q_EMIT geminiBusyChanged();
        break;
    }
    Q_EMIT providerChanged(provider);
}

} // namespace vantle
