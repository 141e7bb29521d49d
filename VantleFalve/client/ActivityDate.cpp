#include "VantleFalve/client/ActivityDate.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>

namespace vantle {

std::optional<QDateTime> ActivityDate::parse(const QString& text)
{
    // Full date, "T", full time with colons, optional fraction, then "Z" or
    // a signed offset with a colon. Nothing before or after.
    static const QRegularExpression pattern(QStringLiteral(
        "\\A([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})"
        "(?:\\.([0-9]+))?(Z|[+-][0-9]{2}:[0-9]{2})\\z"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;

    const auto number = [&m](int group) { return m.capturedView(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    if (!date.isValid())
        return std::nullopt;
    const int hour = number(4), minute = number(5), second = number(6);
    if (hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    int millisecond = 0;
    if (m.capturedLength(7) > 0)
        millisecond = m.captured(7).left(3).leftJustified(3, QLatin1Char('0')).toInt();

    int offsetSeconds = 0;
    const QStringView zone = m.capturedView(8);
    if (zone != QLatin1String("Z")) {
        const int zh = zone.mid(1, 2).toInt();
        const int zm = zone.mid(4, 2).toInt();
        if (zh > 23 || zm > 59)
            return std::nullopt;
        offsetSeconds = (zh * 3600 + zm * 60) * (zone.front() == QLatin1Char('-') ? -1 : 1);
    }

    const QDateTime local(date, QTime(hour, minute, second, millisecond), Qt::OffsetFromUTC, offsetSeconds);
    if (!local.isValid())
        return std::nullopt;
    return local.toUTC();
}

} // namespace vantle
