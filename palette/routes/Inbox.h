#pragma once
// The palette's client of its private agent inbox: the script
// "vantle_inbox.py" among the app's resources, run once per operation with a
// Python 3 runtime. Each operation blocks its caller until the script answers
// (at most 10 s); the palette calls them from its worker pool, never from the
// main thread. Each run gets its own owner-only working directory
// "vantle-inbox-<UUID>", removed on every path.

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <utility>

namespace vantle::palette {

// The palette's user-facing error: a message of its own, or the missing
// Python runtime.
class InboxFailure {
public:
    enum class Kind { failed, missingRuntime };

    static InboxFailure failed(QString message) { return InboxFailure(Kind::failed, std::move(message)); }
    static InboxFailure missingRuntime() { return InboxFailure(Kind::missingRuntime, {}); }
    // A script of the bundle's resources that is not there, with where it
    // was looked for.
    static InboxFailure missingScript(const QString& name, const QString& resources);

    Kind kind() const { return m_kind; }
    QString description() const;

    friend bool operator==(const InboxFailure&, const InboxFailure&) = default;

private:
    InboxFailure(Kind kind, QString message) : m_kind(kind), m_message(std::move(message)) {}
    Kind m_kind;
    QString m_message;
};

// One staged request as the script reports it.
struct InboxRecord {
    QString id;
    QString client;
    QString status;
    QString expires;                 // as the script writes it; empty when it sends none
    std::optional<QString> response; // the client's reply, once there is one

    friend bool operator==(const InboxRecord&, const InboxRecord&) = default;
};

// The settings snippet with which a client connects to the inbox.
struct InboxSettings {
    QString format;
    QString text;
    QString setup;
    QString source;
};

class InboxBrindel {
public:
    static constexpr std::chrono::milliseconds answerLimit{10000};
    static constexpr std::chrono::milliseconds probeLimit{5000};

    // The palette's rule for reviewed text: none when text may be shared,
    // else the message that says why not.
    using PacketRule = std::function<std::optional<QString>(const QString&)>;

    // resourceDirectory: the folder holding vantle_inbox.py (empty: none).
    // runtimes: the Python candidates, first answering one wins (empty: the
    // bundle's own runtime, then the default list). packetRule: checked before
    // any text is staged (absent: nothing can be staged). Creating the client
    // runs nothing.
    explicit InboxBrindel(QString resourceDirectory = {}, QStringList runtimes = {}, PacketRule packetRule = {});

    static const QStringList& clients();
    static const QStringList& labels();
    static QStringList defaultRuntimes();
    // The one rule for a script whose runtime is the bundle's own Python:
    // where the bundle carries none (a Linux install), the system's python3
    // takes its place, in this order.
    static QStringList systemRuntimes();
    static QString readyText();

    // The readiness text, or the description of what is missing.
    QString status();
    // The staged requests, in the script's order.
    std::expected<QList<InboxRecord>, InboxFailure> list();
    // Stages packet for client, answerable once when reply is set, replacing
    // the request replace when given. The packet is checked first.
    std::expected<InboxRecord, InboxFailure> stage(const QString& client, const QString& packet, qint64 seconds,
                                                   bool reply, const std::optional<QString>& replace = std::nullopt);
    std::expected<void, InboxFailure> revoke(const QString& id);
    std::expected<InboxSettings, InboxFailure> config(const QString& client);

    // An identifier that came from the script and is passed back as an
    // argument: letters, digits, "_" and "-" only, never a leading "-".
    static bool isSafeIdentifier(const QString& id);

    // The time one run may take (tests shorten it).
    void setAnswerLimit(std::chrono::milliseconds limit) { m_limit = limit; }

    // Decodes one request object (JSON). Exposed for the page that stages.
    static std::expected<InboxRecord, InboxFailure> record(const QVariantMap& object);

private:
    std::expected<QString, InboxFailure> runtime();
    std::expected<QString, InboxFailure> script() const;
    // The runtime, then the script's path; the first failure met.
    std::expected<std::pair<QString, QString>, InboxFailure> locate();
    std::expected<QVariantMap, InboxFailure> run(const QStringList& arguments,
                                                 const std::optional<QByteArray>& input = std::nullopt);

    QString m_resources;
    QStringList m_candidates;
    PacketRule m_packetRule;
    QMutex m_mutex;                 // guards m_python: the worker pool also asks
    std::optional<QString> m_python;
    std::chrono::milliseconds m_limit = answerLimit;
};

} // namespace vantle::palette
