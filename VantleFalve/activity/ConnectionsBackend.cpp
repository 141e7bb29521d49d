/*
 * Routes a provider and an operation to one of the nine client methods and hands back a result of
 * one common type. call() picks the method from a table, reduced() wraps the caller's callback so
 * that it accepts the client's typed record, and api() supplies the client.
 */
#include "VantleFalve/activity/ConnectionsBackend.h"

#include "VantleFalve/client/VantleAPI.h"

#include <array>

namespace vantle {

namespace {

// The client's typed record, reduced to what the window reads.
template <class Record>
VantleAPI::Callback<Record> reduced(std::function<void(ConnectionCallResult)> done)
{
    return [done = std::move(done)](VantleAPI::Result<Record> result) {
        // The error is wrapped in an optional, so a client error stays distinct from nullopt,
        // which stands for any other failure.
        if (!result)
            return done(std::unexpected(std::optional<VantleAPIError>(result.error())));
        done(ConnectionStatus{result->state, result->message});
    };
}

template <class Record>
using Call = void (VantleAPI::*)(VantleAPI::Callback<Record>, QObject*);

} // namespace

ServerConnectionsBackend::ServerConnectionsBackend(VantleAPI* api) : m_api(api) {}

VantleAPI& ServerConnectionsBackend::api()
{
    // Resolved on each call, so constructing the backend does not touch the shared client.
    return m_api ? *m_api : VantleAPI::shared();
}

void ServerConnectionsBackend::call(ConnectionProvider provider, ConnectionOperation operation,
                                    std::function<void(ConnectionCallResult)> done)
{
    // Each provider's check, connect and cancel, in the order of ConnectionOperation.
    const auto run = [&]<class Record>(std::array<Call<Record>, 3> calls) {
        (api().*calls[size_t(operation)])(reduced<Record>(std::move(done)), nullptr);
    };
    // Cancel has index 2, so for Grok it selects cancelGrokConnection. Moving done is possible
    // because one case runs per call.
    switch (provider) {
    case ConnectionProvider::Claude:
        return run(std::array<Call<ClaudeConnectionStatus>, 3>{
            &VantleAPI::claudeConnection, &VantleAPI::connectClaude, &VantleAPI::cancelClaudeConnection});
    case ConnectionProvider::Grok:
        return run(std::array<Call<GrokConnectionStatus>, 3>{
            &VantleAPI::grokConnection, &VantleAPI::connectGrok, &VantleAPI::cancelGrokConnection});
    case ConnectionProvider::Gemini:
        return run(std::array<Call<GeminiConnectionStatus>, 3>{
            &VantleAPI::geminiConnection, &VantleAPI::connectGemini, &VantleAPI::cancelGeminiConnection});
    }
}

} // namespace vantle
