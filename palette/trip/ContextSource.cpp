// Gathering what the user is looking at around a captured field, for the
// context page: bounded in elements, characters and time, and nothing at all
// from a password field.

#include "palette/trip/ContextSource.h"

#include <QTextBoundaryFinder>
#include <QUrl>

namespace vantle {

namespace {

std::optional<QUrl> asUrl(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<QUrl>())
        return value.toUrl();
    if (value.metaType() == QMetaType::fromType<QString>()) {
        const QUrl url(value.toString(), QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty())
            return url;
    }
    return std::nullopt;
}

// The scheme exactly as the application wrote it.
QString rawScheme(const QVariant& value, const QUrl& url)
{
    if (value.metaType() == QMetaType::fromType<QString>()) {
        const QString text = value.toString();
        return text.left(text.indexOf(QLatin1Char(':')));
    }
    return url.scheme();
}

bool prunes(AxRole role)
{
    return role == AxRole::textField || role == AxRole::textArea || role == AxRole::menuBar
        || role == AxRole::toolbar || role == AxRole::navigation;
}

} // namespace

namespace context_source {

QString cutAtCharacter(const QString& text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    if (limit <= 0)
        return {};
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    graphemes.setPosition(limit);
    if (!graphemes.isAtBoundary())
        graphemes.toPreviousBoundary();
    return text.left(std::max<qsizetype>(0, graphemes.position()));
}

PageExcerpts walkPage(Accessibility& ax, const AxElement& page, const PageWalkLimits& limits)
{
    PageExcerpts out;
    qint64 characters = 0;
    Accessibility::Budget walkBudget(ax, limits.time);
    const qint64 deadline = ax.clock().monotonicMs() + limits.time.count();
    QList<AxElement> queue{page};
    qsizetype position = 0;
    while (position < limits.visits && position < queue.size() && characters < limits.characters
           && ax.clock().monotonicMs() < deadline) {
        const AxElement element = queue.at(position++);
        const auto r = ax.role(element);
        const AxRole elementRole = r ? *r : AxRole::other;
        if (elementRole == AxRole::staticText) {
            const auto v = ax.value(element);
            if (v && v->metaType() == QMetaType::fromType<QString>() && !v->toString().isEmpty()) {
                const QString text = v->toString();
                const QString excerpt = cutAtCharacter(text, limits.characters - characters);
                if (!excerpt.isEmpty())
                    out.excerpts.push_back(excerpt);
                // A cut that stopped short of the limit, to keep a character
                // whole, still ends the text.
                characters = excerpt.size() < text.size() ? limits.characters : characters + excerpt.size();
            }
        }
        if (elementRole == AxRole::link && out.links.size() < limits.links) {
            if (const auto u = ax.url(element)) {
                if (u->metaType() == QMetaType::fromType<QUrl>())
                    out.links.push_back(u->toUrl().toString(QUrl::FullyEncoded));
                else if (u->metaType() == QMetaType::fromType<QString>())
                    out.links.push_back(u->toString());
            }
        }
        if (!prunes(elementRole)) {
            if (const auto children = ax.visibleChildren(element)) {
                for (const AxElement& child : *children) {
                    if (queue.size() >= limits.queued)
                        break;
                    queue.push_back(child);
                }
            }
        }
    }
    return out;
}

} // namespace context_source

QVariantMap FieldAnchor::contextSource() const
{
    using namespace context_source;
    Accessibility& ax = *m_ax;
    Accessibility::Budget overall(ax, overallBudget);

    QVariantMap result;
    result.insert(QStringLiteral("app"), m_app.name.isEmpty() ? unnamedApplication() : m_app.name);
    result.insert(QStringLiteral("selection"), m_selection.value_or(QString()));

    if (m_window) {
        if (const auto title = ax.title(*m_window))
            result.insert(QStringLiteral("title"), *title);
        if (const auto document = ax.document(*m_window)) {
            if (const auto url = asUrl(*document)) {
                if (url->isLocalFile())
                    result.insert(QStringLiteral("document"), url->toLocalFile());
                else if (rawScheme(*document, *url) == QLatin1String("https"))
                    result.insert(QStringLiteral("web"), url->toString(QUrl::FullyEncoded));
            }
        }
    }

    const auto subrole = ax.subrole(m_field);
    if (subrole && *subrole == AxSubrole::secureTextField)
        return {};

    QString body;
    bool hasBody = false;
    const auto role = ax.role(m_field);
    if (role && *role == AxRole::textArea) {
        const auto n = ax.numberOfCharacters(m_field);
        if (n && *n > 0) {
            // One unit more than is kept, to see where the character at the
            // cut ends.
            auto text = ax.stringForRange(m_field, AxTextRange{0, std::min<qint64>(*n, areaCharacters + 1)});
            // A web editor's embedded paragraphs and links: their own text.
            if (text && text->contains(QChar(0xFFFC))) {
                const auto value = ax.value(m_field);
                text = value && value->metaType() == QMetaType::fromType<QString>()
                    ? AxResult<QString>(value->toString())
                    : AxResult<QString>(std::unexpected(AxError::failure));
            }
            if (text) {
                body = context_source::cutAtCharacter(*text, areaCharacters);
                hasBody = true;
                result.insert(QStringLiteral("body"), body);
            }
            result.insert(QStringLiteral("truncated"), *n > areaCharacters);
        }
    }

    const auto page = webAreaAbove(pageSearchDepth);
    if (!page)
        return result;

    if (const auto address = ax.url(*page)) {
        if (address->metaType() == QMetaType::fromType<QUrl>())
            result.insert(QStringLiteral("web"), address->toUrl().toString(QUrl::FullyEncoded));
        else if (address->metaType() == QMetaType::fromType<QString>())
            result.insert(QStringLiteral("web"), address->toString());
        else
            result.remove(QStringLiteral("web"));
    }

    const PageExcerpts walked = context_source::walkPage(ax, *page);
    const QStringList& excerpts = walked.excerpts;
    const QStringList& links = walked.links;

    if (!excerpts.isEmpty()) {
        result.insert(QStringLiteral("body"), (hasBody ? body : QString()) + QStringLiteral("\nVisible page excerpts\n")
                                                  + excerpts.join(QLatin1Char('\n')));
    }
    result.insert(QStringLiteral("links"), links);
    result.insert(QStringLiteral("truncated"), true);
    return result;
}

} // namespace vantle
