/*
 * Turns a URL string into a route: open Connections, review a decision, or ignore it.
 * routeDecisionUrl() has splitUrl() check and cut the text, takes the host from the authority and
 * then compares decoded pieces. Pieces are cut while still escaped and decoded afterwards, so an
 * escaped "/", "&" or "=" cannot act as a delimiter. Text that does not parse or match gives the
 * default route.
 */
#include "VantleFalve/shell/DecisionUrl.h"

#include <QStringDecoder>
#include <QStringList>

namespace vantle {

namespace {

bool isHex(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// Characters a URL may carry literally (unreserved, reserved and '%').
bool isUrlCharacter(QChar c)
{
    if (c.unicode() > 0x7e || c.unicode() <= 0x20)
        return false;
    static const QString allowed = QStringLiteral("-._~:/?#[]@!$&'()*+,;=%");
    // The range check above leaves only ASCII, so isLetterOrNumber() cannot let letters of other
    // scripts through.
    return c.isLetterOrNumber() || allowed.contains(c);
}

} // namespace

std::optional<QString> percentDecode(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('%')) {
            if (i + 2 >= text.size() || !isHex(text.at(i + 1)) || !isHex(text.at(i + 2)))
                return std::nullopt;
            bytes.append(char(text.mid(i + 1, 2).toUInt(nullptr, 16)));
            i += 2;
        } else {
            // Expects ASCII, as splitUrl() ensures; a character outside Latin-1 would be lost
            // here.
            bytes.append(c.toLatin1());
        }
    }
    // The bytes are decoded together because one character may span several escapes: "%C3%A9"
    // gives one letter, while "%C3" alone is an error and gives nothing.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

// "user@review:80" gives "review", and "[::1]:80" gives "[::1]" with its brackets, whose inner
// colons must not be taken for the start of a port. Letter case is kept.
std::optional<QString> UrlParts::host() const
{
    if (!authority)
        return std::nullopt;
    QString host = *authority;
    const qsizetype at = host.lastIndexOf(QLatin1Char('@'));
    if (at >= 0)
        host = host.mid(at + 1);
    if (host.startsWith(QLatin1Char('['))) {
        const qsizetype close = host.indexOf(QLatin1Char(']'));
        if (close < 0)
            return std::nullopt;
        host = host.left(close + 1);
    } else {
        const qsizetype colon = host.indexOf(QLatin1Char(':'));
        if (colon >= 0)
            host = host.left(colon);
    }
    return percentDecode(host);
}

std::optional<UrlParts> splitUrl(const QString& url)
{
    for (qsizetype i = 0; i < url.size(); ++i) {
        if (!isUrlCharacter(url.at(i)))
            return std::nullopt;
        if (url.at(i) == QLatin1Char('%')
            && (i + 2 >= url.size() || !isHex(url.at(i + 1)) || !isHex(url.at(i + 2))))
            return std::nullopt;
    }
    const qsizetype colon = url.indexOf(QLatin1Char(':'));
    if (colon <= 0 || !url.at(0).isLetter())
        return std::nullopt;
    UrlParts parts;
    parts.scheme = url.left(colon);
    for (QChar c : parts.scheme)
        if (!(c.isLetterOrNumber() || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('.')))
            return std::nullopt;

    QString rest = url.mid(colon + 1);
    // The fragment is cut first, since a "?" after "#" belongs to it and does not begin a query.
    const qsizetype hash = rest.indexOf(QLatin1Char('#'));
    if (hash >= 0) {
        parts.fragment = rest.mid(hash + 1);
        rest.truncate(hash);
    }
    const qsizetype question = rest.indexOf(QLatin1Char('?'));
    if (question >= 0) {
        parts.query = rest.mid(question + 1);
        rest.truncate(question);
    }
    if (rest.startsWith(QStringLiteral("//"))) {
        const qsizetype slash = rest.indexOf(QLatin1Char('/'), 2);
        // For "//review" there is no further slash: the length -1 takes all that is left, and the
        // path is empty.
        parts.authority = rest.mid(2, slash < 0 ? -1 : slash - 2);
        rest = slash < 0 ? QString() : rest.mid(slash);
    }
    parts.path = rest;
    return parts;
}

DecisionRoute routeDecisionUrl(const QString& url)
{
    const auto parts = splitUrl(url);
    if (!parts || parts->scheme.toLower() != QStringLiteral("vantle-decision"))
        return {};
    const auto host = parts->host();
    if (!host)
        return {};
    // Even a bare "?" or "#" sets the query or fragment to an empty string, and the link is then
    // ignored.
    if (*host == QStringLiteral("connect") && percentDecode(parts->path) == QStringLiteral("/claude")
        && !parts->query && !parts->fragment)
        return {DecisionRoute::Kind::Connections, std::nullopt};
    if (*host != QStringLiteral("review"))
        return {};
    DecisionRoute route{DecisionRoute::Kind::Review, std::nullopt};
    if (!parts->query)
        return route;
    // The first "task" decides: "task=&task=7" gives no task id, as the loop ends at the empty
    // one.
    for (const QString& item : parts->query->split(QLatin1Char('&'))) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        const auto name = percentDecode(eq < 0 ? item : item.left(eq));
        if (name != QStringLiteral("task"))
            continue;
        if (eq >= 0) {
            const auto value = percentDecode(item.mid(eq + 1));
            if (value && !value->isEmpty())
                route.taskId = *value;
        }
        break;
    }
    return route;
}

} // namespace vantle
