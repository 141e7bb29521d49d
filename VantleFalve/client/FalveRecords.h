#pragma once
// Records of the project picker and of the model connections, as the local
// server sends them. Plain values; members are the JSON keys themselves.

#include <QJsonValue>
#include <QList>
#include <QString>

#include <expected>
#include <optional>

namespace vantle {

// One project the server knows; identity: `id`.
struct FalveProject {
    QString id;
    QString name;
    QString path;
    std::optional<qint64> version;
    std::optional<QString> saved_at; // ISO 8601 text

    // `path` with the current user's home directory shown as "~".
    QString shortPath() const;
    // Same, against a given home directory (no trailing slash needed).
    static QString shortPath(const QString& path, const QString& home);

    static std::expected<FalveProject, QString> decode(const QJsonValue& value);
    // Body of GET /api/projects: {"projects": [...]}, answered as the array.
    static std::expected<QList<FalveProject>, QString> decodeProjectList(const QJsonValue& value);

    friend bool operator==(const FalveProject&, const FalveProject&) = default;
};

// One hand-off destination; identity: `key`.
struct FalveDestination {
    QString key;
    QString label;
    QString kind;
    bool available = false;
    std::optional<QString> reason;

    static std::expected<FalveDestination, QString> decode(const QJsonValue& value);

    friend bool operator==(const FalveDestination&, const FalveDestination&) = default;
};

// Body of GET /api/falve-targets.
struct FalveTargetsResponse {
    QList<FalveProject> projects;
    QList<FalveDestination> destinations;

    static std::expected<FalveTargetsResponse, QString> decode(const QJsonValue& value);

    friend bool operator==(const FalveTargetsResponse&, const FalveTargetsResponse&) = default;
};

// Body of POST /api/falve; also the shape an error body is read in.
struct FalveResult {
    std::optional<bool> ok;
    std::optional<QString> mode;
    std::optional<QString> message;
    std::optional<QString> job_id;
    std::optional<QString> error;

    static std::expected<FalveResult, QString> decode(const QJsonValue& value);

    friend bool operator==(const FalveResult&, const FalveResult&) = default;
};

struct ClaudeConnectionStatus {
    QString state;
    QString message;
    std::optional<QString> attempt_id;

    static std::expected<ClaudeConnectionStatus, QString> decode(const QJsonValue& value);

    friend bool operator==(const ClaudeConnectionStatus&, const ClaudeConnectionStatus&) = default;
};

struct GrokConnectionStatus {
    QString state;
    QString message;
    std::optional<QString> attempt_id;

    static std::expected<GrokConnectionStatus, QString> decode(const QJsonValue& value);

    friend bool operator==(const GrokConnectionStatus&, const GrokConnectionStatus&) = default;
};

struct GeminiConnectionStatus {
    QString state;
    QString message;

    static std::expected<GeminiConnectionStatus, QString> decode(const QJsonValue& value);

    friend bool operator==(const GeminiConnectionStatus&, const GeminiConnectionStatus&) = default;
};

} // namespace vantle
