#pragma once
// Small square marks for destinations and model routes: the logo of a known
// AI service, the icon of an installed application, or a lime letter mark.
// Marks are 22 x 22 device-independent pixels, made once per key and kept
// for the life of the process. Main thread only.

#include "palette/destinations/AppTarget.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <optional>

class QComboBox;

namespace vantle::ProviderMarks {

inline constexpr int markSize = 22;
inline constexpr int menuMarkSize = 17;

// Website host (lower case, without "www.") to logo slug: 11 entries.
const QHash<QString, QString>& domains();
// Service name to logo slug: 7 entries, matched ignoring case.
const QList<QPair<QString, QString>>& services();
// Finished marks by cache key; never evicted.
const QHash<QString, QImage>& cache();

// The cache key of a request: the installed application's path when one is
// given ("app:" + label when that path is empty), else the slug when not
// empty, else "site:" + label.
QString cacheKey(const QString& slug, const QString& label, const std::optional<QUrl>& installed);

// The resource holding a slug's logo, relative to the resource folders.
QString resourceName(const QString& slug);

// The mark of a slug, or of an installed application when `installed` is
// given. Never null; its "Description" text is the label. A cached mark is
// returned as first made, whatever the label.
QImage logo(const QString& slug, const QString& label, const std::optional<QUrl>& installed = std::nullopt);

// The mark of a destination: websites by host, applications by service name
// or else by their own icon.
QImage forTarget(const AppTarget& target);

// Puts a 17 x 17 mark on each item of the pop-up, item i getting slug i's
// mark labelled with the item's text; stops at the shorter list.
void decorate(QComboBox* popUp, const QStringList& slugs);

// The icon an installed application shows: its desktop entry's Icon (an
// absolute file or a name looked up in the icon theme, then in hicolor and
// pixmaps under the XDG data folders); for another path, an icon named after
// the file. A null image when nothing is found.
QImage applicationIcon(const QString& path);

} // namespace vantle::ProviderMarks
