#pragma once
// The Connections window's observable state: the status last reported for
// each provider and whether a server call for it is under way. Written only
// on the main thread; every change is signalled so the view redraws.

#include "VantleFalve/activity/ConnectionRules.h"
#include "VantleFalve/client/FalveRecords.h"

#include <QObject>

namespace vantle {

class ConnectionsModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(vantle::ClaudeConnectionStatus claude READ claude WRITE setClaude NOTIFY claudeChanged)
    Q_PROPERTY(vantle::GrokConnectionStatus grok READ grok WRITE setGrok NOTIFY grokChanged)
    Q_PROPERTY(vantle::GeminiConnectionStatus gemini READ gemini WRITE setGemini NOTIFY geminiChanged)
    Q_PROPERTY(bool claudeBusy READ claudeBusy WRITE setClaudeBusy NOTIFY claudeBusyChanged)
    Q_PROPERTY(bool grokBusy READ grokBusy WRITE setGrokBusy NOTIFY grokBusyChanged)
    Q_PROPERTY(bool geminiBusy READ geminiBusy WRITE setGeminiBusy NOTIFY geminiBusyChanged)

public:
    // Every provider "checking" with its checking message; nothing busy.
    explicit ConnectionsModel(QObject* parent = nullptr);

    ClaudeConnectionStatus claude() const { return m_claude; }
    GrokConnectionStatus grok() const { return m_grok; }
    GeminiConnectionStatus gemini() const { return m_gemini; }
    bool claudeBusy() const { return m_busy[0]; }
    bool grokBusy() const { return m_busy[1]; }
    bool geminiBusy() const { return m_busy[2]; }

    void setClaude(const ClaudeConnectionStatus& status);
    void setGrok(const GrokConnectionStatus& status);
    void setGemini(const GeminiConnectionStatus& status);
    void setClaudeBusy(bool busy) { setBusy(ConnectionProvider::Claude, busy); }
    void setGrokBusy(bool busy) { setBusy(ConnectionProvider::Grok, busy); }
    void setGeminiBusy(bool busy) { setBusy(ConnectionProvider::Gemini, busy); }

    // The same fields by provider. A status written here carries no attempt id.
    ConnectionStatus status(ConnectionProvider provider) const;
    void setStatus(ConnectionProvider provider, const ConnectionStatus& status);
    bool busy(ConnectionProvider provider) const { return m_busy[index(provider)]; }
    void setBusy(ConnectionProvider provider, bool busy);

Q_SIGNALS:
    void claudeChanged();
    void grokChanged();
    void geminiChanged();
    void claudeBusyChanged();
    void grokBusyChanged();
    void geminiBusyChanged();
    // Any of the provider's two fields changed.
    void providerChanged(vantle::ConnectionProvider provider);

private:
    static int index(ConnectionProvider provider) { return int(provider); }

    ClaudeConnectionStatus m_claude;
    GrokConnectionStatus m_grok;
    GeminiConnectionStatus m_gemini;
    bool m_busy[3] = {false, false, false};
};

} // namespace vantle
