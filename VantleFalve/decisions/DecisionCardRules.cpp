/*
 * Holds the card's rules that need no widget: its colours per scheme, the wording of its meta
 * line, and the splitting of a request's text into typed lines. metaLine() joins what agentName()
 * and age() produce, and DecisionBody::parse() yields the lines that bodyView() turns into
 * widgets. Nothing is kept between calls except the mark image and a compiled pattern, each
 * created on first use.
 */
#include "VantleFalve/decisions/DecisionCardRules.h"

#include "VantleFalve/client/ActivityDate.h"
#include "VantleFalve/picker/FalveResources.h"
#include "platform/ImageFiles.h"

#include <QRegularExpression>
#include <QStringList>

namespace vantle {

// ---- Brand ----

namespace Brand {
QColor lime() { return QColor::fromRgbF(0.8431f, 0.9804f, 0.3176f); }
QColor purple() { return QColor::fromRgbF(0.6431f, 0.4745f, 1.0f); }
QColor accessiblePurple() { return QColor::fromRgbF(0.3882f, 0.1882f, 0.7098f); }
QColor ink() { return QColor::fromRgbF(0.0941f, 0.0941f, 0.1059f); }
QColor paper() { return QColor::fromRgbF(0.9804f, 0.9804f, 0.9804f); }
} // namespace Brand

DecisionColors DecisionColors::forScheme(bool dark)
{
    DecisionColors c;
    c.text = dark ? Brand::paper() : Brand::ink();
    // Muted is the text colour at 60 % opacity, so it has to be copied after the text colour is
    // chosen.
    c.muted = c.text;
    c.muted.setAlphaF(0.6f);
    c.background = dark ? Brand::ink() : Brand::paper();
    c.link = dark ? Brand::purple() : Brand::accessiblePurple();
    return c;
}

// ---- DecisionHeader ----

QString DecisionHeader::agentName(const QString& createdBy)
{
    // Only the first piece decides: "claude-main-3" gives "Claude". Skipping empty parts lets
    // "-codex" match as well. An unknown name comes back whole, not cut at the dash.
    const QStringList pieces = createdBy.split(QLatin1Char('-'), Qt::SkipEmptyParts);
    if (!pieces.isEmpty()) {
        const QString key = pieces.first().toLower();
        if (key == QLatin1String("codex"))
            return QStringLiteral("Codex");
        if (key == QLatin1String("claude"))
            return QStringLiteral("Claude");
        if (key == QLatin1String("gemini"))
            return QStringLiteral("Gemini");
        if (key == QLatin1String("kimi"))
            return QStringLiteral("Kimi");
    }
    return createdBy;
}

QString DecisionHeader::age(qint64 seconds)
{
    // The divisions round down, so 3599 seconds read "59 m ago" and 3600 read "1 h ago". A
    // negative age falls into this first case.
    if (seconds < 60)
        return QStringLiteral("just now");
    if (seconds < 3600)
        return QString::number(seconds / 60) + QStringLiteral(" m ago");
    if (seconds < 86400)
        return QString::number(seconds / 3600) + QStringLiteral(" h ago");
    if (seconds < 604800)
        return QString::number(seconds / 86400) + QStringLiteral(" d ago");
    return QString::number(seconds / 604800) + QStringLiteral(" w ago");
}

QString DecisionHeader::metaLine(const ApprovalCard& card, const std::optional<QString>& projectLabel,
                                 const QDateTime& now)
{
    // The lane stands in only when no label is given. An author or date that is missing, or a date
    // that cannot be parsed, drops out together with its separator.
    QStringList parts{projectLabel ? *projectLabel : card.lane};
    if (card.createdBy && !card.createdBy->isEmpty())
        parts << QStringLiteral("from ") + agentName(*card.createdBy);
    if (card.createdAt) {
        if (const auto created = ActivityDate::parse(*card.createdAt)) {
            // Whole seconds towards zero; anything under a minute, the future
            // included, is "just now".
            const qint64 ms = created->msecsTo(now);
            parts << age(ms / 1000);
        }
    }
    return parts.join(QStringLiteral(" \u00B7 "));
}

const QImage& DecisionHeader::markImage()
{
    static const QImage image = readImageFile(FalveResources::markPath());
    return image;
}

// ---- DecisionBody ----

namespace {

// Space separators (Zs) and the tab; line breaks, a carriage return among
// them, stay.
bool isBodyBlank(QChar c)
{
    // The category covers the no-break space too. QString::trimmed() is no substitute, as it would
    // also remove a carriage return.
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString trimBodyLine(const QString& line)
{
    qsizetype start = 0;
    qsizetype end = line.size();
    // The bounds check lets a line of nothing but blanks end with start equal to end, which gives
    // an empty string.
    while (start < end && isBodyBlank(line[start]))
        ++start;
    while (end > start && isBodyBlank(line[end - 1]))
        --end;
    return line.mid(start, end - start);
}

} // namespace

QList<DecisionBody::DetailLine> DecisionBody::parse(const QString& text)
{
    using Kind = DetailLine::Kind;
    QList<DetailLine> lines;
    // Splitting an empty string yields one empty piece, which would come out as a Blank line.
    if (text.isEmpty())
        return lines;
    // White space after the dot is required: "12. Deploy" matches four characters and leaves
    // "Deploy", while "3.5 hours" stays a paragraph. So does a bare "1.", whose trailing blanks
    // are already trimmed.
    static const QRegularExpression numbered(QStringLiteral("^\\d+\\.\\s+"),
                                             QRegularExpression::UseUnicodePropertiesOption);
    for (const QString& piece : text.split(QLatin1Char('\n'))) {
        const QString trimmed = trimBodyLine(piece);
        if (trimmed.isEmpty()) {
            lines << DetailLine{Kind::Blank, {}};
        } else if (const QRegularExpressionMatch m = numbered.match(trimmed); m.hasMatch()) {
            lines << DetailLine{Kind::ListItem, trimmed.mid(m.capturedLength())};
        } else if (trimmed.startsWith(QLatin1String("- "))) {
            // Exactly two characters are removed, so further spaces after the dash stay in the
            // item. "-x" without a space is a paragraph.
            lines << DetailLine{Kind::ListItem, trimmed.mid(2)};
        } else {
            lines << DetailLine{Kind::Paragraph, trimmed};
        }
    }
    return lines;
}

} // namespace vantle
