#pragma once
// VantleAPI: VANTLE Falve's one client of the local VANTLE server.
//
// The server listens on 127.0.0.1 (port from VANTLE_PORT, default 4329) and
// wants the token from <runtime dir>/token in the X-Vantle-Token header of
// every request. The token is read afresh for each request and never kept,
// logged or shown. Configuration is read once, when the client is made.
//
// Every operation is asynchronous: call it on the main thread; the callback
// runs later on the main thread, exactly once (never inside the call), unless
// the optional `guard` object has been destroyed by then. All HTTP goes
// through one QNetworkAccessManager with an explicit transfer time-out per
// request, an overall limit per request, no proxy, no redirects followed (a
// 3xx is an HTTP error) and a cap on every body while it arrives (a failed
// answer's body: its first 256 KiB, its message cut to a few lines).
//
// Four operations start the server when it cannot be reached (fetchTargets,
// postFalve, approvals, approveTask): they run the start script
// (python3 ~/Projects/vantle/start.py --background), probe for up to 5 s and
// try once more. Only one start runs at a time and none is launched within
// 30 s of the last; a POST is repeated only when its first attempt never
// reached the server (so a hand-off or approval is never sent twice).

#include "VantleFalve/client/ActivityModels.h"
#include "VantleFalve/client/ApprovalRecords.h"
#include "VantleFalve/client/FalveRecords.h"
#include "VantleFalve/client/OutputPreview.h"
#include "VantleFalve/client/RepeatedFailures.h"
#include "VantleFalve/client/VantleAPIError.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QThreadPool;

namespace vantle {

class Clock;

class VantleAPI : public QObject {
    Q_OBJECT
public:
    template <class T> using Result = std::expected<T, VantleAPIError>;
    template <class T> using Callback = std::function<void(Result<T>)>;
    using Done = Callback<void>;
    using OutputCallback = std::function<void(std::expected<ActivityOutputPreview, ActivityOutputError>)>;

    // What the client reads from its surroundings, once.
    struct Environment {
        std::optional<QString> port;       // VANTLE_PORT when set (even empty)
        std::optional<QString> runtimeDir; // VANTLE_RUNTIME_DIR when set
        QString home;                      // the user's home directory
        std::optional<QString> xdgRuntimeDir; // XDG_RUNTIME_DIR when set

        static Environment fromProcess();
        // One line for the user when VANTLE_PORT is set but is not a port
        // number (every request then fails with "Bad URL"); empty otherwise.
        QString portProblem() const;
    };

    // Starts a program without waiting for it; an error text on failure.
    using Launcher = std::function<std::optional<QString>(const QString& program, const QStringList& arguments)>;

    struct Timing {
        std::chrono::milliseconds requestTimeout{6000};     // requests without their own time-out
        std::chrono::milliseconds connectionTimeout{20000}; // the Claude/Grok/Gemini calls
        std::chrono::milliseconds probeTimeout{1500};       // reachability probe
        std::chrono::milliseconds startWait{5000};          // probing after a start
        std::chrono::milliseconds probePause{300};          // between probes
        std::chrono::milliseconds startBackoff{30000};      // no second start within this
        std::chrono::milliseconds pageLifetime{120000};     // forwarding page of the approvals page
        // Any request, however its answer trickles in, ends after this
        // ("The request timed out."); the time-outs above are idle times.
        std::chrono::milliseconds requestLimit{30000};
    };

    struct Options {
        Environment environment;
        Clock* clock = nullptr;   // null: the system clock
        Launcher launcher;        // empty: launchDetached
        Timing timing;
        qint64 jsonBodyCap = 32 * 1024 * 1024;
        // All bodies being received at once hold at most this much; an
        // answer that would pass it is cut off as too large.
        qint64 bodyBudget = 48 * 1024 * 1024;
    };

    // The process-wide instance, made on first use (main thread) from the
    // process environment; it lives until the process exits.
    static VantleAPI& shared();

    explicit VantleAPI(Options options, QObject* parent = nullptr);
    ~VantleAPI() override;

