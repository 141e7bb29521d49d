#pragma once
// The server calls of the Connections window: a check, a connect and a
// cancel per provider. The production backend goes through VantleAPI; tests
// drive a fake.

#include "VantleFalve/activity/ConnectionRules.h"
#include "VantleFalve/client/VantleAPIError.h"


#include <expected>
#include <functional>
#include <optional>

namespace vantle {

class VantleAPI;

// A failed call: the server client's error, or none for any other failure.
using ConnectionCallResult = std::expected<ConnectionStatus, std::optional<VantleAPIError>>;

class ConnectionsBackend {
public:
    virtual ~ConnectionsBackend() = default;
    // Starts the call; `done` runs later on the main thread, once.
    virtual void call(ConnectionProvider provider, ConnectionOperation operation,
                      std::function<void(ConnectionCallResult)> done) = 0;
};

// The nine calls of the server client (GET for a check, POST {} for connect
// and cancel, each with the client's 20 s connection time-out).
class ServerConnectionsBackend final : public ConnectionsBackend {
public:
    // api: null means the process-wide client, taken on first use.
    explicit ServerConnectionsBackend(VantleAPI* api = nullptr);
    void call(ConnectionProvider provider, ConnectionOperation operation,
              std::function<void(ConnectionCallResult)> done) override;

private:
    VantleAPI& api();
    VantleAPI* m_api;
};

} // namespace vantle
