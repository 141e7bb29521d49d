/*
 * Reads a time stamp by fixed positions: 19 characters up to the seconds, then an optional
 * fraction, then a required zone. The helpers check bounds themselves, so a text that is too short
 * fails like one with a wrong character. Ranges are checked after the whole text has been read.
 */
#include "VantleFalve/client/ActivityDate.h"

#include <QDate>
#include <QTime>

namespace vantle {

namespace {

// Reads `count` ASCII digits at `pos`; -1 when any of them is not a digit.
int digits(QStringView text, qsizetype pos, int count)
{
    if (pos + count > text.size())
        return -1;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = text[pos + i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

bool charAt(QStringView text, qsizetype pos, char16_t c)
{
    return pos < text.size() && text[pos].unicode() == c;
}

} // namespace

std::optional<QDateTime> ActivityDate::parse(const QString& input)
{
    // YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM), nothing before or after.
    // Hand-written rather than a shared regular expression: reports are
    // decoded off the main thread, and this runs for every item.
    const QStringView text(input);
    const int year = digits(text, 0, 4);
    const int month = charAt(text, 4, u'-') ? digits(text, 5, 2) : -1;
    const int day = charAt(text, 7, u'-') ? digits(text, 8, 2) : -1;
    const int hour = charAt(text, 10, u'T') ? digits(text, 11, 2) : -1;
    const int minute = charAt(text, 13, u':') ? digits(text, 14, 2) : -1;
    const int second = charAt(text, 16, u':') ? digits(text, 17, 2) : -1;
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return std::nullopt;
    qsizetype pos = 19;

    int millisecond = 0;
    if (charAt(text, pos, u'.')) {
        ++pos;
        // Digits after the third are read but dropped, not rounded: ".1239" gives 123. Shorter
        // fractions are padded below: ".5" gives 5, then 50, then 500.
        const qsizetype start = pos;
        while (pos < text.size() && text[pos].unicode() >= u'0' && text[pos].unicode() <= u'9') {
            if (pos - start < 3)
                millisecond = millisecond * 10 + (text[pos].unicode() - u'0');
            ++pos;
        }
        const qsizetype count = pos - start;
        // A dot must have at least one digit after it.
        if (count == 0)
            return std::nullopt;
        for (qsizetype i = count; i < 3; ++i)
            millisecond *= 10;
    }

    int offsetSeconds = 0;
    if (charAt(text, pos, u'Z')) {
        ++pos;
    } else if (charAt(text, pos, u'+') || charAt(text, pos, u'-')) {
        const int sign = charAt(text, pos, u'-') ? -1 : 1;
        const int zh = digits(text, pos + 1, 2);
        const int zm = charAt(text, pos + 3, u':') ? digits(text, pos + 4, 2) : -1;
        if (zh < 0 || zm < 0 || zh > 23 || zm > 59)
            return std::nullopt;
        // "+02:00" gives 7200 and "-05:30" gives -19800; the sign covers the minutes too.
        offsetSeconds = sign * (zh * 3600 + zm * 60);
        pos += 6;
    } else {
        return std::nullopt; // a zone is required
    }
    if (pos != text.size())
        return std::nullopt;

    const QDate date(year, month, day);
    // The digit checks let month 13 and hour 24 through; QDate refuses the first and this line the
    // second. Second 60, a leap second, is refused as well.
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    const QDateTime stamped(date, QTime(hour, minute, second, millisecond), Qt::OffsetFromUTC, offsetSeconds);
    if (!stamped.isValid())
        return std::nullopt;
    // With the offset taken off, 03:04:05 at +02:00 becomes 01:04:05 UTC.
    return stamped.toUTC();
}

} // namespace vantle