    // --- configuration ---
    // The port, when VANTLE_PORT is absent or 1-65535 in ASCII digits; none
    // otherwise (every request then fails with "Bad URL").
    std::optional<quint16> port() const { return m_port; }
    QString runtimeDirectory() const { return m_runtimeDir; }
    QString tokenPath() const { return m_tokenPath; }
    QString startScriptPath() const { return m_startScriptPath; }
    // The token by the token rule: the file's first 64 KiB as UTF-8, trimmed;
    // none when missing, unreadable, larger, not UTF-8, blank, or holding
    // control characters.
    std::optional<QString> readToken() const;
    // http://127.0.0.1:<port><path>[?query]; none for a bad port.
    std::optional<QUrl> address(const QString& pathAndQuery) const;

    // --- endpoints ---
    void fetchTargets(Callback<FalveTargetsResponse> done, QObject* guard = nullptr);
    void postFalve(const QString& projectId, const QString& dest, Callback<FalveResult> done,
                   QObject* guard = nullptr);
    void fetchActivityProjects(Callback<QList<FalveProject>> done, QObject* guard = nullptr);
    void fetchActivity(Callback<ActivityResponse> done, QObject* guard = nullptr);
    // The same, decoded against `last` (the report shown now): its unchanged
    // jobs are taken over as the new report is read (ActivityResponse::decodeBody).
    void fetchActivity(const ActivityResponse& last, Callback<ActivityResponse> done, QObject* guard = nullptr);
    // The same, packed (PackedActivityReport) where it is read, for a report
    // that nothing shows: it is never held decoded.
    void fetchPackedActivity(Callback<PackedActivityReport> done, QObject* guard = nullptr);
    void fetchActivityOutput(const QString& assetId, OutputCallback done, QObject* guard = nullptr);
    void approvals(Callback<QList<ApprovalCard>> done, QObject* guard = nullptr);
    void approveTask(const QString& id, qint64 expectedAttempt, const QString& expectedUpdatedAt, Done done,
                     QObject* guard = nullptr);
    void rejectReviewedTask(const QString& id, const QString& note, qint64 expectedAttempt,
                            const QString& expectedUpdatedAt, Done done, QObject* guard = nullptr);
    // Duplicate ids are sent once (the first triple of each id is kept).
    void dismissApprovals(const QList<DecisionNavigation::ApprovalRequest>& items, Done done,
                          QObject* guard = nullptr);

    void claudeConnection(Callback<ClaudeConnectionStatus> done, QObject* guard = nullptr);
    void connectClaude(Callback<ClaudeConnectionStatus> done, QObject* guard = nullptr);
    void cancelClaudeConnection(Callback<ClaudeConnectionStatus> done, QObject* guard = nullptr);
    void grokConnection(Callback<GrokConnectionStatus> done, QObject* guard = nullptr);
    void connectGrok(Callback<GrokConnectionStatus> done, QObject* guard = nullptr);
    void cancelGrokConnection(Callback<GrokConnectionStatus> done, QObject* guard = nullptr);
    void geminiConnection(Callback<GeminiConnectionStatus> done, QObject* guard = nullptr);
    void connectGemini(Callback<GeminiConnectionStatus> done, QObject* guard = nullptr);
    void cancelGeminiConnection(Callback<GeminiConnectionStatus> done, QObject* guard = nullptr);

    // Any HTTP answer on GET /api/falve-targets within 1.5 s counts as up
    // (a 401 or 500 included); the token is sent when there is one.
    void isServerUp(std::function<void(bool)> done, QObject* guard = nullptr);

    // The server's approvals page: http://127.0.0.1:<port>/approve[?task=<id>]#k=<token>.
    // None without a token or with a bad port. The address carries the token:
    // do not hand it to another program on its command line (other local
    // users can read those); open approvalsPageLaunchUrl() instead.
    std::optional<QUrl> approvalsPageURL(const std::optional<QString>& taskId) const;
    // A file: address of an owner-only page (in $XDG_RUNTIME_DIR, else a
    // private directory under the temporary folder) that forwards the browser
    // to approvalsPageURL(). Safe to pass to a URL opener. The page is
    // removed after a while and when the client goes away. None when there
    // is no approvals address or the page could not be written.
    std::optional<QUrl> approvalsPageLaunchUrl(const std::optional<QString>& taskId);

