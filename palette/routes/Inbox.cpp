#include "palette/routes/Inbox.h"

#include "platform/ChildProcess.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLoggingCategory>
#include <QMutexLocker>

Q_LOGGING_CATEGORY(lcInbox, "vantle.inbox", QtWarningMsg)

namespace vantle::palette {

QString InboxFailure::description() const
{
    if (m_kind == Kind::missingRuntime)
        return QStringLiteral("Python 3 runtime not found. The optional MCP inbox is unavailable; manual copy/open "
                              "still works. The distribution's python3 package may provide python3 when already "
                              "installed.");
    return m_message;
}

InboxBrindel::InboxBrindel(QString resourceDirectory, QStringList runtimes)
    : m_resources(std::move(resourceDirectory)), m_candidates(runtimes.isEmpty() ? defaultRuntimes() : runtimes)
{
}

const QStringList& InboxBrindel::clients()
{
    static const QStringList ids{
        QStringLiteral("hermes"),      QStringLiteral("gemini"), QStringLiteral("kimi-code"),
        QStringLiteral("vscode-copilot"), QStringLiteral("rabbit-os3"), QStringLiteral("antigravity"),
        QStringLiteral("cursor"),      QStringLiteral("zcode"),  QStringLiteral("other"),
    };
    return ids;
}

const QStringList& InboxBrindel::labels()
{
    static const QStringList names{
        QStringLiteral("Hermes Agent"),
        QStringLiteral("Gemini CLI / Google coding tools"),
        QStringLiteral("Kimi Code"),
        QStringLiteral("Copilot in VS Code"),
        QStringLiteral("rabbit OS3 on paired computer"),
        QStringLiteral("Antigravity IDE"),
        QStringLiteral("Cursor"),
        QStringLiteral("ZCode"),
        QStringLiteral("Other MCP client"),
    };
    return names;
}

QStringList InboxBrindel::defaultRuntimes()
{
    return {
        QStringLiteral("/opt/Vantle.app/Contents/Resources/python/bin/python3.12"),
        QStringLiteral("/usr/local/bin/python3"),
        QStringLiteral("/usr/bin/python3"),
    };
}

QString InboxBrindel::readyText()
{
    return QStringLiteral("Private current-user inbox ready. No listener, provider credentials or config writes.");
}

std::expected<QString, InboxFailure> InboxBrindel::runtime()
{
    QMutexLocker lock(&m_mutex);
    if (m_python)
        return *m_python;
    for (const QString& candidate : m_candidates) {
        const QFileInfo info(candidate);
        if (!info.isFile() || !info.isExecutable())
            continue;
        ProcessSpec spec;
        spec.program = candidate;
        spec.arguments = {QStringLiteral("--version")};
        spec.deadline = answerLimit;
        spec.outputCap = 4096;
        spec.errorCap = 4096;
        const ProcessResult result = runProcess(spec);
        if (result.outcome == ProcessResult::Outcome::Exited && result.exitCode == 0) {
            m_python = candidate;
            return candidate;
        }
    }
    return std::unexpected(InboxFailure::missingRuntime());
}

std::expected<QString, InboxFailure> InboxBrindel::script() const
{
    if (m_resources.isEmpty())
        return std::unexpected(InboxFailure::failed(QStringLiteral("Packaged vantle_inbox.py is missing.")));
    const QString path = m_resources + QStringLiteral("/vantle_inbox.py");
    if (!QFileInfo::exists(path))
        return std::unexpected(InboxFailure::failed(QStringLiteral("Packaged vantle_inbox.py is missing.")));
    return path;
}

QString InboxBrindel::status()
{
    const auto python = runtime();
    if (!python)
        return python.error().description();
    const auto path = script();
    if (!path)
        return path.error().description();
    return readyText();
}

std::expected<QVariantMap, InboxFailure> InboxBrindel::run(const QStringList& arguments)
{
    const auto python = runtime();
    if (!python)
        return std::unexpected(python.error());
    const auto path = script();
    if (!path)
        return std::unexpected(path.error());

    ProcessSpec spec;
    spec.program = *python;
    spec.arguments = QStringList{*path} + arguments;
    spec.deadline = answerLimit;
    const ProcessResult result = runProcess(spec);
    if (result.outcome == ProcessResult::Outcome::FailedToStart) {
        qCWarning(lcInbox) << "inbox script could not start:" << result.errorText;
        return std::unexpected(InboxFailure::failed(result.errorText));
    }
    if (result.outcome == ProcessResult::Outcome::TimedOut) {
        qCWarning(lcInbox) << "inbox script did not answer in time";
        return std::unexpected(
            InboxFailure::failed(QStringLiteral("Local inbox did not answer within 10 seconds.")));
    }

    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(result.standardOutput, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return std::unexpected(InboxFailure::failed(parseError.errorString()));
    if (!document.isObject()) {
        return std::unexpected(InboxFailure::failed(QStringLiteral("Local inbox returned invalid JSON. ")
                                                    + QString::fromUtf8(result.standardError)));
    }
    const QJsonObject object = document.object();
    if (result.outcome == ProcessResult::Outcome::Exited && result.exitCode == 0)
        return object.toVariantMap();
    const QJsonValue error = object.value(QStringLiteral("error"));
    if (error.isString())
        return std::unexpected(InboxFailure::failed(error.toString()));
    return std::unexpected(InboxFailure::failed(QString::fromUtf8(result.standardOutput)));
}

std::expected<InboxRecord, InboxFailure> InboxBrindel::record(const QVariantMap& object)
{
    const auto text = [&](const char* key) -> std::optional<QString> {
        const QVariant value = object.value(QString::fromLatin1(key));
        if (value.typeId() != QMetaType::QString)
            return std::nullopt;
        return value.toString();
    };
    const auto id = text("id");
    const auto client = text("client");
    const auto status = text("status");
    if (!id || !client || !status)
        return std::unexpected(InboxFailure::failed(QStringLiteral("Inbox returned no request identity.")));
    InboxRecord record{*id, *client, *status, text("expires_at_iso").value_or(QString()), std::nullopt};
    const QVariant response = object.value(QStringLiteral("response"));
    if (response.typeId() == QMetaType::QVariantMap) {
        const QVariant reply = response.toMap().value(QStringLiteral("text"));
        if (reply.typeId() == QMetaType::QString)
            record.response = reply.toString();
    }
    return record;
}

std::expected<QList<InboxRecord>, InboxFailure> InboxBrindel::list()
{
    const auto object = run({QStringLiteral("list")});
    if (!object)
        return std::unexpected(object.error());
    QList<InboxRecord> records;
    const QVariant requests = object->value(QStringLiteral("requests"));
    if (requests.typeId() != QMetaType::QVariantList)
        return records;
    for (const QVariant& element : requests.toList()) {
        // An element that is not an object fails like one without identity.
        const auto decoded = record(element.toMap());
        if (!decoded)
            return std::unexpected(decoded.error());
        records << *decoded;
    }
    return records;
}

} // namespace vantle::palette
