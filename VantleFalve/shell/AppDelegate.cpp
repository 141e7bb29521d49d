/*
 * Starts the application's services in a fixed order and passes clicks, menu commands, hot keys
 * and URLs on to them. applicationDidFinishLaunching() makes the parts from the factories, builds
 * the menu, registers the keys and then replays the URLs that came in early. The hot-key report
 * made there is shared: showHotKeyReport() puts it into the menu and tooltip, and the readiness
 * file gets it too. Optional services may be null, so the handlers test for them before use.
 * Quitting goes through shouldTerminate(), while applicationWillTerminate() removes the readiness
 * file, releases the keys and stops the Activity service.
 */
#include "VantleFalve/shell/AppDelegate.h"

#include "VantleFalve/shell/DecisionUrl.h"
#include "VantleFalve/update/GatedUserDriver.h"
#include "VantleFalve/picker/PanelController.h"
#include "VantleFalve/picker/PickerServerBackend.h"
#include "VantleFalve/shell/ReadinessFile.h"
#include "VantleFalve/update/UpdateController.h"
#include "VantleFalve/update/VantleBundleLocation.h"
#include "platform/Clock.h"
#include "platform/ImageFiles.h"
#include "platform/QuitOnSignals.h"

#include <QAction>
#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QPixmap>
#include <QPointer>

