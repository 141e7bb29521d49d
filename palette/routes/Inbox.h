#pragma once
// The palette's client of its private agent inbox: the script
// "vantle_inbox.py" among the app's resources, run once per operation with a
// Python 3 runtime. Each operation blocks its caller until the script answers
// (at most 10 s); the palette calls them from its worker pool, never from the
// main thread. Staging, revoking and the settings snippet come with the
// agent inbox page.

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <chrono>
#include <expected>
#include <optional>

namespace vantle::palette {

// The palette's user-facing error: a message of its own, or the missing
// Python runtime.
class InboxFailure {
public:
    enum class Kind { failed, missingRuntime };

    static InboxFailure failed(QString message) { return InboxFailure(Kind::failed, std::move(message)); }
    static InboxFailure missingRuntime() { return InboxFailure(Kind::missingRuntime, {}); }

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

class InboxBrindel {
public:
    static constexpr std::chrono::milliseconds answerLimit{10000};

    // resourceDirectory: the folder holding vantle_inbox.py (empty: none).
    // runtimes: the Python candidates, first answering one wins (empty: the
    // default list). Creating the client runs nothing.
    explicit InboxBrindel(QString resourceDirectory = {}, QStringList runtimes = {});

    static const QStringList& clients();
    static const QStringList& labels();
    static QStringList defaultRuntimes();
    static QString readyText();

    // The readiness text, or the description of what is missing.
    QString status();
    // The staged requests, in the script's order.
    std::expected<QList<InboxRecord>, InboxFailure> list();

    // Decodes one request object (JSON). Exposed for the page that stages.
    static std::expected<InboxRecord, InboxFailure> record(const QVariantMap& object);

private:
    std::expected<QString, InboxFailure> runtime();
    std::expected<QString, InboxFailure> script() const;
    std::expected<QVariantMap, InboxFailure> run(const QStringList& arguments);

    QString m_resources;
    QStringList m_candidates;
    QMutex m_mutex;                 // guards m_python: the worker pool also asks
    std::optional<QString> m_python;
};

} // namespace vantle::palette
