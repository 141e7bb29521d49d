/*
 * Prepares two kinds of child process and turns the way each ended into a value or an
 * InboxFailure. For context packets, command builds the ProcessSpec and finish reads the
 * ProcessResult; assemble joins the two around runProcess, and ContextResult::decode checks the
 * JSON. For reference files the pair is referenceCommand and referenceFinish, which leave the
 * running to their caller, and readerAnswer writes the JSON that referenceFinish reads. When a
 * child ends badly, the outcome and exit code go to the log while the user gets a short text.
 * Apart from the fixed extension lists, nothing is kept between calls.
 */
#include "palette/routes/ProjectContext.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLoggingCategory>
#include <QProcessEnvironment>
#include <QTextBoundaryFinder>

#include <cmath>

Q_LOGGING_CATEGORY(lcContext, "vantle.context", QtWarningMsg)

namespace vantle::palette {

namespace {

// Tells a missing key from one of the wrong type. A JSON null is present but no string, so it is
// reported as "not text"; an empty string is accepted.
std::expected<QString, QString> requiredText(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined())
        return std::unexpected(QStringLiteral("The key \"%1\" is missing.").arg(QLatin1String(key)));
    if (!value.isString())
        return std::unexpected(QStringLiteral("The key \"%1\" is not text.").arg(QLatin1String(key)));
    return value.toString();
}

// Nothing is converted: 0, 1 or "true" in place of a boolean is an error.
std::expected<bool, QString> requiredBool(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined())
        return std::unexpected(QStringLiteral("The key \"%1\" is missing.").arg(QLatin1String(key)));
    if (!value.isBool())
        return std::unexpected(QStringLiteral("The key \"%1\" is not a boolean.").arg(QLatin1String(key)));
    return value.toBool();
}

std::expected<qint64, QString> requiredInteger(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined())
        return std::unexpected(QStringLiteral("The key \"%1\" is missing.").arg(QLatin1String(key)));
    const double number = value.toDouble();
    // Integral values only, within the range a double holds exactly.
    if (!value.isDouble() || number != std::trunc(number) || std::abs(number) > 9007199254740992.0)
        return std::unexpected(QStringLiteral("The key \"%1\" is not an integer.").arg(QLatin1String(key)));
    // The range test above keeps the number well inside qint64, so the cast changes nothing.
    return qint64(number);
}

} // namespace

namespace ProjectContext {

// finish uses this one text both for an abnormal end and for output over the cap; the log tells
// the two apart.
QString assemblyFailedText()
{
    return QStringLiteral("Could not assemble the context. Try the active selection.");
}

// The 25 MB is written out here and has to be kept in step with referenceLimit, 25,000,000 bytes.
QString fileRefusedText()
{
    return QStringLiteral("Choose a local file under 25 MB.");
}

// Entries are lower case and have no dot, so a file's suffix must be brought to that form before
// an exact comparison.
const QStringList& textExtensions()
{
    static const QStringList list{
        QStringLiteral("txt"),  QStringLiteral("md"),   QStringLiteral("markdown"), QStringLiteral("csv"),
        QStringLiteral("json"), QStringLiteral("swift"), QStringLiteral("py"),      QStringLiteral("ts"),
        QStringLiteral("tsx"),  QStringLiteral("js"),   QStringLiteral("jsx"),      QStringLiteral("html"),
        QStringLiteral("css"),  QStringLiteral("yaml"), QStringLiteral("yml"),
    };
    return list;
}

const QStringList& imageExtensions()
{
    static const QStringList list{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                  QStringLiteral("webp")};
    return list;
}

// Cuts only between grapheme clusters, so a letter is not parted from its combining accent, nor an
// emoji sequence split.
QString firstCharacters(const QString& text, int count)
{
    if (text.size() <= count)
        return text; // never more clusters than code units
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int clusters = 0;
    // Each call moves past one cluster, and -1 means the end was passed. For "e", a combining
    // accent, "x" and "y" with count 2, the boundaries are 2 and 3, so the first three code units
    // are returned.
    while (finder.toNextBoundary() >= 0) {
        if (++clusters == count)
            return text.left(finder.position());
    }
    // Reached when the text has more code units than count but fewer clusters; it is then short
    // enough as a whole.
    return text;
}

// Starts nothing. The resource directory, the source, the interpreter and the script are checked
// in that order, and the first one that fails decides the failure returned.
std::expected<ProcessSpec, InboxFailure> command(const QVariantMap& source, const Runtime& runtime)
{
    if (runtime.resourceDirectory.isEmpty())
        return std::unexpected(InboxFailure::missingRuntime());
    const QJsonDocument json = QJsonDocument::fromVariant(source);
    if (!json.isObject())
        return std::unexpected(InboxFailure::failed(QStringLiteral("The context source cannot be written as JSON.")));

    // The resources' own runtime, else the system's Python 3.
    QStringList candidates{runtime.resourceDirectory + QStringLiteral("/python/bin/python3.12")};
    candidates << (runtime.pythons.isEmpty() ? InboxBrindel::systemRuntimes() : runtime.pythons);
    QString python;
    // The first candidate that is an executable file wins. isFile is needed because a directory
    // can carry the executable permission too.
    for (const QString& candidate : std::as_const(candidates)) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable()) {
            python = candidate;
            break;
        }
    }
    if (python.isEmpty())
        return std::unexpected(InboxFailure::missingRuntime());
    // Without the script the runtime would only end with its own complaint.
    const QString script = runtime.resourceDirectory + QStringLiteral("/context_packet.py");
    if (!QFileInfo(script).isFile()) {
        qCWarning(lcContext) << "the context packet script is missing:" << script;
        return std::unexpected(InboxFailure::missingScript(QStringLiteral("context_packet.py"), runtime.resourceDirectory));
    }

    ProcessSpec spec;
    spec.program = python;
    // -I runs Python isolated: it ignores the PYTHON environment variables and the user's site
    // packages, and leaves the script's directory off the import path. -B stops it from writing
    // bytecode files beside the modules it imports.
    spec.arguments = {QStringLiteral("-I"), QStringLiteral("-B"), script};
    // The source goes in through standard input, which keeps it out of the process list and clear
    // of the length limit on arguments.
    spec.standardInput = json.toJson(QJsonDocument::Compact);
    spec.outputCap = outputCap;
    spec.errorCap = 0;
    spec.deadline = runtime.limit;
    spec.killGrace = std::chrono::milliseconds(500);
    // Its own working directory, never the palette's, and nothing of it
    // left running once it has answered.
    spec.privateDirectoryPrefix = QStringLiteral("vantle-context-");
    spec.endGroupAtExit = true;
    return spec;
}

