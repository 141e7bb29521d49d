/*
 * Drives the packaged vantle_inbox.py as a short-lived child process and turns its JSON answers
 * into records, settings or failures. Each command goes through run(), which first calls locate()
 * for a working Python and the script, then waits for the process to end, so callers block
 * meanwhile. Text and identifiers are checked before a process is started for them. The runtime
 * that passes its probe is cached under a mutex and shared by later calls.
 */
#include "palette/routes/Inbox.h"

#include "platform/ChildProcess.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QStringDecoder>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstring>

// Debug and info messages of this category are off unless logging rules enable them.
Q_LOGGING_CATEGORY(lcInbox, "vantle.inbox", QtWarningMsg)

namespace vantle::palette {

namespace {

// Bytes of the script's answer that are read; a longer answer is refused.
constexpr qint64 outputLimit = 4 * 1024 * 1024;

// All or nothing: one invalid byte gives an empty string, so a message shown to the user never
// holds replacement characters.
QString utf8OrEmpty(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

QString notUtf8Text()
{
    return QStringLiteral("Local inbox's answer is not valid UTF-8 text.");
}

QString invalidIdentifier()
{
    return QStringLiteral("Local inbox returned an invalid request identifier.");
}

} // namespace

InboxFailure InboxFailure::missingScript(const QString& name, const QString& resources)
{
    if (resources.isEmpty())
        return failed(QStringLiteral("Packaged %1 is missing: this copy of the program has no resources folder.").arg(name));
    // The two-argument form of arg() fills both places in one pass, so a "%2" inside name is not
    // substituted again.
    return failed(QStringLiteral("Packaged %1 is missing (looked for %2).").arg(name, resources + u'/' + name));
}

// A missing runtime carries fixed advice; the other failures show the message they were made with.
QString InboxFailure::description() const
{
    if (m_kind == Kind::missingRuntime)
        return QStringLiteral("Python 3 runtime not found. The optional MCP inbox is unavailable; manual copy/open "
                              "still works. The distribution's python3 package may provide python3 when already "
                              "installed.");
    return m_message;
}

InboxBrindel::InboxBrindel(QString resourceDirectory, QStringList runtimes, PacketRule packetRule)
    : m_resources(std::move(resourceDirectory)), m_candidates(std::move(runtimes)),
      m_packetRule(std::move(packetRule))
{
    // Runtimes passed in by the caller replace the defaults completely; nothing is appended to
    // them.
    if (m_candidates.isEmpty()) {
        // The bundle's own runtime first, then the main app's and the system's.
        if (!m_resources.isEmpty())
            m_candidates << m_resources + QStringLiteral("/python/bin/python3.12");
        for (const QString& candidate : defaultRuntimes()) {
            // When the resources folder is /opt/Vantle.app/Contents/Resources, its Python is also
            // the first default; skipping the duplicate saves a second probe of the same file.
            if (!m_candidates.contains(candidate))
                m_candidates << candidate;
        }
    }
}

// The identifiers go to the script as they stand. They run parallel to labels(): index 4 is
// "rabbit-os3" here and "rabbit OS3 on paired computer" there, so an entry must be added, moved or
// removed in both lists. stage() also compares against "rabbit-os3" literally.
const QStringList& InboxBrindel::clients()
{
    static const QStringList ids{
        QStringLiteral("hermes"),      QStringLiteral("gemini"), QStringLiteral("kimi-code"),
        QStringLiteral("vscode-copilot"), QStringLiteral("rabbit-os3"), QStringLiteral("antigravity"),
        QStringLiteral("cursor"),      QStringLiteral("zcode"),  QStringLiteral("other"),
    };
    return ids;
}

// Display names, in the same order as clients().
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

QStringList InboxBrindel::systemRuntimes()
{
    return {QStringLiteral("/usr/local/bin/python3"), QStringLiteral("/usr/bin/python3")};
}

// Order is preference: runtime() takes the first candidate that works, not the newest.
QStringList InboxBrindel::defaultRuntimes()
{
    return {
        QStringLiteral("/opt/Vantle.app/Contents/Resources/python/bin/python3.12"),
        QStringLiteral("/home/linuxbrew/.linuxbrew/bin/python3"),
        QStringLiteral("/usr/local/bin/python3"),
        QStringLiteral("/usr/bin/python3"),
    };
}

QString InboxBrindel::readyText()
{
    return QStringLiteral("Private current-user inbox ready. No listener, provider credentials or config writes.");
}

// Tries the candidates in order and keeps the first that answers --version with exit status 0.
// Being executable is not enough, since a broken installation can pass that test. Only success is
// cached: after a failure the next call probes again, so a Python installed meanwhile is found.
std::expected<QString, InboxFailure> InboxBrindel::runtime()
{
    // Held during the probes, so simultaneous callers wait for one search instead of each running
    // their own. A call can thus take up to about probeLimit for each candidate that hangs.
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
        // A candidate that hangs is given up, not waited for forever.
        spec.deadline = probeLimit;
        // No grace period: a candidate past its deadline is killed at once.
        spec.killGrace = std::chrono::milliseconds(0);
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

// Looks the file up on each call, unlike the cached runtime, so a script that disappears is
// noticed before the next run.
std::expected<QString, InboxFailure> InboxBrindel::script() const
{
    if (m_resources.isEmpty())
        return std::unexpected(InboxFailure::failed(QStringLiteral("Packaged vantle_inbox.py is missing.")));
    const QString path = m_resources + QStringLiteral("/vantle_inbox.py");
    if (!QFileInfo(path).isFile())
        return std::unexpected(InboxFailure::failed(QStringLiteral("Packaged vantle_inbox.py is missing.")));
    return path;
}

// Checks only that a runtime and the script are there; the script itself is not run. The first
// call may still block while candidates are probed.
QString InboxBrindel::status()
{
    const auto located = locate();
    return located ? readyText() : located.error().description();
}

// The runtime is looked for first, so when both are missing the user is told about Python.
std::expected<std::pair<QString, QString>, InboxFailure> InboxBrindel::locate()
{
    const auto python = runtime();
    if (!python)
        return std::unexpected(python.error());
    const auto path = script();
    if (!path)
        return std::unexpected(path.error());
    return std::pair{*python, *path};
}

// Runs one script command and returns its JSON object. The checks go from the process to its
// content: start, deadline, size, encoding, JSON syntax, object, exit status. The order matters,
// because output cut short by the deadline or the cap would otherwise be reported as a JSON error
// and hide the real cause.
std::expected<QVariantMap, InboxFailure> InboxBrindel::run(const QStringList& arguments,
                                                          const std::optional<QByteArray>& input)
{
    const auto located = locate();
    if (!located)
        return std::unexpected(located.error());
    const auto& [python, path] = *located;

    // The run's own owner-only directory, removed when this returns. The
    // script works in it; its output is captured, bounded, by the helper.
    const QString name = QStringLiteral("vantle-inbox-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const std::optional<PrivateTempDir> work = PrivateTempDir::createNamed(name);
    if (!work) {
        // Read before the logging below, which could change errno.
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        qCWarning(lcInbox) << "no working directory for the inbox script:" << reason;
        return std::unexpected(InboxFailure::failed(reason));
    }

    ProcessSpec spec;
    spec.program = python;
    // Arguments are passed as a list, without a shell, so spaces and quotes in them need no
    // escaping.
    spec.arguments = QStringList{path} + arguments;
    spec.workingDirectory = work->path();
    spec.standardInput = input;
    spec.outputCap = outputLimit;
    spec.errorCap = 64 * 1024;
    spec.deadline = m_limit;
    // At the deadline the whole group is ended and nothing more is read;
    // what the script left running in its group ends when it exits.
    spec.killGrace = std::chrono::milliseconds(0);
    spec.endGroupAtExit = true;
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
    // Checked before parsing, since a cut answer is incomplete JSON.
    if (result.outputTruncated) {
        qCWarning(lcInbox) << "inbox script wrote more than" << outputLimit << "bytes";
        return std::unexpected(InboxFailure::failed(QStringLiteral("Local inbox returned too much output.")));
    }

    // The JSON reader would call bytes that are not UTF-8 an "illegal value".
    {
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder.decode(result.standardOutput);
        if (decoder.hasError())
            return std::unexpected(InboxFailure::failed(notUtf8Text()));
    }
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(result.standardOutput, &parseError);
    // Empty output ends here too, because Qt does not accept an empty document.
    if (parseError.error != QJsonParseError::NoError)
        return std::unexpected(InboxFailure::failed(parseError.errorString()));
    // Valid JSON of another shape, such as an array, is refused. The script's error stream is
    // added here because it may say what went wrong.
    if (!document.isObject()) {
        return std::unexpected(InboxFailure::failed(QStringLiteral("Local inbox returned invalid JSON. ")
                                                    + utf8OrEmpty(result.standardError)));
    }
    const QJsonObject object = document.object();
    // An object alone is not success. Exit status 1 with {"error": "x"} fails with "x"; without a
    // string under "error" the whole output becomes the message.
    if (result.outcome == ProcessResult::Outcome::Exited && result.exitCode == 0)
        return object.toVariantMap();
    const QJsonValue error = object.value(QStringLiteral("error"));
    if (error.isString())
        return std::unexpected(InboxFailure::failed(error.toString()));
    return std::unexpected(InboxFailure::failed(utf8OrEmpty(result.standardOutput)));
}

// Converts one JSON object into a record. The id, client and status must be strings; the expiry
// and the response may be absent.
std::expected<InboxRecord, InboxFailure> InboxBrindel::record(const QVariantMap& object)
{
    // Tests the type instead of converting: a missing key and a number both give nullopt, so an id
    // of 7 is refused rather than turned into "7".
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
    // The response stays nullopt unless it is an object with a string under "text". An empty
    // string is kept, so an empty reply differs from no reply.
    if (response.typeId() == QMetaType::QVariantMap) {
        const QVariant reply = response.toMap().value(QStringLiteral("text"));
        if (reply.typeId() == QMetaType::QString)
            record.response = reply.toString();
    }
    return record;
}

// One element that cannot be decoded fails the whole list, so callers never get a partial one.
std::expected<QList<InboxRecord>, InboxFailure> InboxBrindel::list()
{
    const auto object = run({QStringLiteral("list")});
    if (!object)
        return std::unexpected(object.error());
    QList<InboxRecord> records;
    const QVariant requests = object->value(QStringLiteral("requests"));
    // A missing "requests" key, or one that is not an array, counts as an empty inbox, not as a
    // failure.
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

// "a-1" passes; "", "-a", "a b" and "é" do not. The ranges are spelled out because QChar's own
// letter test accepts letters beyond ASCII.
bool InboxBrindel::isSafeIdentifier(const QString& id)
{
    // Letters, digits, '_' and '-', never '-' first (it would read as an option).
    const auto word = [](QChar c) {
        return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_';
    };
    // The empty test must come first, since front() needs at least one character.
    return !id.isEmpty() && word(id.front())
           && std::all_of(id.begin(), id.end(), [&](QChar c) { return word(c) || c == u'-'; });
}

// Hands the packet to the script on standard input, which keeps it out of the process's argument
// list, and returns the record the script answers with.
std::expected<InboxRecord, InboxFailure> InboxBrindel::stage(const QString& client, const QString& packet,
                                                             qint64 seconds, bool reply,
                                                             const std::optional<QString>& replace)
{
    // The text is checked before anything runs.
    const std::optional<QString> refused =
        m_packetRule ? m_packetRule(packet) : std::optional<QString>(QStringLiteral("Reviewed text cannot be checked."));
    if (refused)
        return std::unexpected(InboxFailure::failed(*refused));
    // An absent replace means a new request, while an empty string is present and therefore
    // refused.
    if (replace && !isSafeIdentifier(*replace))
        return std::unexpected(InboxFailure::failed(invalidIdentifier()));

    QStringList arguments{QStringLiteral("stage"), QStringLiteral("--client"), client, QStringLiteral("--ttl"),
                          QString::number(seconds)};
    if (client == QLatin1String("rabbit-os3"))
        arguments << QStringLiteral("--discover");
    if (!reply)
        arguments << QStringLiteral("--no-reply");
    if (replace)
        arguments << QStringLiteral("--replace") << *replace;
    const auto object = run(arguments, packet.toUtf8());
    if (!object)
        return std::unexpected(object.error());
    return record(*object);
}

// The identifier is a bare argument here, so one starting with '-' would be taken for an option.
// The answer's content is ignored; success means that run() succeeded.
std::expected<void, InboxFailure> InboxBrindel::revoke(const QString& id)
{
    if (!isSafeIdentifier(id))
        return std::unexpected(InboxFailure::failed(invalidIdentifier()));
    const auto object = run({QStringLiteral("revoke"), id});
    if (!object)
        return std::unexpected(object.error());
    return {};
}

// Asks the script for a client's settings text, passing it the interpreter and script path found
// here. run() locates both again, but the cached runtime makes it the same Python without another
// probe.
std::expected<InboxSettings, InboxFailure> InboxBrindel::config(const QString& client)
{
    const auto located = locate();
    if (!located)
        return std::unexpected(located.error());
    const auto& [python, path] = *located;
    const auto object = run({QStringLiteral("config"), client, QStringLiteral("--python"), python,
                             QStringLiteral("--server"), path});
    if (!object)
        return std::unexpected(object.error());
    const auto text = [&](const QString& key) -> std::optional<QString> {
        const QVariant value = object->value(key);
        if (value.typeId() != QMetaType::QString)
            return std::nullopt;
        return value.toString();
    };
    // Only the settings text is required; the format, setup and source entries have fallbacks when
    // they are missing or not strings.
    const auto snippet = text(QStringLiteral("text"));
    if (!snippet)
        return std::unexpected(InboxFailure::failed(QStringLiteral("No settings text returned.")));
    return InboxSettings{
        text(QStringLiteral("format")).value_or(QStringLiteral("MCP settings")),
        *snippet,
        text(QStringLiteral("setup")).value_or(QStringLiteral("Review the local stdio settings before use.")),
        text(QStringLiteral("source")).value_or(QString()),
    };
}

} // namespace vantle::palette
