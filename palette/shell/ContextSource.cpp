// Gathering what the user is looking at around a captured field, for the
// context page: bounded in elements, characters and time, and nothing at all
// from a password field.

#include "palette/shell/ContextSource.h"

#include <QUrl>

namespace vantle {

namespace {

std::optional<QUrl> asUrl(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<QUrl>())
        return value.toUrl();
    if (value.metaType() == QMetaType::fromType<QString>()) {
        // Strict parsing alone would let "notes.txt" through as a relative address; the scheme
        // test refuses it.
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

// The page walk does not go below these roles, which keeps typed text, menus and navigation out of
// the excerpts and links.
bool prunes(AxRole role)
{
    return role == AxRole::textField || role == AxRole::textArea || role == AxRole::menuBar
        || role == AxRole::toolbar || role == AxRole::navigation;
}

} // namespace

// Fills the map in stages: application and selection, window, focused field, then the web page
// around the field. A later stage may replace an entry of an earlier one, so their order matters.
// A question that gets no answer leaves its entry out or as it was.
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
                // A local file is given as a path under "document", an https address under "web";
                // an address with another scheme is left out.
                if (url->isLocalFile())
                    result.insert(QStringLiteral("document"), url->toLocalFile());
                else if (rawScheme(*document, *url) == QLatin1String("https"))
                    result.insert(QStringLiteral("web"), url->toString(QUrl::FullyEncoded));
            }
        }
    }

    // This stands before the first read of the field's text. The empty map also drops the
    // application, selection and title gathered so far.
    const auto subrole = ax.subrole(m_field);
    if (subrole && *subrole == AxSubrole::secureTextField)
        return {};

    QString body;
    bool hasBody = false;
    const auto role = ax.role(m_field);
    if (role && *role == AxRole::textArea) {
        // The length is asked first so that a long text is requested only up to areaCharacters;
        // "truncated" then tells whether the field holds more.
        const auto n = ax.numberOfCharacters(m_field);
        if (n && *n > 0) {
            if (const auto text = ax.stringForRange(m_field, AxTextRange{0, std::min<qint64>(*n, areaCharacters)})) {
                body = *text;
                hasBody = true;
                result.insert(QStringLiteral("body"), body);
            }
            result.insert(QStringLiteral("truncated"), *n > areaCharacters);
        }
    }

    // A field outside a web page is done here, and its map has no "links" entry.
    const auto page = webAreaAbove(pageSearchDepth);
    if (!page)
        return result;

    // The page's own address replaces the one taken from the window's document. If the page gives
    // none, the window's stays; an address of an unexpected type removes it.
    if (const auto address = ax.url(*page)) {
        if (address->metaType() == QMetaType::fromType<QUrl>())
            result.insert(QStringLiteral("web"), address->toUrl().toString(QUrl::FullyEncoded));
        else if (address->metaType() == QMetaType::fromType<QString>())
            result.insert(QStringLiteral("web"), address->toString());
        else
            result.remove(QStringLiteral("web"));
    }

    QStringList excerpts;
    QStringList links;
    qint64 characters = 0;
    {
        Accessibility::Budget walkBudget(ax, pageWalkTime);
        const qint64 deadline = ax.clock().monotonicMs() + pageWalkTime.count();
        // Breadth first: position moves on while visited elements stay in the list, so its size
        // counts everything queued so far and pageQueueLimit bounds the whole walk.
        QList<AxElement> queue{*page};
        qsizetype position = 0;
        // The limits are tested between elements, so the element in hand is finished even when the
        // deadline passes meanwhile.
        while (position < pageVisitLimit && position < queue.size() && characters < pageCharacters
               && ax.clock().monotonicMs() < deadline) {
            // A copy, because push_back below may move the list's storage.
            const AxElement element = queue.at(position++);
            const auto r = ax.role(element);
            const AxRole elementRole = r ? *r : AxRole::other;
            if (elementRole == AxRole::staticText) {
                const auto v = ax.value(element);
                if (v && v->metaType() == QMetaType::fromType<QString>() && !v->toString().isEmpty()) {
                    // Cuts the last excerpt to fit: with 10 characters left, a text of 25 gives
                    // 10, and the loop then ends. The loop condition keeps the remainder above
                    // zero.
                    const QString excerpt = v->toString().left(pageCharacters - characters);
                    excerpts.push_back(excerpt);
                    characters += excerpt.size();
                }
            }
            // With the links full, the walk still goes on for text.
            if (elementRole == AxRole::link && links.size() < linkLimit) {
                if (const auto u = ax.url(element)) {
                    if (u->metaType() == QMetaType::fromType<QUrl>())
                        links.push_back(u->toUrl().toString(QUrl::FullyEncoded));
                    else if (u->metaType() == QMetaType::fromType<QString>())
                        links.push_back(u->toString());
                }
            }
            // An element whose role cannot be read counts as other, so its children are still
            // visited.
            if (!prunes(r ? *r : AxRole::other)) {
                if (const auto children = ax.visibleChildren(element)) {
                    for (const AxElement& child : *children) {
                        if (queue.size() >= pageQueueLimit)
                            break;
                        queue.push_back(child);
                    }
                }
            }
        }
    }

    // The excerpts follow the field's own text under a heading, and neither that text nor the
    // heading counts towards pageCharacters. Without excerpts, "body" stays as the field stage
    // left it.
    if (!excerpts.isEmpty()) {
        result.insert(QStringLiteral("body"), (hasBody ? body : QString()) + QStringLiteral("\nVisible page excerpts\n")
                                                  + excerpts.join(QLatin1Char('\n')));
    }
    result.insert(QStringLiteral("links"), links);
    // Replaces the field's value: after a page walk the entry is true even if no limit was
    // reached.
    result.insert(QStringLiteral("truncated"), true);
    return result;
}

} // namespace vantle
