#include "VantleFalve/activity/ConnectionsBackend.h"

#include "VantleFalve/client/VantleAPI.h"

namespace vantle {

namespace {

// The client's typed record, reduced to what the window reads.
template <class Record>
VantleAPI::Callback<Record> reduced(std::function<void(ConnectionCallResult)> done)
{
    return [done = std::move(done)](VantleAPI::Result<Record> result) {
        if (!result)
            return done(std::unexpected(std::optional<VantleAPIError>(result.error())));
        done(ConnectionStatus{result->state, result->message});
    };
}

} // namespace

ServerConnectionsBackend::ServerConnectionsBackend(VantleAPI* api) : m_api(api) {}

VantleAPI& ServerConnectionsBackend::api()
{
    return m_api ? *m_api : VantleAPI::shared();
}

void ServerConnectionsBackend::call(ConnectionProvider provider, ConnectionOperation operation,
                                    std::function<void(ConnectionCallResult)> done)
{
    VantleAPI& client = api();
    using Op = ConnectionOperation;
    switch (provider) {
    case ConnectionProvider::Claude: {
        auto callback = reduced<ClaudeConnectionStatus>(std::move(done));
        if (operation == Op::Check)
            client.claudeConnection(std::move(callback));
        else if (operation == Op::Connect)
            client.connectClaude(std::move(callback));
        else
            client.cancelClaudeConnection(std::move(callback));
        return;
    }
    case ConnectionProvider::Grok: {
        auto callback = reduced<GrokConnectionStatus>(std::move(done));
        if (operation == Op::Check)
            client.grokConnection(std::move(callback));
        else if (operation == Op::Connect)
            client.connectGrok(std::move(callback));
        else
            client.cancelGrokConnection(std::move(callback));
        return;
    }
    case ConnectionProvider::Gemini: {
        auto callback = reduced<GeminiConnectionStatus>(std::move(done));
        if (operation == Op::Check)
            client.geminiConnection(std::move(callback));
        else if (operation == Op::Connect)
            client.connectGemini(std::move(callback));
        else
            client.cancelGeminiConnection(std::move(callback));
        return;
    }
    }
}

} // namespace vantle
