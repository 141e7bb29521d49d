#pragma once
// The one rule for the server's time stamps: an ISO 8601 internet date-time
// ("2025-01-02T03:04:05Z", "2025-01-02T03:04:05.123+02:00"), with or without
// fractional seconds, always with a zone.

#include <QDateTime>
#include <QString>

#include <optional>

namespace vantle {

struct ActivityDate {
    // The instant (in UTC), or nothing when the text is not such a time stamp.
    static std::optional<QDateTime> parse(const QString& text);
};

} // namespace vantle
