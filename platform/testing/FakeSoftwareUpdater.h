#pragma once
// A software-update framework that tests drive: the test plays the updater
// (offers an update, asks to install, aborts) and the user at the standard
// windows (answers each standard prompt), and reads what the program did.

#include "platform/SoftwareUpdater.h"

#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace vantle {

class FakeSoftwareUpdater {
public:
    FakeSoftwareUpdater();

    // A framework object sharing this fake's state; hand it to the code under test.
    std::unique_ptr<SoftwareUpdateFramework> framework();

    // --- how the framework behaves
    void setMakeUpdaterError(std::optional<QString> error);
    void setStartError(std::optional<QString> error);
    void setCanCheckForUpdates(bool can);
    // Whether answers of the driver are reported to the delegate as final
    // choices (as the framework does); on by default.
    void setReportsChoices(bool reports);

    // --- what the program asked of the framework
    bool updaterMade() const;
    QString hostBundlePath() const;        // the bundle to update
    QString applicationBundlePath() const; // the running app's bundle
    QString standardDriverHostBundlePath() const;
    int startCalls() const;
    int checkCalls() const;

    // --- the updater's side
    void offerUpdate(const UpdateItem& item, const UpdateState& state);
    void offerReadyToInstall();
    void abort(const QString& error);
    // The program's answers to the prompts, in the order they arrived.
    std::vector<UpdateChoice> answers() const;

    // --- the user at the standard windows
    // Names of the standard prompts shown so far: "updateFound", "readyToInstall".
    QStringList standardPrompts() const;
    int openStandardPrompts() const;
    // Answers the oldest open standard prompt; false when none is open.
    bool userChooses(UpdateChoice choice);

    struct State;

private:
    std::shared_ptr<State> m;
};

} // namespace vantle
