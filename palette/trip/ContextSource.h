#pragma once
// Limits of the context gathered around a captured field
// (FieldAnchor::contextSource). The result is a map of plain values ready
// for JSON: "app", "selection", "title", "document", "web", "body",
// "truncated" and "links".

#include "palette/trip/FieldAnchor.h"

#include <chrono>

namespace vantle::context_source {

inline constexpr qint64 areaCharacters = 24000;   // of a text area's own text
inline constexpr int pageSearchDepth = 18;         // elements from the field up to a page
inline constexpr qsizetype pageVisitLimit = 380;
inline constexpr qsizetype pageQueueLimit = 420;
inline constexpr qint64 pageCharacters = 22000;
inline constexpr qsizetype linkLimit = 20;
inline constexpr std::chrono::milliseconds pageWalkTime{1000};
// Everything together, so that a stalled application cannot hold the palette.
inline constexpr std::chrono::milliseconds overallBudget{2500};

// "app" when the application has no name.
inline QString unnamedApplication() { return QStringLiteral("desktop app"); }

// The bounds of one walk through a page.
struct PageWalkLimits {
    qsizetype visits = pageVisitLimit;
    qsizetype queued = pageQueueLimit;
    qint64 characters = pageCharacters;
    qsizetype links = linkLimit;
    std::chrono::milliseconds time = pageWalkTime;
};

// What a walk through a page gathered: its visible text, in excerpts, and
// the addresses of its links, in breadth-first order.
struct PageExcerpts {
    QStringList excerpts;
    QStringList links;
};

// Visits the page breadth-first within the limits, following only visible
// children and never into fields, menu bars, toolbars or navigation blocks.
PageExcerpts walkPage(Accessibility& ax, const AxElement& page, const PageWalkLimits& limits = {});

// At most `limit` UTF-16 units of text, cut where a character (a whole
// grapheme: an emoji with its modifiers, a letter with its accents) ends.
QString cutAtCharacter(const QString& text, qsizetype limit);

} // namespace vantle::context_source
