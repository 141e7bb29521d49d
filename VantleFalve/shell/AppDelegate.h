#pragma once
// The top of the running VANTLE Falve: creates every long-lived controller at
// launch, builds the status item and its menu, registers the hot keys and
// reports them (menu lines, tooltip, readiness file), routes clicks, menu
// commands, reopen requests and vantle-decision URLs, guards quitting while
// the update gate restores the server's services, and tidies up at exit.

#include "VantleFalve/activity/ActivityServices.h"
#include "VantleFalve/decisions/DecisionServices.h"
#include "VantleFalve/picker/FalveResources.h"
#include "VantleFalve/shell/HotKeyManager.h"
#include "platform/StatusItem.h"

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;

namespace vantle {

class AlertPresenter;
class Clock;
class GlobalHotKeys;
class PanelController;
class PickerBackend;
class ReadinessFile;
class UpdateController;

// Everything the delegate makes at launch; an empty factory takes the
// production part where one exists, and no part where none does yet.
struct AppDelegateParts {
    std::function<std::unique_ptr<StatusItem>()> makeStatusItem;
    std::function<std::unique_ptr<GlobalHotKeys>()> makeGlobalHotKeys;
    std::function<std::unique_ptr<PickerBackend>()> makePickerBackend;
    std::function<std::unique_ptr<UpdateController>()> makeUpdateController; // empty: none
    std::function<std::unique_ptr<ApprovalNotifierService>()> makeApprovalNotifier;
    std::function<std::unique_ptr<ConnectionsService>()> makeConnections;
    std::function<std::unique_ptr<ActivityService>()> makeActivity;
    // The shared decision panel, made on first use; empty: none.
    std::function<DecisionPanelService*()> decisionPanel;
    Clock* clock = nullptr;            // null: the system clock
    AlertPresenter* alerts = nullptr;  // null: message boxes
    std::function<QString()> readinessLocation; // empty: ReadinessFile::location()
    std::optional<QString> bundlePath;           // absent: the running app's bundle
    std::function<void()> quit;                  // empty: quitNow (ends the event loop)
};

class AppDelegate final : public QObject {
    Q_OBJECT
public:
    using Parts = AppDelegateParts;

    explicit AppDelegate(Parts parts = {}, QObject* parent = nullptr);
    ~AppDelegate() override;

    // The launch sequence. URLs opened before it ran are handled at its end.
    void applicationDidFinishLaunching();
    // A relaunch of the app: the Activity window (the picker while the app
    // has no Activity window).
    void reopen();
    // vantle-decision URLs, each handled in order; others are ignored.
    void openUrls(const QStringList& urls);
    // The quit guard: true when the app may end now.
    bool shouldTerminate();
    // "Quit": asks the guard, then ends the app.
    void requestQuit();
    // The shut-down steps; called once when the app is about to end.
    void applicationWillTerminate();

    void statusClicked(StatusItem::Click click);
    void togglePanel();
    void openDecisions();
    void openConnections();
    void checkForUpdates();

    QString startupRevision() const { return m_startupRevision; }
    QString bundlePath() const { return m_bundlePath; }
    StatusItem* statusItem() const { return m_statusItem.get(); }
    QMenu* contextMenu() const { return m_contextMenu.get(); }
    PanelController* panelController() const { return m_panelController.get(); }
    HotKeyManager* hotKeyManager() const { return m_hotKeyManager.get(); }
    UpdateController* updateController() const { return m_updateController.get(); }
    const std::optional<HotKeyManager::Report>& hotKeyReport() const { return m_hotKeyReport; }
    ReadinessFile* readinessFile() const { return m_readiness.get(); }
    bool isLaunched() const { return m_launched; }

    // The status item's image, 18 x 18: the mark among the program's own
    // resources, or another PNG file; null when missing or unreadable.
    static QIcon loadMark(const QString& imageFile = FalveResources::markPath());

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenu();
    // Shows the hot-key report in the menu lines, the tooltip and the
    // readiness file.
    void showHotKeyReport();

    Parts m_parts;
    QString m_bundlePath;
    QString m_startupRevision;
    bool m_launched = false;
    bool m_terminated = false;
    QStringList m_pendingUrls;

    std::unique_ptr<StatusItem> m_statusItem;
    std::unique_ptr<HotKeyManager> m_hotKeyManager;
    std::unique_ptr<PickerBackend> m_pickerBackend;
    std::unique_ptr<PanelController> m_panelController;
    std::unique_ptr<ApprovalNotifierService> m_approvalNotifier;
    std::unique_ptr<ActivityService> m_activity;
    std::unique_ptr<ConnectionsService> m_connections;
    std::unique_ptr<UpdateController> m_updateController;
    std::unique_ptr<QMenu> m_contextMenu;
    QAction* m_quitAction = nullptr; // owned by the menu
    std::optional<HotKeyManager::Report> m_hotKeyReport;
    QList<QAction*> m_hotKeyLines; // one per shortcut, owned by the menu
    std::unique_ptr<ReadinessFile> m_readiness;
    std::unique_ptr<AlertPresenter> m_ownAlerts;
};

} // namespace vantle
