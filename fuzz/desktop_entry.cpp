// Desktop entry files of installed applications and their Exec lines. A
// parsed entry written out again in canonical form (escapes for what would be
// trimmed or split, lists with escaped separators) parses to the same entry;
// the words of an Exec line, quoted again, split to the same words; the
// command lines built from an entry start with a program and carry each URL.

#include "FuzzCheck.h"

#include "platform/DesktopEntries.h"

using namespace vantle;
namespace Format = vantle::DesktopEntryFormat;

namespace {

QString escapedValue(const QString& value)
{
    QString out;
    for (QChar c : value) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case ' ': out += QLatin1String("\\s"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\r': out += QLatin1String("\\r"); break;
        default: out += c;
        }
    }
    return out;
}

QString escapedList(const QStringList& items)
{
    QString out;
    for (const QString& item : items)
        out += escapedValue(item).replace(QLatin1Char(';'), QLatin1String("\\;")) + QLatin1Char(';');
    return out;
}

QString quotedWord(const QString& word)
{
    QString out = QStringLiteral("\"");
    for (QChar c : word) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out + QLatin1Char('"');
}

QString describe(const DesktopEntry& e)
{
    return QStringLiteral("name=%1 exec=%2 only=%3 mime=%4")
        .arg(e.app.name, e.exec, e.onlyShowIn.join(QLatin1Char('|')), e.mimeTypes.join(QLatin1Char('|')));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    const QString locale = QStringLiteral("de_DE@euro");
    const auto entry = Format::parse(input, locale);

    // Exec words: whatever the text, quoting the words again gives them back.
    const QString execText = entry ? entry->exec : QString::fromUtf8(input);
    const auto words = Format::splitExec(execText);
    if (words) {
        QStringList quoted;
        for (const QString& w : *words)
            quoted << quotedWord(w);
        FUZZ_CHECK(Format::splitExec(quoted.join(QLatin1Char(' '))) == *words, execText);
    }
    if (!entry)
        return 0;
    if (words && !words->isEmpty())
        FUZZ_CHECK(entry->app.program == words->first(), entry->exec);

    // Type is read as written (no escapes), like the Boolean keys. Built by
    // concatenation: a value may hold "%1" itself.
    auto flag = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
    const QString canonical = QStringLiteral("[Desktop Entry]\nType=") + entry->type
        + QStringLiteral("\nName=") + escapedValue(entry->app.name)
        + QStringLiteral("\nGenericName=") + escapedValue(entry->app.genericName)
        + QStringLiteral("\nIcon=") + escapedValue(entry->app.icon)
        + QStringLiteral("\nStartupWMClass=") + escapedValue(entry->app.startupWMClass)
        + QStringLiteral("\nExec=") + escapedValue(entry->exec)
        + QStringLiteral("\nTryExec=") + escapedValue(entry->tryExec)
        + QStringLiteral("\nPath=") + escapedValue(entry->workingDirectory)
        + QStringLiteral("\nNoDisplay=") + flag(entry->app.noDisplay)
        + QStringLiteral("\nHidden=") + flag(entry->hidden)
        + QStringLiteral("\nTerminal=") + flag(entry->terminal)
        + QStringLiteral("\nOnlyShowIn=") + escapedList(entry->onlyShowIn)
        + QStringLiteral("\nNotShowIn=") + escapedList(entry->notShowIn)
        + QStringLiteral("\nMimeType=") + escapedList(entry->mimeTypes) + QLatin1Char('\n');
    const auto again = Format::parse(canonical.toUtf8(), locale);
    FUZZ_CHECK(again.has_value(), describe(*entry));
    FUZZ_CHECK(again->type == entry->type && again->app.name == entry->app.name
                   && again->app.genericName == entry->app.genericName && again->app.icon == entry->app.icon
                   && again->app.startupWMClass == entry->app.startupWMClass && again->exec == entry->exec
                   && again->tryExec == entry->tryExec && again->workingDirectory == entry->workingDirectory
                   && again->app.noDisplay == entry->app.noDisplay && again->hidden == entry->hidden
                   && again->terminal == entry->terminal && again->app.program == entry->app.program,
               describe(*entry) + QLatin1String(" / ") + describe(*again));
    FUZZ_CHECK(again->onlyShowIn == entry->onlyShowIn && again->notShowIn == entry->notShowIn
                   && again->mimeTypes == entry->mimeTypes,
               describe(*entry) + QLatin1String(" / ") + describe(*again));

    const QList<QUrl> urls{QUrl::fromLocalFile(QStringLiteral("/tmp/a b.txt")),
                           QUrl(QStringLiteral("https://example.com/x?y=1"))};
    for (const QList<QUrl>& given : {QList<QUrl>{}, urls}) {
        const auto lines = Format::commandLines(*entry, given);
        if (!lines)
            continue;
        FUZZ_CHECK(!lines->isEmpty(), entry->exec);
        for (const QStringList& line : *lines)
            FUZZ_CHECK(!line.isEmpty() && !line.first().isEmpty(), entry->exec);
    }
    return 0;
}
