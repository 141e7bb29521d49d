// VANTLE Falve's command line, as any launcher may pass it: the input is the
// argument list, separated by NUL bytes, the program first. The parse is
// compared with a reading written apart from it: the first render switch of
// the fixed order that has a value wins and takes its options; without one,
// exactly the arguments that start with a URL scheme are the URLs. What the
// command line asks for agrees with it.

#include "FuzzCheck.h"

#include "VantleFalve/shell/LaunchArguments.h"

using namespace vantle;

namespace {

std::optional<QString> after(const QStringList& args, const char* name)
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String(name))
            return i + 1 < args.size() ? std::optional<QString>(args[i + 1]) : std::nullopt;
    }
    return std::nullopt;
}

bool hasScheme(const QString& arg)
{
    if (arg.isEmpty())
        return false;
    auto alpha = [](QChar c) { return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')); };
    if (!alpha(arg[0]))
        return false;
    for (qsizetype i = 1; i < arg.size(); ++i) {
        const QChar c = arg[i];
        if (c == QLatin1Char(':'))
            return true;
        if (!alpha(c) && !(c >= QLatin1Char('0') && c <= QLatin1Char('9')) && c != QLatin1Char('+')
            && c != QLatin1Char('.') && c != QLatin1Char('-'))
            return false;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QStringList args;
    for (const QByteArray& piece : fuzz::bytes(data, size).split('\0'))
        args << QString::fromUtf8(piece);

    const LaunchArguments parsed = parseLaunchArguments(args);

    using Kind = RenderRequest::Kind;
    const std::pair<const char*, Kind> switches[] = {
        {"--render-preview", Kind::Picker},
        {"--render-decision-preview", Kind::Decision},
        {"--render-activity-preview", Kind::Activity},
        {"--render-connections-preview", Kind::Connections},
    };
    std::optional<RenderRequest> expected;
    for (const auto& [name, kind] : switches) {
        if (const auto path = after(args, name)) {
            RenderRequest r;
            r.kind = kind;
            r.outputPath = *path;
            if (kind != Kind::Connections)
                r.appearance = after(args, "--appearance");
            if (kind == Kind::Activity)
                r.fixture = after(args, "--fixture");
            if (kind == Kind::Connections)
                r.fixture = after(args, "--fixture").value_or(QStringLiteral("unavailable"));
            expected = r;
            break;
        }
    }
    FUZZ_CHECK(parsed.render == expected, args.join(QLatin1Char('|')));
    QStringList urls;
    if (!expected) {
        for (qsizetype i = 1; i < args.size(); ++i)
            if (hasScheme(args[i]))
                urls << args[i];
    }
    FUZZ_CHECK(parsed.urls == urls, args.join(QLatin1Char('|')));

    // A render switch without its path is the last argument.
    const CommandLineAction action = commandLineAction(args);
    if (action.kind == CommandLineAction::Kind::MissingValue)
        FUZZ_CHECK(args.size() > 1 && args.last() == action.argument && action.argument.startsWith("--render-"),
                   args.join(QLatin1Char('|')));
    return 0;
}
