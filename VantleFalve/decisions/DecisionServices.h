#pragma once
// What the application delegate needs of the approvals and decisions
// subsystem (the Activity and Connections services are in
// activity/ActivityServices.h). Until those subsystems are linked in, the
// delegate holds no such service: the menu items that reach them stay in the
// menu and do nothing, URLs that target them are dropped, and a left click on
// the status item opens the menu.

#include <QString>
#include <functional>
#include <optional>

namespace vantle {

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

} // namespace vantle
