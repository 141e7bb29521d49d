#pragma once
// Routing of the app's own URL scheme, vantle-decision. URLs only open views:
//   vantle-decision://connect/claude      the Connections window
//   vantle-decision://review?task=<id>    that decision (first pending without an id)
// Only the scheme is compared case-insensitively; the host and path exactly.

#include <QString>
#include <optional>

namespace vantle {

struct DecisionRoute {
    enum class Kind { Ignore, Connections, Review };
    Kind kind = Kind::Ignore;
    std::optional<QString> taskId; // Review: the task, or none for the first pending
    bool operator==(const DecisionRoute&) const = default;
};

DecisionRoute routeDecisionUrl(const QString& url);

// The parts of a URL reference as written (RFC 3986), without resolving,
// normalising or case-folding anything. None for text that is not a URL.
struct UrlParts {
    QString scheme;
    std::optional<QString> authority;
    QString path;
    std::optional<QString> query;
    std::optional<QString> fragment;
    // The host of the authority (no user info, no port), percent-decoded.
    std::optional<QString> host() const;
};
std::optional<UrlParts> splitUrl(const QString& url);

// Percent-decodes text as UTF-8; none for a broken escape or invalid UTF-8.
std::optional<QString> percentDecode(const QString& text);

} // namespace vantle
