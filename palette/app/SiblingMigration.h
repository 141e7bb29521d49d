#pragma once
// Installed launch only: the older sibling app VANTLE Tarrow in
// ~/Applications gives way to this one. Its running copy (that copy only,
// checked by bundle identifier) is asked to quit and waited for, the
// migration script among our resources runs with our own Python runtime
// under a time limit, and after a clean exit the sibling's bundle goes to
// the Trash when it still carries the sibling's identifier.

#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace vantle::palette {

// A running program that lives in a bundle.
struct RunningBundle {
    qint64 pid = 0;
    QString bundlePath;       // the X.app its executable lies in
    QString bundleIdentifier; // from the bundle's Info.plist; may be empty
};

// The running programs of this user; a test double stands in for them.
class RunningBundles {
public:
    virtual ~RunningBundles() = default;
    virtual QList<RunningBundle> list() = 0;
    // A normal request to quit (SIGTERM), never a forced one.
    virtual void terminate(qint64 pid) = 0;
    virtual bool isRunning(qint64 pid) = 0;

    // The processes of this user found under /proc.
    static std::shared_ptr<RunningBundles> system();
};

struct SiblingMigration {
    static constexpr QLatin1String siblingIdentifier{"org.orvenco.vantle.tarrow"};

    enum class Outcome {
        noResources,     // our resource folder is unknown: nothing done
        noScript,        // no migrate.py: only the sibling was asked to quit
        siblingBusy,     // the sibling did not quit in time: its data is left alone
        failedToStart,
        timedOut,        // the script passed its limit and was ended
        failed,          // the script exited with another status than 0
        kept,            // clean exit; no sibling bundle with its identifier to trash
        trashed,         // clean exit; the sibling went to the Trash
        trashFailed,
    };

    QString resources;   // our bundle's resource folder
    QString home;        // the user's home folder
    std::shared_ptr<RunningBundles> running;
    std::chrono::milliseconds scriptLimit{60000};
    std::chrono::milliseconds quitWait{5000};
    std::function<bool(const QString&)> moveToTrash; // empty: the desktop's Trash

    QString siblingPath() const;
    // Pids asked to quit by the last run.
    QList<qint64> terminated;

    Outcome run();
};

} // namespace vantle::palette
