/*
 * Picks the text shown for a project: the user's label if it passes the checks, otherwise the
 * server's name, plus a short version and age label. A label is looked up by project id, trimmed,
 * then walked cluster by cluster; one bad cluster rejects it whole, so a label is shown complete
 * or not at all. Ages use the largest unit that fits and are cut down to whole units. Nothing here
 * keeps state between calls.
 */
#include "VantleFalve/rules/ProjectDisplay.h"

#include "VantleFalve/client/ActivityDate.h"
#include "VantleFalve/rules/PickerDefaults.h"
#include "platform/Defaults.h"

#include <QStringView>
#include <QTextBoundaryFinder>
#include <cmath>

namespace vantle {

namespace {

bool isWhitespaceOrNewline(char32_t c)
{
    // Unicode White_Space: separators, tab ... carriage return, NEL.
    if (c == 0x85 || (c >= 0x09 && c <= 0x0D))
        return true;
    return QChar::category(c) == QChar::Separator_Space || QChar::category(c) == QChar::Separator_Line
        || QChar::category(c) == QChar::Separator_Paragraph;
}

QString trimmedUnicode(const QString& text)
{
    // Works on UTF-16 positions so that nothing but the trimmed ends changes
    // (a decoder would, for example, drop a leading byte order mark).
    qsizetype begin = 0;
    qsizetype end = text.size();
    // An unpaired surrogate comes back as its own value with length 1; it is not whitespace, so
    // trimming stops there.
    const auto codePointAt = [&text](qsizetype i, qsizetype* length) -> char32_t {
        if (QChar::isHighSurrogate(text[i].unicode()) && i + 1 < text.size()
            && QChar::isLowSurrogate(text[i + 1].unicode())) {
            *length = 2;
            return QChar::surrogateToUcs4(text[i], text[i + 1]);
        }
        *length = 1;
        return text[i].unicode();
    };
    qsizetype length = 0;
    while (begin < end && isWhitespaceOrNewline(codePointAt(begin, &length)))
        begin += length;
    // Every whitespace code point is in the Basic Multilingual Plane.
    while (end > begin && !text[end - 1].isSurrogate() && isWhitespaceOrNewline(text[end - 1].unicode()))
        --end;
    return text.mid(begin, end - begin);
}

// Checks one grapheme cluster: no Cc anywhere, no Cf except a zero-width
// joiner between two other code points of the same cluster.
bool clusterIsClean(QStringView cluster)
{
    const QList<uint> ucs = cluster.toUcs4();
    for (qsizetype i = 0; i < ucs.size(); ++i) {
        const auto category = QChar::category(char32_t(ucs[i]));
        if (category == QChar::Other_Control)
            return false;
        if (category == QChar::Other_Format) {
            // In the sequence woman, joiner, laptop the joiner has a neighbour on both sides and
            // passes; a joiner that ends its cluster, as after a lone letter, is rejected.
            const bool interiorJoiner = ucs[i] == 0x200D && i > 0 && i + 1 < ucs.size();
            if (!interiorJoiner)
                return false;
        }
    }
    return true;
}

} // namespace

std::optional<QString> ProjectLabels::usableLabel(const QString& label)
{
    const QString trimmed = trimmedUnicode(label);
    if (trimmed.isEmpty())
        return std::nullopt;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, trimmed);
    int clusters = 0;
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (!clusterIsClean(QStringView(trimmed).mid(start, end - start)))
            return std::nullopt;
        // 80 clusters pass and the 81st rejects the label; it is not shortened.
        if (++clusters > maximumLength)
            return std::nullopt;
        start = end;
    }
    return trimmed;
}

QMap<QString, QString> ProjectLabels::table(const Defaults* defaults)
{
    if (!defaults) {
        const Defaults own = pickerDefaults();
        return own.stringMap(defaultsGroup).value_or(QMap<QString, QString>());
    }
    return defaults->stringMap(defaultsGroup).value_or(QMap<QString, QString>());
}

QString ProjectLabels::name(const QString& name, const std::optional<QString>& id,
                            const std::optional<QMap<QString, QString>>& labels, const Defaults* defaults)
{
    if (!id)
        return name;
    // A given table is used even when it is empty, without a look at the defaults.
    const QMap<QString, QString> entries = labels ? *labels : table(defaults);
    const auto it = entries.constFind(*id);
    if (it == entries.cend())
        return name;
    // An entry that fails the checks falls back to the server's name, like a missing one.
    return usableLabel(*it).value_or(name);
}

QString projectDisplayName(const FalveProject& project, const Defaults* defaults)
{
    return ProjectLabels::name(project.name, project.id, std::nullopt, defaults);
}

QString compactRelativeTime(const QDateTime& from, const QDateTime& now)
{
    if (!from.isValid() || !now.isValid())
        return QStringLiteral("1s");
    const double elapsed = double(from.msecsTo(now)) / 1000.0;
    if (std::isnan(elapsed) || elapsed < 0)
        return QStringLiteral("1s");
    const auto whole = [](double value) { return QString::number(qint64(std::trunc(value))); };
    // 0.4 s is raised to "1s", and 59.9 s is cut to "59s".
    if (elapsed < 60)
        return QString::number(std::max<qint64>(1, qint64(std::trunc(elapsed)))) + u's';
    if (elapsed < 3600)
        return whole(elapsed / 60) + u'm';
    if (elapsed < 86400)
        return whole(elapsed / 3600) + u'h';
    if (elapsed < 604800)
        return whole(elapsed / 86400) + u'd';
    // 29 days are 2505600 s, which makes 4.14 weeks and gives "4w"; 30 days reach the next step
    // and give "1mo".
    if (elapsed < 2592000)
        return whole(elapsed / 604800) + u'w';
    // A month counts as 30 days and there is no larger unit, so 365 days give "12mo".
    return whole(elapsed / 2592000) + QStringLiteral("mo");
}

QString compactVersionLabel(const FalveProject& project, const QDateTime& now)
{
    QStringList parts;
    if (project.version)
        parts << u'v' + QString::number(*project.version);
    if (project.saved_at && !project.saved_at->isEmpty()) {
        // A save time that does not parse is left out, where compactRelativeTime() would turn an
        // invalid time into "1s".
        if (const auto saved = ActivityDate::parse(*project.saved_at))
            parts << compactRelativeTime(*saved, now);
    }
    return parts.join(QStringLiteral(" \u00B7 "));
}

} // namespace vantle
