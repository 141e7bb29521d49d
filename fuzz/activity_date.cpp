// The server's time stamps. ActivityDate::parse must accept exactly what an
// independent reading of the grammar accepts
//   YYYY-MM-DDTHH:MM:SS[.digits](Z|+HH:MM|-HH:MM)
// (ASCII digits, a real calendar day in years 0001-9999, hours 00-23,
// minutes and seconds 00-59, zone hours 00-23), give the instant that
// calendar arithmetic gives (fraction cut to milliseconds), and agree with
// Qt's own ISO 8601 reading of the same text wherever Qt reads it.

#include "FuzzCheck.h"

#include "VantleFalve/client/ActivityDate.h"

#include <QDateTime>

using namespace vantle;

namespace {

struct Stamp {
    int year, month, day, hour, minute, second, millisecond, offsetSeconds;
    qsizetype fractionDigits; // -1: no fraction
};

bool digitsAt(const QString& s, qsizetype pos, int count, int& out)
{
    if (pos + count > s.size())
        return false;
    out = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = s[pos + i].unicode();
        if (c < '0' || c > '9')
            return false;
        out = out * 10 + (c - '0');
    }
    return true;
}

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

std::optional<Stamp> grammar(const QString& s)
{
    Stamp t{};
    auto sep = [&](qsizetype pos, char c) { return pos < s.size() && s[pos] == QLatin1Char(c); };
    if (!digitsAt(s, 0, 4, t.year) || !sep(4, '-') || !digitsAt(s, 5, 2, t.month) || !sep(7, '-')
        || !digitsAt(s, 8, 2, t.day) || !sep(10, 'T') || !digitsAt(s, 11, 2, t.hour) || !sep(13, ':')
        || !digitsAt(s, 14, 2, t.minute) || !sep(16, ':') || !digitsAt(s, 17, 2, t.second))
        return std::nullopt;
    qsizetype pos = 19;
    t.fractionDigits = -1;
    if (sep(pos, '.')) {
        const qsizetype start = ++pos;
        while (pos < s.size() && s[pos] >= QLatin1Char('0') && s[pos] <= QLatin1Char('9'))
            ++pos;
        t.fractionDigits = pos - start;
        if (t.fractionDigits == 0)
            return std::nullopt;
        const QString ms = (s.mid(start, qMin<qsizetype>(3, t.fractionDigits)) + QStringLiteral("00")).left(3);
        t.millisecond = ms.toInt();
    }
    if (sep(pos, 'Z')) {
        ++pos;
    } else if (sep(pos, '+') || sep(pos, '-')) {
        int zh, zm;
        if (!digitsAt(s, pos + 1, 2, zh) || !sep(pos + 3, ':') || !digitsAt(s, pos + 4, 2, zm) || zh > 23 || zm > 59)
            return std::nullopt;
        t.offsetSeconds = (sep(pos, '-') ? -1 : 1) * (zh * 3600 + zm * 60);
        pos += 6;
    } else {
        return std::nullopt;
    }
    if (pos != s.size())
        return std::nullopt;
    if (t.year < 1 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > daysInMonth(t.year, t.month)
        || t.hour > 23 || t.minute > 59 || t.second > 59)
        return std::nullopt;
    return t;
}

// Days since 1970-01-01 of a proleptic Gregorian date (civil-from-days inverse).
qint64 daysFromCivil(qint64 y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + qint64(doe) - 719468;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    // Both readings of the bytes: UTF-8 as the server sends it, and raw UTF-16
    // so that lone surrogates and non-Latin digits reach the parser too.
    const QString texts[] = {QString::fromUtf8(input),
                             QString(reinterpret_cast<const QChar*>(input.constData()), input.size() / 2)};
    for (const QString& text : texts) {
        const std::optional<QDateTime> parsed = ActivityDate::parse(text);
        const std::optional<Stamp> expected = grammar(text);
        FUZZ_CHECK(parsed.has_value() == expected.has_value(), text);
        if (!parsed)
            continue;
        FUZZ_CHECK(parsed->isValid() && parsed->timeSpec() == Qt::UTC, text);
        const qint64 epochMs = (daysFromCivil(expected->year, expected->month, expected->day) * 86400
                                + expected->hour * 3600 + expected->minute * 60 + expected->second
                                - expected->offsetSeconds)
                * 1000
            + expected->millisecond;
        FUZZ_CHECK(parsed->toMSecsSinceEpoch() == epochMs,
                   text + QLatin1String(" -> ") + parsed->toString(Qt::ISODateWithMs));

        // Qt's ISO reading, given the fraction at millisecond precision.
        QString normalized = text;
        if (expected->fractionDigits >= 0) {
            const qsizetype dot = 19;
            normalized = text.left(dot + 1) + QStringLiteral("%1").arg(expected->millisecond, 3, 10, QLatin1Char('0'))
                + text.mid(dot + 1 + expected->fractionDigits);
        }
        const QDateTime qt = QDateTime::fromString(normalized, Qt::ISODateWithMs);
        FUZZ_CHECK(qt.isValid() || expected->offsetSeconds != 0, normalized);
        if (qt.isValid())
            FUZZ_CHECK(qt.toMSecsSinceEpoch() == epochMs, normalized + QLatin1String(" Qt: ") + qt.toString(Qt::ISODateWithMs));
    }
    return 0;
}
