// The status a gated driver's lifecycle script prints as JSON on its standard
// output, read as the gate sees it. The input is the output of a run that
// exited 0, of one that exited 1 and of one whose output passed the cap. The
// answer is always one of the status words the object carries ("error"
// for anything else), agrees with the rules read plainly from the JSON
// object, and the status written back as a script would print it reads the
// same again.

#include "FuzzCheck.h"

#include "VantleFalve/update/GatedUserDriver.h"

#include <QJsonObject>

using namespace vantle;
using Driver = vantle::GatedUserDriver;

namespace {

ProcessResult run(const QByteArray& output, int exitCode, bool truncated = false)
{
    ProcessResult result;
    result.outcome = ProcessResult::Outcome::Exited;
    result.exitCode = exitCode;
    result.standardOutput = output;
    result.outputTruncated = truncated;
    return result;
}

// The rules as a reader of the script's contract states them.
QString expected(const QByteArray& output, bool exitedZero)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(output, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return Driver::statusError;
    const QJsonValue status = doc.object().value(QLatin1String("status"));
    if (status.type() != QJsonValue::String)
        return Driver::statusError;
    const QJsonValue detail = doc.object().value(QLatin1String("detail"));
    if (status.toString() == QLatin1String("busy") && detail.type() == QJsonValue::String
        && detail.toString().contains(QLatin1String("older VANTLE MCP connection")))
        return Driver::statusBusyReconnect;
    if (status.toString() == QLatin1String("busy"))
        return Driver::statusBusy;
    return exitedZero ? status.toString() : Driver::statusError;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray output = fuzz::bytes(data, size);
    const QString ok = Driver::lifecycleStatus(run(output, 0));
    const QString failed = Driver::lifecycleStatus(run(output, 1));
    FUZZ_CHECK(ok == expected(output, true), fuzz::show(output) + QLatin1String(" -> ") + ok);
    FUZZ_CHECK(failed == expected(output, false), fuzz::show(output) + QLatin1String(" -> ") + failed);
    FUZZ_CHECK(failed == Driver::statusError || failed == Driver::statusBusy || failed == Driver::statusBusyReconnect,
               failed);
    FUZZ_CHECK(Driver::lifecycleStatus(run(output, 0, true)) == Driver::statusError, fuzz::show(output));

    // Written back as the script would print it, the status reads the same.
    QJsonObject again{{QStringLiteral("status"), ok}};
    if (ok == Driver::statusBusyReconnect)
        again = {{QStringLiteral("status"), QStringLiteral("busy")},
                 {QStringLiteral("detail"), QStringLiteral("an older VANTLE MCP connection is open")}};
    const QByteArray printed = QJsonDocument(again).toJson(QJsonDocument::Compact);
    FUZZ_CHECK(Driver::lifecycleStatus(run(printed, 0)) == ok, QString::fromUtf8(printed));
    return 0;
}
