#pragma once
// The hot-key readiness file, hotkey-status.json in the server's runtime
// directory: which process wrote it, when, from which bundle and revision,
// and whether each global hot key is registered. Written atomically (unique
// temporary file, then rename) with owner-only modes, rewritten every 15 s
// from the same launch-time report, removed at exit only while it still
// carries this process's id. Nothing in VANTLE reads it back.

#include "VantleFalve/shell/HotKeyManager.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vantle {

class Clock;
class ClockTimer;

class ReadinessFile final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds rewriteInterval{15000};

    struct Content {
        QString bundlePath;
        qint64 pid = 0;
        QString revision;
        HotKeyManager::Report report;
    };

    enum class Outcome {
        Written,
        Refused, // the directory or the file is a symbolic link, or the directory is not a directory
        Failed,  // everything else; error says why
    };
    struct Result {
        Outcome outcome = Outcome::Failed;
        QString error;
    };

    // VANTLE_RUNTIME_DIR used unchanged when present (a relative value is
    // taken against the current directory), else ~/.local/share/vantle;
    // then "hotkey-status.json" in it.
    static QString location(const QProcessEnvironment& env, const QString& home);
    static QString location();

    // Compact JSON with sorted keys, UTF-8, "/" written as "\/".
    static QByteArray serialize(const Content& content, const QDateTime& updatedAt);

    // Creates the directory (new ones 0700), refuses a directory that is a
    // symbolic link, not a directory or not owned by this user, refuses to
    // replace a symbolic link, and replaces the file atomically (mode 0600).
    static Result write(const QString& file, const QByteArray& bytes);

    // Temporary files of earlier writes that were killed between creating
    // and renaming them: ".hotkey-status-<UUID>.tmp" beside the file, regular,
    // ours, and older than staleAfter (a write holds its temporary file for
    // milliseconds, so a running copy's is never touched). Removes them in a
    // directory that write() would accept; answers how many went.
    static constexpr std::chrono::seconds staleAfter{60};
    static int removeStaleTemporaries(const QString& file);

    // Deletes the file when it is a JSON object whose "pid" is the number pid.
    // A link, an unreadable, unparsable or foreign file stays.
    static bool removeIfOwned(const QString& file, qint64 pid);

    explicit ReadinessFile(Clock& clock, QObject* parent = nullptr);
    ~ReadinessFile() override;

    // Removes stale temporary files, then writes once now and then every
    // rewriteInterval. locate gives the path on every write (default:
    // location()).
    void start(Content content, std::function<QString()> locate = {});
    // A new hot-key report for the content of a started file, written at once.
    void updateReport(const HotKeyManager::Report& report);
    // Stops the rewrites.
    void stop();
    // Stops the rewrites and removes the file when it carries content.pid.
    void remove();
    // One write now, logging a failure; also what the timer does.
    Result writeNow();

    bool isRunning() const;

private:
    Clock& m_clock;
    std::unique_ptr<ClockTimer> m_timer;
    std::optional<Content> m_content;
    std::function<QString()> m_locate;
};

} // namespace vantle