    // The HTML of such a forwarding page (exposed for tests).
    static QByteArray forwardingPage(const QUrl& target);

private:
    struct HttpAnswer {
        int status = 0;
        QByteArray body;
        QByteArray contentType;
        bool overflow = false; // the body passed its cap and was cut off
    };
    struct Failure {
        Failure(VantleAPIError e, bool reached = true, QString transport = {}, bool transportFailure = false)
            : error(std::move(e)), reachedServer(reached), transportText(std::move(transport)),
              isTransport(transportFailure)
        {
        }
        VantleAPIError error;
        bool reachedServer;    // false: never sent (bad address, refused, no host)
        QString transportText; // the network layer's own description, when transport
        bool isTransport;
    };
    using Outcome = std::expected<HttpAnswer, Failure>;
    using CapFor = std::function<qint64(int status, const QByteArray& contentType)>;

    struct Transfer;

    // Sends one request; `done` gets the whole answer or the failure.
    void send(const QString& pathAndQuery, const QByteArray& method, const std::optional<QByteArray>& body,
              std::chrono::milliseconds timeout, bool requireToken, CapFor capFor,
              std::function<void(Outcome)> done);

    template <class T>
    using Decoder = std::function<std::expected<T, QString>(const QJsonValue&)>;

    // Parses a 2xx body and decodes it (runs on the worker pool).
    template <class T>
    static std::expected<T, Failure> decodeJsonBody(const QByteArray& body, const Decoder<T>& decode);

    // Reads a 2xx body into T, or the decoding failure (runs on the worker pool).
    template <class T>
    using BodyDecoder = std::function<std::expected<T, Failure>(const QByteArray&)>;

    // The generic JSON request: status rules, error bodies, decoding.
    template <class T>
    void requestBody(const QString& path, const QByteArray& method, const std::optional<QByteArray>& body,
                     std::optional<std::chrono::milliseconds> timeout, BodyDecoder<T> decode, bool emptyBodyIsOk,
                     std::function<void(std::expected<T, Failure>)> done);
    // The same for records decoded from a parsed JSON value.
    template <class T>
    void requestJson(const QString& path, const QByteArray& method, const std::optional<QByteArray>& body,
                     std::optional<std::chrono::milliseconds> timeout, Decoder<T> decode, bool emptyBodyIsOk,
                     std::function<void(std::expected<T, Failure>)> done);

    // GET /api/activity, its body read by `read` (on the worker pool; the
    // error is a decoding error's text).
    template <class T>
    void fetchActivityBody(std::function<std::expected<T, QString>(const QByteArray&)> read, Callback<T> done,
                           QObject* guard);

    // Runs `attempt`; when it meets an unreachable server, starts the server
    // and runs it once more (for a POST only when the first never arrived).
    template <class T>
    void withAutoStart(bool repeatable,
                       std::function<void(std::function<void(std::expected<T, Failure>)>)> attempt,
                       Callback<T> done);

    // Start outcome: true = repeat the call, false = skip (back-off; report
    // the original error), or the error to report.
    using StartOutcome = std::expected<bool, VantleAPIError>;
    void startServerAndWait(std::function<void(StartOutcome)> done);
    void probeUntilUp(qint64 deadlineMs);
    void finishStart(const StartOutcome& outcome);

    // done, called only while guard (when given) exists; a failure is
    // written to the log first, as "<call> failed: <description>", unless
    // the call failed the same way last time; the first success after that
    // is logged as "<call> works again".
    template <class T> Callback<T> guarded(Callback<T> done, QObject* guard, const char* call);
    void noteOutcome(const char* call, const std::optional<QString>& failure);
    void later(std::function<void()> fn);

    // The error of a failed answer (any thread).
    static VantleAPIError httpErrorFor(const QString& path, const HttpAnswer& answer);

    Options m_options;
    Clock* m_clock;
    std::optional<quint16> m_port;
    QString m_runtimeDir;
    QString m_tokenPath;
    QString m_startScriptPath;
    QNetworkAccessManager* m_network;
    QThreadPool* m_pool; // decoding of response bodies (JSON, images)

    bool m_starting = false;
    std::optional<qint64> m_lastLaunchMs;
    std::optional<VantleAPIError> m_lastStartFailure;
    QList<std::function<void(StartOutcome)>> m_startWaiters;

    QStringList m_pages; // forwarding pages still on disk
    qint64 m_bodyBytes = 0; // bodies held while they arrive (see Options::bodyBudget)
    RepeatedFailures m_failures; // what each call's last logged failure was
};

} // namespace vantle
