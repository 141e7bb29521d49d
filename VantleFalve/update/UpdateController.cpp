/*
 * Builds the updater and its gated driver only when the installed layout, a build revision and the
 * update framework are all found; if one is absent, make returns null. A requested check first
 * lets the driver recover an unfinished cancellation, and only a successful recovery leads on to
 * the updater. The delegate callbacks undo a prepared install when the updater aborts or the user
 * picks something other than installing. The quit guard reads the driver's two cancellation flags,
 * so the driver is the shared state behind all of this.
 */
#include "VantleFalve/update/UpdateController.h"

#include "VantleFalve/update/VantleBundleLocation.h"

#include <QDir>

#include <QTimer>

namespace vantle {

UpdateController::UpdateController(std::unique_ptr<GatedUserDriver> driver,
                                   std::unique_ptr<SoftwareUpdateFramework> framework,
                                   UpdateGateEnvironment environment)
    : m_framework(std::move(framework))
    , m_driver(std::move(driver))
    , m_env(std::move(environment))
{
    // Filled in when the caller gives no log, so that start can call it without a test.
    if (!m_env.systemLog)
        m_env.systemLog = [](const QString& line) { writeSystemLog(line); };
}

// After the reset the remaining members go in reverse order of declaration, so the driver is
// destroyed before the framework that made its standard driver.
UpdateController::~UpdateController()
{
    // The updater refers to the driver and to this delegate: it goes first.
    m_updater.reset();
}

std::unique_ptr<UpdateController> UpdateController::make()
{
    const std::optional<QString> root = VantleBundleLocation::rootBundle();
    if (!root)
        return nullptr;
    UpdateGateEnvironment environment;
    environment.revision = [] { return VantleBundleLocation::revision(); };
    // Read before the framework is loaded, so a bundle without a usable build file ends here and
    // loads nothing.
    if (!environment.revision())
        return nullptr;
    // The update framework ships in the main app bundle's Frameworks folder.
    auto framework =
        SoftwareUpdateFramework::load(QDir(*root).filePath(QStringLiteral("Contents/Frameworks")));
    if (!framework)
        return nullptr;
    return make(*root, VantleBundleLocation::mainBundlePath(), std::move(environment),
                std::move(*framework));
}

std::unique_ptr<UpdateController>
UpdateController::make(const QString& rootBundle, const QString& applicationBundle,
                       UpdateGateEnvironment environment,
                       std::unique_ptr<SoftwareUpdateFramework> framework)
{
    if (rootBundle.isEmpty() || !framework)
        return nullptr;
    // The reader itself is tested first, because calling an empty std::function throws.
    if (!environment.revision || !environment.revision())
        return nullptr;

    auto driver = std::make_unique<GatedUserDriver>(
        rootBundle, framework->makeStandardUserDriver(rootBundle), environment);
    // The constructor takes over the framework, so the standard driver had to be made before this
    // line. It is private, hence new instead of make_unique.
    std::unique_ptr<UpdateController> controller(
        new UpdateController(std::move(driver), std::move(framework), environment));
    // The updater is given references to the driver and the controller. Both live on the heap, so
    // their addresses stay the same when the unique_ptr is returned.
    auto updater = controller->m_framework->makeUpdater(rootBundle, applicationBundle,
                                                        *controller->m_driver, *controller);
    if (!updater) {
        // The updater could not be made: no gate, no menu item, no guard.
        return nullptr;
    }
    controller->m_updater = std::move(*updater);
    return controller;
}

void UpdateController::start()
{
    const auto started = m_updater->start();
    if (!started)
        m_env.systemLog(QStringLiteral("VANTLE updater could not start: %1").arg(started.error()));
}

void UpdateController::checkForUpdates()
{
    QTimer::singleShot(0, this, [this] {
        // Recovery may finish after the controller is gone. The continuation therefore holds only
        // this guarded pointer and not the raw one.
        QPointer<UpdateController> self(this);
        m_driver->recoverCancellationIfNeeded().then([self](bool ok) {
            if (!self)
                return;
            if (!ok) {
                self->m_driver->showAlert(QStringLiteral("VANTLE could not restore its services"),
                                          QStringLiteral("Keep VANTLE open and try Check for Updates again."));
                return;
            }
            if (self->m_updater->canCheckForUpdates())
                self->m_updater->checkForUpdates();
        });
    });
}

void UpdateController::restoreIfPrepared()
{
    if (!m_driver->installPrepared())
        return;
    // Cleared before the cancellation starts, so that a refused choice followed by an abort starts
    // only one.
    m_driver->setInstallPrepared(false);
    m_driver->startCancellation();
}

void UpdateController::updaterDidAbort(SoftwareUpdater&, const QString&)
{
    restoreIfPrepared();
}

void UpdateController::updaterUserDidMakeChoice(SoftwareUpdater&, UpdateChoice choice,
                                                const UpdateItem&, const UpdateState&)
{
    // The prepared flag stays set here, so an abort after this choice still restores the services.
    if (choice == UpdateChoice::Install)
        return;
    restoreIfPrepared();
}

bool UpdateController::shouldTerminate(const UpdateController* controller, AlertPresenter& alerts)
{
    if (!controller)
        return true;
    if (!controller->cancellationInProgress() && !controller->cancellationFailed())
        return true;
    if (controller->cancellationFailed()) {
        const int chosen = alerts.runModal(AlertRequest{
            QStringLiteral("VANTLE could not restore its services"),
            QStringLiteral("Check for Updates will retry recovery. Quitting now leaves VANTLE work "
                           "paused until recovery succeeds."),
            {QStringLiteral("Keep VANTLE Open"), QStringLiteral("Quit Anyway")}});
        // Index 1 is "Quit Anyway" in the list above; any other result keeps the app open.
        return chosen == 1;
    }
    alerts.runModal(AlertRequest{QStringLiteral("VANTLE is restoring its services"),
                                 QStringLiteral("Please try quitting again in a moment."),
                                 {QStringLiteral("OK")}});
    return false;
}

} // namespace vantle
