#pragma once
// What the application delegate needs of the approvals and decisions
// subsystem and of the Activity and Connections subsystem. Until those
// subsystems are linked in, the delegate holds no such service: the menu
// items that reach them stay in the menu and do nothing, URLs that target
// them are dropped, and a left click on the status item opens the menu.

#include <QString>
#include <functional>
#include <optional>

namespace vantle {

class StatusItem;

// Approval notifications: started once at launch.
class ApprovalNotifierService {
public:
    virtual ~ApprovalNotifierService() = default;
    virtual void start() = 0;
};

// The one process-wide decision panel.
class DecisionPanelService {
public:
    virtual ~DecisionPanelService() = default;
    virtual void show(const QString& taskId) = 0;
    virtual void showFirstPending() = 0;
    // While set, both show operations hand the request (with or without a
    // task id) to this callback and open nothing themselves.
    virtual void setOnInlineDecision(std::function<void(std::optional<QString>)> callback) = 0;
};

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
