#pragma once
// The decision card's rules, apart from its widgets: the header's meta line
// and mark (DecisionHeader) and the line rules of the full request text
// (DecisionBody). The card's colours are in VantleFalve/look/DecisionColors.h.

#include "VantleFalve/client/ApprovalRecords.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace vantle {

struct DecisionHeader {
    // "<project label or lane> · from <agent> · <age>", leaving out the parts
    // that are absent.
    static QString metaLine(const ApprovalCard& card, const std::optional<QString>& projectLabel,
                            const QDateTime& now);
    // "Codex", "Claude", "Gemini" or "Kimi" for a creator whose first
    // hyphen-separated piece names one of them (any case); else the creator.
    static QString agentName(const QString& createdBy);
    // "just now", "<n> m ago", "<n> h ago", "<n> d ago" or "<n> w ago".
    static QString age(qint64 seconds);
};

struct DecisionBody {
    struct DetailLine {
        enum class Kind { Paragraph, ListItem, Blank };
        Kind kind = Kind::Blank;
        QString text;
        friend bool operator==(const DetailLine&, const DetailLine&) = default;
    };
    // One line per line feed: "1. x" and "- x" are list items, blank lines
    // are blank, everything else a paragraph (trimmed of spaces and tabs).
    static QList<DetailLine> parse(const QString& text);
};

} // namespace vantle
