/*
 * Turns JSON values into the plain records of projects, destinations, hand-off results and
 * connection states, and shortens project paths for display. The decoders put a JsonFields reader
 * over the value, copy the members into a record and end with finish(). The single reads hand back
 * plain values, so a failure reaches the caller only through finish(), as its error text.
 */
#include "VantleFalve/client/FalveRecords.h"

#include "VantleFalve/client/JsonDecode.h"

#include <QDir>

namespace vantle {

// Works on the text alone, so links and ".." are not resolved. With home "/home/ann/", the path
// "/home/ann/work" becomes "~/work".
QString FalveProject::shortPath(const QString& path, const QString& home)
{
    QString base = home;
    // Trailing slashes go so that the base's length marks where the rest of the path begins; the
    // size check keeps a lone "/" from becoming empty.
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (base.isEmpty())
        return path;
    // With "/" as home, the component check below would look for a second slash and leave "/etc"
    // unchanged; here it becomes "~/etc".
    if (base == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/')) ? QStringLiteral("~") + path : path;
    // Only a whole leading path component counts: /home/anna is not under /home/ann.
    if (path == base)
        return QStringLiteral("~");
    // The index is in range: path starts with base but does not equal it, so at least one more
    // character follows.
    if (path.startsWith(base) && path.at(base.size()) == QLatin1Char('/'))
        return QStringLiteral("~") + path.mid(base.size());
    return path;
}

QString FalveProject::shortPath() const
{
    return shortPath(path, QDir::homePath());
}

std::expected<FalveProject, QString> FalveProject::decode(const QJsonValue& value)
{
    JsonFields f(value);
    FalveProject p;
    p.id = f.string("id");
    p.name = f.string("name");
    p.path = f.string("path");
    p.version = f.optionalInteger("version");
    p.saved_at = f.optionalString("saved_at");
    return f.finish(std::move(p));
}

std::expected<QList<FalveProject>, QString> FalveProject::decodeProjectList(const QJsonValue& value)
{
    JsonFields f(value);
    QList<FalveProject> projects = f.records<FalveProject>("projects");
    return f.finish(std::move(projects));
}

std::expected<FalveDestination, QString> FalveDestination::decode(const QJsonValue& value)
{
    JsonFields f(value);
    FalveDestination d;
    d.key = f.string("key");
    d.label = f.string("label");
    d.kind = f.string("kind");
    d.available = f.boolean("available");
    d.reason = f.optionalString("reason");
    return f.finish(std::move(d));
}

std::expected<FalveTargetsResponse, QString> FalveTargetsResponse::decode(const QJsonValue& value)
{
    JsonFields f(value);
    FalveTargetsResponse r;
    r.projects = f.records<FalveProject>("projects");
    r.destinations = f.records<FalveDestination>("destinations");
    return f.finish(std::move(r));
}

std::expected<FalveResult, QString> FalveResult::decode(const QJsonValue& value)
{
    JsonFields f(value);
    FalveResult r;
    r.ok = f.optionalBoolean("ok");
    r.mode = f.optionalString("mode");
    r.message = f.optionalString("message");
    r.job_id = f.optionalString("job_id");
    r.error = f.optionalString("error");
    return f.finish(std::move(r));
}

namespace {
// Status must have state, message and attempt_id members; GeminiConnectionStatus has no attempt_id
// and so reads its fields itself.
template <class Status> std::expected<Status, QString> decodeWithAttempt(const QJsonValue& value)
{
    JsonFields f(value);
    Status s;
    s.state = f.string("state");
    s.message = f.string("message");
    s.attempt_id = f.optionalString("attempt_id");
    return f.finish(std::move(s));
}
} // namespace

std::expected<ClaudeConnectionStatus, QString> ClaudeConnectionStatus::decode(const QJsonValue& value)
{
    return decodeWithAttempt<ClaudeConnectionStatus>(value);
}

std::expected<GrokConnectionStatus, QString> GrokConnectionStatus::decode(const QJsonValue& value)
{
    return decodeWithAttempt<GrokConnectionStatus>(value);
}

std::expected<GeminiConnectionStatus, QString> GeminiConnectionStatus::decode(const QJsonValue& value)
{
    JsonFields f(value);
    GeminiConnectionStatus s;
    s.state = f.string("state");
    s.message = f.string("message");
    return f.finish(std::move(s));
}

} // namespace vantle