// The order matters: a process that never started has its own error text to pass on, and the
// output is decoded only after a normal exit with code 0.
std::expected<ContextResult, InboxFailure> finish(const ProcessResult& result)
{
    if (result.outcome == ProcessResult::Outcome::FailedToStart)
        return std::unexpected(InboxFailure::failed(result.errorText));
    if (!result.exitedNormally() || result.exitCode != 0) {
        qCWarning(lcContext) << "context packet script ended without a packet, outcome" << int(result.outcome)
                             << "exit code" << result.exitCode;
        return std::unexpected(InboxFailure::failed(assemblyFailedText()));
    }
    // Tested before decoding, because JSON cut at the cap would reach the user as a parser's
    // complaint.
    if (result.outputTruncated) {
        qCWarning(lcContext) << "context packet script wrote more than" << outputCap << "bytes";
        return std::unexpected(InboxFailure::failed(assemblyFailedText()));
    }
    auto decoded = ContextResult::decode(result.standardOutput);
    if (!decoded)
        return std::unexpected(InboxFailure::failed(decoded.error()));
    return *decoded;
}

std::expected<ContextResult, InboxFailure> assemble(const QVariantMap& source, const Runtime& runtime)
{
    const auto spec = command(source, runtime);
    // A failed check returns here, before any process is run.
    if (!spec)
        return std::unexpected(spec.error());
    return finish(runProcess(*spec));
}

QString readerName()
{
    return QStringLiteral("vantle-brindel-reader");
}

QString readerBeside(const QString& dir)
{
    // Adds the slash itself, so dir comes without one at its end. Whether the program exists is
    // not checked here.
    return dir + u'/' + readerName();
}

ProcessSpec referenceCommand(const QString& path, const Reader& reader)
{
    ProcessSpec spec;
    spec.program = reader.program;
    // "--" keeps a path that starts with a dash a path.
    spec.arguments = {QStringLiteral("--"), path};
    // Text recognition in one thread: on a busy machine OpenMP's threads
    // wait for each other far longer than one thread takes.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The environment is a copy, so the palette's own is untouched, and insert replaces an
    // inherited value. Starting from the full copy lets the reader keep the other variables, such
    // as PATH.
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    spec.environment = environment;
    spec.outputCap = readerOutputCap;
    spec.errorCap = 0;
    spec.deadline = reader.limit;
    spec.killGrace = std::chrono::milliseconds(300);
    return spec;
}

