#pragma once
// The software-update framework, as far as the menu-bar app uses it: an
// updater made for the bundle to update and the running app's bundle, a user
// driver whose two prompts (update found; ready to install and relaunch) hand
// the user's choice back, the standard user driver that shows the standard
// windows, and the delegate that hears of aborted updates and final choices.
//
// There is no back end on this system yet: SoftwareUpdateFramework::load()
// reports that the framework is unavailable, so the updater cannot be made.
// testing/FakeSoftwareUpdater.h is a framework that tests drive.

#include <QString>
#include <expected>
#include <functional>
#include <memory>

namespace vantle {

// The user's answer to a prompt. The raw values are the framework's.
enum class UpdateChoice : int { Skip = 0, Install = 1, Dismiss = 2 };

// How far an update has come. The raw values are the framework's.
enum class UpdateStage : int { NotDownloaded = 0, Downloaded = 1, Installing = 2 };

struct UpdateItem {
    QString version;
    QString displayVersion;
};

struct UpdateState {
    UpdateStage stage = UpdateStage::NotDownloaded;
    bool userInitiated = false;
};

// Every prompt ends by calling its reply exactly once, on the main thread.
using UpdateChoiceReply = std::function<void(UpdateChoice)>;

// The prompts the updater calls while an update runs.
class UpdateUserDriver {
public:
    virtual ~UpdateUserDriver() = default;
    virtual void showUpdateFound(const UpdateItem& item, const UpdateState& state,
                                 UpdateChoiceReply reply) = 0;
    virtual void showReadyToInstallAndRelaunch(UpdateChoiceReply reply) = 0;
};

class SoftwareUpdater;

// What the updater reports back, on the main thread.
class SoftwareUpdaterDelegate {
public:
    virtual ~SoftwareUpdaterDelegate() = default;
    virtual void updaterDidAbort(SoftwareUpdater& updater, const QString& error) = 0;
    virtual void updaterUserDidMakeChoice(SoftwareUpdater& updater, UpdateChoice choice,
                                          const UpdateItem& item, const UpdateState& state) = 0;
};

class SoftwareUpdater {
public:
    virtual ~SoftwareUpdater() = default;
    // Starts the scheduled checks; the error text says why it could not.
    virtual std::expected<void, QString> start() = 0;
    virtual bool canCheckForUpdates() const = 0;
    // A check the user asked for.
    virtual void checkForUpdates() = 0;
};

class SoftwareUpdateFramework {
public:
    virtual ~SoftwareUpdateFramework() = default;

    // The standard user driver: shows the standard update windows for the
    // given host bundle and reports the user's choice.
    virtual std::unique_ptr<UpdateUserDriver> makeStandardUserDriver(const QString& hostBundlePath) = 0;

    // An updater for hostBundlePath (the bundle to update), run from
    // applicationBundlePath. The driver and the delegate must outlive it.
    virtual std::expected<std::unique_ptr<SoftwareUpdater>, QString>
    makeUpdater(const QString& hostBundlePath, const QString& applicationBundlePath,
                UpdateUserDriver& driver, SoftwareUpdaterDelegate& delegate) = 0;

    // Loads the framework shipped in the main bundle's Frameworks folder.
    // This system has no back end: always the "could not be made" error.
    static std::expected<std::unique_ptr<SoftwareUpdateFramework>, QString>
    load(const QString& frameworksDirectory);
};

} // namespace vantle
