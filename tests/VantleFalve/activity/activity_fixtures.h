#pragma once
// Small activity reports for the Activity tests, decoded the way the server's
// answers are.

#include "VantleFalve/client/ActivityModels.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <stdexcept>

namespace activityfixtures {

inline QString stamp(const QDateTime& t) { return t.toUTC().toString(Qt::ISODate); }

// A job with the required members; `extra` adds or replaces members.
inline QJsonObject job(const QString& id, const QString& state, const QString& label, QJsonObject extra = {})
{
    QJsonObject o{{"id", id},
                  {"project_id", "p1"},
                  {"project_name", "Project one"},
                  {"title", "Job " + id},
                  {"state", state},
                  {"state_label", label},
                  {"updated_at", "2026-01-01T11:59:00Z"},
                  {"latest_update", "Update of " + id},
                  {"outputs", QJsonArray()}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

// The report as the server writes it.
inline QJsonObject reportObject(const QDateTime& generated, qint64 running, const QJsonArray& items,
                                bool truncated = false)
{
    return QJsonObject{{"generated_at", stamp(generated)},
                       {"counts", QJsonObject{{"running", running}, {"waiting", 0}, {"review", 0}, {"done", 0},
                                              {"failed", 0}}},
                       {"total", items.size()},
                       {"truncated", truncated},
                       {"items", items}};
}

inline vantle::ActivityResponse report(const QDateTime& generated, qint64 running, const QJsonArray& items,
                                       bool truncated = false)
{
    auto decoded = vantle::ActivityResponse::decode(reportObject(generated, running, items, truncated));
    if (!decoded)
        throw std::runtime_error(decoded.error().toStdString());
    return *decoded;
}

// A job that waits for the user to grant an application access.
inline QJsonObject accessJob(const QString& id, QJsonObject extra = {})
{
    return job(id, "waiting", "Needs app access", std::move(extra));
}
// A job that waits for a decision.
inline QJsonObject decisionJob(const QString& id, const QString& taskId)
{
    return job(id, "waiting", "Waiting for approval", {{"approval_task_id", taskId}});
}

} // namespace activityfixtures
