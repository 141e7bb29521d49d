// The line rules of an approval request's full text. Compared with the rules
// read afresh from their description: one line per line feed; a line of only
// spaces and tabs is blank; "<digits>. <text>" and "- <text>" are list items
// whose text follows the marker; everything else is a paragraph, trimmed of
// spaces and tabs at both ends.

#include "FuzzCheck.h"

#include "VantleFalve/decisions/DecisionCardRules.h"


using namespace vantle;

namespace {

bool blankChar(char32_t c) { return c == U'\t' || QChar::category(c) == QChar::Separator_Space; }

// White space as the pattern's \s reads it with Unicode properties.
bool spaceChar(char32_t c) { return QChar::isSpace(c) || c == U'\x180E'; }

// "<decimal digits>.<white space>+" at the start: the marker's length in
// UTF-16 code units, or 0.
qsizetype numberMarker(const QString& line)
{
    const QList<uint> ucs = line.toUcs4();
    auto units = [](char32_t c) { return QChar::requiresSurrogates(c) ? 2 : 1; };
    qsizetype i = 0, length = 0;
    while (i < ucs.size() && QChar::category(char32_t(ucs[i])) == QChar::Number_DecimalDigit)
        length += units(ucs[i++]);
    if (i == 0 || i == ucs.size() || ucs[i] != '.')
        return 0;
    ++i, ++length;
    const qsizetype beforeSpace = length;
    while (i < ucs.size() && spaceChar(ucs[i]))
        length += units(ucs[i++]);
    return length == beforeSpace ? 0 : length;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    const QList<DecisionBody::DetailLine> lines = DecisionBody::parse(text);
    if (text.isEmpty()) {
        FUZZ_CHECK(lines.isEmpty(), QString());
        return 0;
    }
    const QStringList pieces = text.split(QLatin1Char('\n'));
    FUZZ_CHECK(lines.size() == pieces.size(), text);
    using Kind = DecisionBody::DetailLine::Kind;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const QList<uint> ucs = pieces[i].toUcs4();
        qsizetype first = 0, last = ucs.size();
        while (first < last && blankChar(ucs[first]))
            ++first;
        while (last > first && blankChar(ucs[last - 1]))
            --last;
        const QString trimmed = QString::fromUcs4(reinterpret_cast<const char32_t*>(ucs.constData()) + first, last - first);
        const auto& line = lines[i];
        if (trimmed.isEmpty()) {
            FUZZ_CHECK(line.kind == Kind::Blank && line.text.isEmpty(), pieces[i]);
        } else if (const qsizetype marker = numberMarker(trimmed)) {
            FUZZ_CHECK(line.kind == Kind::ListItem && line.text == trimmed.mid(marker), pieces[i] + QLatin1String(" -> ") + line.text);
        } else if (trimmed.startsWith(QLatin1String("- "))) {
            FUZZ_CHECK(line.kind == Kind::ListItem && line.text == trimmed.mid(2), pieces[i]);
        } else {
            FUZZ_CHECK(line.kind == Kind::Paragraph && line.text == trimmed, pieces[i] + QLatin1String(" -> ") + line.text);
        }
    }
    return 0;
}
