#pragma once
// The update gate's controller: owns the updater and the gated user driver,
// answers the updater's delegate callbacks, runs "Check for Updates…", and
// tells the quit guard whether the server's services are being restored or
// could not be restored.

#include "VantleFalve/update/GatedUserDriver.h"
#include "platform/SoftwareUpdater.h"

#include <QObject>
#include <memory>

namespace vantle {

class UpdateController final : public QObject, public SoftwareUpdaterDelegate {
    Q_OBJECT
public:
    // Made only when the app runs from an installed main app and the update
    // framework can make an updater; otherwise null (no menu item, no guard).
    static std::unique_ptr<UpdateController> make();

    // The same with everything given: the main app bundle's folder (empty:
    // not installed), the running app's bundle folder, the revision reader
    // (for the check at creation and for every script run) and the framework.
    static std::unique_ptr<UpdateController>
    make(const QString& rootBundle, const QString& applicationBundle,
         UpdateGateEnvironment environment, std::unique_ptr<SoftwareUpdateFramework> framework);

    ~UpdateController() override;

    // Starts the updater; a failure only writes the system-log line.
    void start();
    // "Check for Updates…": returns at once; the work runs from the event loop.
    void checkForUpdates();

    bool cancellationInProgress() const { return m_driver->cancellationInProgress(); }
    bool cancellationFailed() const { return m_driver->cancellationFailed(); }

    GatedUserDriver* driver() const { return m_driver.get(); }
    SoftwareUpdater* updater() const { return m_updater.get(); }

    void updaterDidAbort(SoftwareUpdater& updater, const QString& error) override;
    void updaterUserDidMakeChoice(SoftwareUpdater& updater, UpdateChoice choice,
                                  const UpdateItem& item, const UpdateState& state) override;

    // The quit guard: whether the app may terminate now. Without a
    // controller, or with nothing being restored, always. While a restore
    // runs: never (an alert says so). After a failed restore: the user
    // chooses between keeping the app open and quitting anyway.
    static bool shouldTerminate(const UpdateController* controller, AlertPresenter& alerts);

private:
    UpdateController(std::unique_ptr<GatedUserDriver> driver,
                     std::unique_ptr<SoftwareUpdateFramework> framework,
                     UpdateGateEnvironment environment);
    void restoreIfPrepared();

    std::unique_ptr<SoftwareUpdateFramework> m_framework;
    std::unique_ptr<GatedUserDriver> m_driver;
    std::unique_ptr<SoftwareUpdater> m_updater;
    UpdateGateEnvironment m_env;
};

} // namespace vantle