// The two ends with a text of their own are handled first, then a usable answer; whatever is left
// is logged and told as a file that could not be read.
std::expected<QString, InboxFailure> referenceFinish(const QString& name, const ProcessResult& result)
{
    using Outcome = ProcessResult::Outcome;
    if (result.outcome == Outcome::TimedOut)
        return std::unexpected(InboxFailure::failed(
            QStringLiteral("Reading %1 took too long. Choose a smaller or simpler file.").arg(name)));
    if (result.outcome == Outcome::FailedToStart) {
        qCWarning(lcContext) << "the reference reader could not start:" << result.errorText;
        return std::unexpected(InboxFailure::failed(QStringLiteral("References cannot be read here: the reader is missing.")));
    }
    // Parsing before the exit is checked does no harm: unusable output gives a null document and
    // an empty object, and the condition below tests both the exit and the document.
    const QJsonDocument document = QJsonDocument::fromJson(result.standardOutput);
    const QJsonObject answer = document.object();
    // The exit code must be 0 for an "error" answer as well; after any other exit the reader's own
    // message is dropped for the general one.
    if (result.exitedNormally() && result.exitCode == 0 && !result.outputTruncated && document.isObject()) {
        // An empty excerpt still counts as success, unlike an empty error. If both keys are
        // present, the excerpt wins.
        if (answer.value(QLatin1String("excerpt")).isString())
            return answer.value(QLatin1String("excerpt")).toString();
        // A blank text would show as an empty message: such an answer is
        // taken for none.
        const QString error = answer.value(QLatin1String("error")).toString();
        if (!error.trimmed().isEmpty())
            return std::unexpected(InboxFailure::failed(error));
    }
    qCWarning(lcContext) << "the reference reader ended without an answer, outcome" << int(result.outcome)
                         << "exit code" << result.exitCode << "signal" << result.signal;
    return std::unexpected(InboxFailure::failed(QStringLiteral("%1 could not be read.").arg(name)));
}

// Writes exactly one of the two keys referenceFinish looks for. Of a failure only the description
// is written, so the other side rebuilds it from that text.
QByteArray readerAnswer(const std::expected<QString, InboxFailure>& read)
{
    QJsonObject answer;
    if (read)
        answer.insert(QStringLiteral("excerpt"), *read);
    else
        answer.insert(QStringLiteral("error"), read.error().description());
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

} // namespace ProjectContext

// Reads all required keys first and then reports one error, in a fixed order: texts, integers,
// booleans. If "packet" is missing and "edges" is text, the message is about "packet". Unknown
// keys are ignored.
std::expected<ContextResult, QString> ContextResult::decode(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // The parser also refuses anything but white space after the object, so a stray line printed
    // behind the packet fails here.
    if (error.error != QJsonParseError::NoError)
        return std::unexpected(QStringLiteral("The context answer is not valid JSON: %1.").arg(error.errorString()));
    if (!document.isObject())
        return std::unexpected(QStringLiteral("The context answer is not one JSON object."));
    const QJsonObject object = document.object();
    ContextResult result;
    auto packet = requiredText(object, "packet");
    auto model = requiredText(object, "model");
    auto reason = requiredText(object, "reason");
    auto edges = requiredInteger(object, "edges");
    auto links = requiredInteger(object, "links");
    auto project = requiredBool(object, "project");
    auto truncated = requiredBool(object, "truncated");
    for (const auto* failed : {&packet, &model, &reason}) {
        if (!*failed)
            return std::unexpected(failed->error());
    }
    for (const auto* failed : {&edges, &links}) {
        if (!*failed)
            return std::unexpected(failed->error());
    }
    for (const auto* failed : {&project, &truncated}) {
        if (!*failed)
            return std::unexpected(failed->error());
    }
    // The one optional key. Missing or null leaves alternatives unset, while an empty array sets
    // an empty list; the two compare as different.
    const QJsonValue alternatives = object.value(QLatin1String("alternatives"));
    if (!alternatives.isUndefined() && !alternatives.isNull()) {
        if (!alternatives.isArray())
            return std::unexpected(QStringLiteral("The key \"alternatives\" is not a list of text."));
        QStringList names;
        for (const QJsonValue& name : alternatives.toArray()) {
            // One entry that is not text refuses the whole answer instead of being skipped.
            if (!name.isString())
                return std::unexpected(QStringLiteral("The key \"alternatives\" is not a list of text."));
            names << name.toString();
        }
        result.alternatives = names;
    }
    // Dereferencing is valid only because the loops above have returned for each value that holds
    // an error.
    result.packet = *packet;
    result.model = *model;
    result.reason = *reason;
    result.edges = *edges;
    result.links = *links;
    result.project = *project;
    result.truncated = *truncated;
    return result;
}

} // namespace vantle::palette
