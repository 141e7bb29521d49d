#pragma once
// What the application delegate needs of the Activity and Connections
// subsystem (see decisions/DecisionServices.h for the rest).

#include <QString>
#include <functional>
#include <optional>

namespace vantle {

class StatusItem;

// The Activity popover and window, and the status item's badge.
class ActivityService {
public:
    virtual ~ActivityService() = default;
    virtual void toggle() = 0;                    // hide the window when visible, else toggle the popover
    virtual void showWindow(bool pinned) = 0;
    virtual void showDecisions(std::optional<QString> taskId) = 0;
    virtual void setOnFalve(std::function<void()> callback) = 0;
    virtual void setOnConnections(std::function<void()> callback) = 0;
    virtual void start(StatusItem& statusItem) = 0; // poll cycle and badge
    virtual void stop() = 0;
};

// The Connections window.
class ConnectionsService {
public:
    virtual ~ConnectionsService() = default;
    virtual void show() = 0;
};

} // namespace vantle