namespace vantle {

AppDelegate::AppDelegate(Parts parts, QObject* parent) : QObject(parent), m_parts(std::move(parts))
{
    m_bundlePath = m_parts.bundlePath.value_or(VantleBundleLocation::mainBundlePath());
    // Read once, so the readiness file keeps naming the revision this process started from;
    // without a revision it says "source".
    m_startupRevision = VantleBundleLocation::revision(m_bundlePath).value_or(QStringLiteral("source"));
}

AppDelegate::~AppDelegate()
{
    // Menus and windows go before the controllers they call.
    m_contextMenu.reset();
}

QIcon AppDelegate::loadMark(const QString& imageFile)
{
    const QImage image = readImageFile(imageFile);
    if (image.isNull())
        return {};
    QIcon icon;
    // A 64 x 32 image gives 18 x 9 and 36 x 18 and, being wider than 36, its own size as well, so
    // that its full detail stays available.
    icon.addPixmap(QPixmap::fromImage(image.scaled(18, 18, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    icon.addPixmap(QPixmap::fromImage(image.scaled(36, 36, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    if (image.width() > 36)
        icon.addPixmap(QPixmap::fromImage(image));
    return icon;
}

void AppDelegate::applicationDidFinishLaunching()
{
    if (m_launched)
        return;
    // The callbacks below are held by other objects and could run after this delegate is gone; the
    // weak pointer then reads null and they do nothing.
    QPointer<AppDelegate> weak(this);
    Clock& clock = m_parts.clock ? *m_parts.clock : Clock::system();

    // Approval notifications.
    if (m_parts.makeApprovalNotifier) {
        m_approvalNotifier = m_parts.makeApprovalNotifier();
        if (m_approvalNotifier)
            m_approvalNotifier->start();
    }

    // The picker.
    m_pickerBackend = m_parts.makePickerBackend ? m_parts.makePickerBackend()
                                                : std::make_unique<PickerServerBackend>();
    // The controller borrows the backend. m_pickerBackend is declared before m_panelController, so
    // the members' reverse destruction order ends the controller first.
    m_panelController = std::make_unique<PanelController>(m_pickerBackend.get(), m_parts.clock);

    // The Connections window.
    if (m_parts.makeConnections)
        m_connections = m_parts.makeConnections();

    // The status item.
    m_statusItem = m_parts.makeStatusItem ? m_parts.makeStatusItem() : StatusItem::createSystemTray();
    // The status item is used without a null test from here on, so a makeStatusItem that is set
    // must return one.
    m_statusItem->setImage(loadMark());
    connect(m_statusItem.get(), &StatusItem::clicked, this, &AppDelegate::statusClicked);

    // The menu, shown only on a right click.
    m_contextMenu = std::make_unique<QMenu>();
    m_contextMenu->setAccessibleName(QStringLiteral("VANTLE Falve"));
    m_contextMenu->setToolTipsVisible(true);
    // Must come before the hot-key lines, which are placed by their distance from the first entry.
    buildMenu();

    // The Activity window and the callbacks between the controllers.
    if (m_parts.makeActivity)
        m_activity = m_parts.makeActivity();
    // The panel is borrowed, not owned. Its requests are sent to the Activity window only when
    // there is one; otherwise no callback is set and the panel opens by itself.
    if (DecisionPanelService* decisions = m_parts.decisionPanel ? m_parts.decisionPanel() : nullptr) {
        if (m_activity) {
            decisions->setOnInlineDecision([weak](std::optional<QString> taskId) {
                if (weak && weak->m_activity)
                    weak->m_activity->showDecisions(std::move(taskId));
            });
        }
    }
    if (m_activity) {
        m_activity->setOnFalve([weak] {
            if (weak && weak->m_panelController)
                weak->m_panelController->show();
        });
        m_activity->setOnConnections([weak] {
            if (weak && weak->m_connections)
                weak->m_connections->show();
        });
        // Comes after the callbacks are set, and needs the status item made above.
        m_activity->start(*m_statusItem);
    }

    // Hot keys.
    std::unique_ptr<GlobalHotKeys> keys = m_parts.makeGlobalHotKeys ? m_parts.makeGlobalHotKeys() : nullptr;
    m_hotKeyManager = std::make_unique<HotKeyManager>([weak] {
        if (weak && weak->m_panelController)
            weak->m_panelController->toggle();
    }, std::move(keys));
    // From here the optional report holds a value, which showHotKeyReport() and the status handler
    // dereference without a test.
    m_hotKeyReport = m_hotKeyManager->registerKeys();

    // One status line per shortcut, right below "Open project picker".
    const auto& shortcuts = HotKeyManager::shortcuts();
    for (qsizetype i = 0; i < shortcuts.size(); ++i) {
        auto* line = new QAction(m_contextMenu.get());
        line->setEnabled(false);
        m_contextMenu->insertAction(m_contextMenu->actions().value(int(i) + 1), line);
        m_hotKeyLines.append(line);
    }
    showHotKeyReport();
    m_statusItem->setVisible(true);
    m_statusItem->sayWhenNoTray(
        QStringLiteral("VANTLE Falve: no system tray here, so no tray item. Its keys still work (Super+Alt+J or "
                       "Ctrl+Alt+J opens the project picker), and starting vantle-falve again shows the Activity "
                       "window. To quit, press Ctrl+C in its terminal or run: kill %1")
            .arg(QCoreApplication::applicationPid()));

    // The readiness file, now and every 15 s, from this same report.
    m_readiness = std::make_unique<ReadinessFile>(clock);
    ReadinessFile::Content content{m_bundlePath, QCoreApplication::applicationPid(), m_startupRevision,
                                   *m_hotKeyReport};
    m_readiness->start(content, m_parts.readinessLocation);

    // A key lost or regained after a keyboard map change shows everywhere.
    connect(m_hotKeyManager.get(), &HotKeyManager::statusChanged, this, [this](quint32 id, qint32 status) {
        // Replaces only this key's status; the others keep theirs. The handler is connected after
        // m_readiness is made because it uses it without a test.
        m_hotKeyReport->registrationStatuses.insert(id, status);
        showHotKeyReport();
        m_readiness->updateReport(*m_hotKeyReport);
    });

    // Set before the replay, or openUrls() would queue the same URLs again. The exchange empties
    // the list first, so each is handled once.
    m_launched = true;
    const QStringList pending = std::exchange(m_pendingUrls, {});
    openUrls(pending);
}

// Needs m_hotKeyReport to be set. Runs at launch and after each status change; the caller passes
// the report to the readiness file itself.
void AppDelegate::showHotKeyReport()
{
    const auto& shortcuts = HotKeyManager::shortcuts();
    for (qsizetype i = 0; i < shortcuts.size() && i < m_hotKeyLines.size(); ++i) {
        const HotKeyManager::Shortcut& shortcut = shortcuts.at(i);
        QAction* line = m_hotKeyLines.at(i);
        line->setText(HotKeyManager::statusLine(*m_hotKeyReport, shortcut));
        // Hovering an unavailable key says why in words.
        line->setToolTip(m_hotKeyReport->isRegistered(shortcut)
                             ? QString()
                             : HotKeyStatus::describe(m_hotKeyReport->effectiveStatus(shortcut)));
    }
    m_statusItem->setToolTip(HotKeyManager::tooltip(*m_hotKeyReport));
}

void AppDelegate::buildMenu()
{
    QMenu* menu = m_contextMenu.get();
    connect(menu->addAction(QStringLiteral("Open project picker")), &QAction::triggered, this,
            &AppDelegate::togglePanel);
    connect(menu->addAction(QStringLiteral("Decisions")), &QAction::triggered, this, &AppDelegate::openDecisions);
    connect(menu->addAction(QStringLiteral("Connections\u2026")), &QAction::triggered, this,
            &AppDelegate::openConnections);
    // The menu entry exists only when a controller was made; the factory may also return null.
    if (m_parts.makeUpdateController) {
        m_updateController = m_parts.makeUpdateController();
        if (m_updateController) {
            connect(menu->addAction(QStringLiteral("Check for Updates\u2026")), &QAction::triggered, this,
                    &AppDelegate::checkForUpdates);
            m_updateController->start();
        }
    }
    menu->addSeparator();
    QAction* quit = menu->addAction(QStringLiteral("Quit"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setShortcutContext(Qt::ApplicationShortcut);
    connect(quit, &QAction::triggered, this, &AppDelegate::requestQuit);
    m_quitAction = quit;
    // The menu belongs to no window, so Qt's shortcut map never matches its
    // actions: Ctrl+Q is honoured here while the menu is open.
    menu->installEventFilter(this);
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_contextMenu.get() && m_quitAction && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (QKeySequence(key->keyCombination()) == m_quitAction->shortcut()) {
            m_contextMenu->hide();
            // After the key press has been handled, not inside it: the quit
            // guard may run a modal alert.
            QMetaObject::invokeMethod(m_quitAction, &QAction::trigger, Qt::QueuedConnection);
            // Consumed, so the menu does not handle the same key press as well.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// Before launch has made either part, this does nothing.
void AppDelegate::reopen()
{
    if (m_activity)
        m_activity->showWindow(false);
    else if (m_panelController)
        m_panelController->show();
}

void AppDelegate::openUrls(const QStringList& urls)
{
    if (!m_launched) {
        // Kept until launch has made the controllers the URLs reach.
        m_pendingUrls += urls;
        return;
    }
    for (const QString& url : urls) {
        const DecisionRoute route = routeDecisionUrl(url);
        switch (route.kind) {
        case DecisionRoute::Kind::Connections:
            openConnections();
            break;
        case DecisionRoute::Kind::Review:
            // A link with a task id asks for that task; without one, the first pending decision is
            // asked for. With the inline callback set at launch, both end in the Activity window.
            if (DecisionPanelService* decisions = m_parts.decisionPanel ? m_parts.decisionPanel() : nullptr) {
                if (route.taskId)
                    decisions->show(*route.taskId);
                else
                    decisions->showFirstPending();
            }
            break;
        case DecisionRoute::Kind::Ignore:
            break;
        }
    }
}

bool AppDelegate::shouldTerminate()
{
    AlertPresenter* alerts = m_parts.alerts;
    if (!alerts) {
        // Made when the guard first needs it and kept for later calls.
        if (!m_ownAlerts)
            m_ownAlerts = std::make_unique<MessageBoxAlertPresenter>();
        alerts = m_ownAlerts.get();
    }
    // The update controller is null here when no update factory was given.
    return UpdateController::shouldTerminate(m_updateController.get(), *alerts);
}

void AppDelegate::requestQuit()
{
    if (!shouldTerminate())
        return;
    if (m_parts.quit)
        m_parts.quit();
    else
        quitNow();
}

void AppDelegate::applicationWillTerminate()
{
    if (m_terminated)
        return;
    // Set first, so a second call does nothing. Each part below is tested because the app may end
    // before launch has made it.
    m_terminated = true;
    // The file goes before the keys are released, so it does not outlive the registrations it
    // reports.
    if (m_readiness)
        m_readiness->remove();
    if (m_hotKeyManager)
        m_hotKeyManager->unregister();
    if (m_activity)
        m_activity->stop();
}

void AppDelegate::statusClicked(StatusItem::Click click)
{
    // Only the left and the right button act on the status item.
    if (click == StatusItem::Click::Middle)
        return;
    if (click == StatusItem::Click::Right || !m_activity) {
        // Without an Activity window a left click opens the menu too.
        m_statusItem->popUpMenu(m_contextMenu.get());
        return;
    }
    m_activity->toggle();
}

void AppDelegate::togglePanel()
{
    if (m_panelController)
        m_panelController->toggle();
}

void AppDelegate::openDecisions()
{
    if (DecisionPanelService* decisions = m_parts.decisionPanel ? m_parts.decisionPanel() : nullptr)
        decisions->showFirstPending();
}

void AppDelegate::openConnections()
{
    if (m_connections)
        m_connections->show();
}

void AppDelegate::checkForUpdates()
{
    if (m_updateController)
        m_updateController->checkForUpdates();
}

} // namespace vantle
