#pragma once
// How a project is named and dated in the views: the user's own label when it
// is usable, else the server's name; and a compact "v3 · 2h" label.
//
// Labels live in VANTLE Falve's defaults under the group
// `projectDisplayNames`, one `project-id=label` line per project. They are
// read on every call (nothing is cached), so an edit shows at the next redraw.

#include "VantleFalve/client/FalveRecords.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <optional>

namespace vantle {

class Defaults;

struct ProjectLabels {
    static inline const QString defaultsGroup = QStringLiteral("projectDisplayNames");
    static constexpr int maximumLength = 80; // user-perceived characters

    // The name to show. Without an id, `name`. With `labels`, that table is
    // used; otherwise the table is read from `defaults` (the app's own
    // defaults when null).
    static QString name(const QString& name, const std::optional<QString>& id,
                        const std::optional<QMap<QString, QString>>& labels = std::nullopt,
                        const Defaults* defaults = nullptr);

    // The trimmed label when it can be shown, else nothing: not empty, at
    // most 80 grapheme clusters, no control characters and no format
    // characters other than a zero-width joiner inside a grapheme cluster
    // (as in emoji sequences).
    static std::optional<QString> usableLabel(const QString& label);

    // The label table from defaults; empty when absent or malformed.
    static QMap<QString, QString> table(const Defaults* defaults = nullptr);
};

// ProjectLabels::name of the project's name and id, reading the defaults.
QString projectDisplayName(const FalveProject& project, const Defaults* defaults = nullptr);

// Short age of `from` at `now`: "1s" ... "59s", "1m", "3h", "2d", "4w", "1mo".
// A time in the future or an invalid one gives "1s".
QString compactRelativeTime(const QDateTime& from, const QDateTime& now);

// "v3 · 2h": the version and the age of the save time, each when known, joined
// by " · "; empty when neither is known.
QString compactVersionLabel(const FalveProject& project, const QDateTime& now);

} // namespace vantle
