#pragma once
// One destination choice of the palette: an official or saved website, a
// running application or an installed application. A target's identity is
// its url: two targets with the same url are the same destination.

#include "platform/Accessibility.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace vantle {

struct AppTarget {
    enum class Kind {
        destination, // a website: official, built-in or saved
        running,     // a running application
        installed,   // an installed application found on disk
    };

    QString name;     // display name; key of the preferred ordering and the provider marks
    Kind kind = Kind::destination;
    QUrl url;         // website address, or the application's location
    std::optional<AxApplication> application; // the running process, for `running` only
    QString detail;   // secondary text, searched by the filter

    // The remembered form of the destination.
    QString identity() const { return url.toString(QUrl::FullyEncoded); }
    bool sameDestination(const AppTarget& other) const { return url == other.url; }

    friend bool operator==(const AppTarget&, const AppTarget&) = default;
};

} // namespace vantle
