/*
 * Reads the focused text field of another application through the accessibility layer, keeps what
 * was found as an anchor, and later writes into that field only if it is still the same one.
 * capture does the reading and builds the anchor; insert captures afresh, compares the result with
 * its own anchor and with the one passed as after, then writes once and reads the whole field back
 * to judge the outcome. The walk up to the enclosing web area serves both belongs and
 * isBrowserChrome. Anchors hold a plain pointer to the Accessibility object, which has to outlive
 * them.
 */
#include "palette/trip/FieldAnchor.h"

#include <QLoggingCategory>
#include <QUrl>

#include <limits>

namespace vantle {

namespace {
Q_LOGGING_CATEGORY(lcAnchor, "vantle.anchor", QtWarningMsg)
} // namespace

// Entries must be lower case, since isBrowser lowers the identifier before it searches for them.
// They match anywhere in it; "chromium" needs its own entry because it does not contain "chrome".
const QStringList& browserIdentifierFragments()
{
    static const QStringList fragments = {
        QStringLiteral("safari"),         QStringLiteral("chrome"),    QStringLiteral("chromium"),
        QStringLiteral("firefox"),        QStringLiteral("edgemac"),   QStringLiteral("brave"),
        QStringLiteral("operasoftware"),  QStringLiteral("thebrowser"), QStringLiteral("perplexity.comet"),
        QStringLiteral("vivaldi"),        QStringLiteral("microsoft-edge"), QStringLiteral("opera"),
        QStringLiteral("epiphany"),
    };
    return fragments;
}

namespace {

// The range, only when it was read and is a sane range.
std::optional<AxTextRange> saneRange(const AxResult<AxTextRange>& range)
{
    // The sum is tested by subtraction so that the test itself cannot overflow. With max as the
    // largest qint64, location max - 2 and length 5 are refused because max - 2 is greater than
    // max - 5. Later code can therefore work out the end of a range without a check.
    if (!range || range->location < 0 || range->length < 0
        || range->location > std::numeric_limits<qint64>::max() - range->length)
        return std::nullopt;
    return *range;
}

// A call to an application on a loaded machine may miss its messaging
// time-out once and be answered the next time: a read, or a move of the
// caret (which says where it goes, not by how much), that timed out is made
// once more while the budget lasts.
template <typename Call>
auto onceMore(Accessibility& ax, Call&& call)
{
    auto result = call();
    // Any other error is an answer and goes back as it is. The second result stands even if it
    // timed out too, so there are at most two calls.
    if (!result && result.error() == AxError::timedOut && !ax.budgetSpent())
        result = call();
    return result;
}

// The selected range, only when it reads and is a sane range.
std::optional<AxTextRange> readSelectedRange(Accessibility& ax, const AxElement& element)
{
    return saneRange(onceMore(ax, [&] { return ax.selectedRange(element); }));
}

std::optional<QString> readSubstring(Accessibility& ax, const AxElement& element, AxTextRange range)
{
    const auto text = onceMore(ax, [&] { return ax.stringForRange(element, range); });
    if (!text)
        return std::nullopt;
    return *text;
}

// The field's whole text, however long (the layer bounds what it reads).
std::optional<QString> wholeText(Accessibility& ax, const AxElement& element)
{
    const auto n = onceMore(ax, [&] { return ax.numberOfCharacters(element); });
    if (!n || *n < 0)
        return std::nullopt;
    // An empty field gives an empty string without a second request; nullopt means that the text
    // could not be read. insert relies on the difference, as an empty field is a valid place to
    // write.
    return *n == 0 ? std::optional(QString()) : readSubstring(ax, element, AxTextRange{0, *n});
}

// Only the verdict is used. The checked string that Policy::packet returns is dropped, so insert
// writes the caller's own text.
bool passesPacketRule(const QString& text) { return Policy::packet(text, false).has_value(); }

// A one-line field has no next line: each line break (CR LF counts as one)
// becomes a space.
QString onOneLine(QString text)
{
    // This pair has to go first: with single characters replaced before it, "a\r\nb" would get two
    // spaces instead of one.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (const QChar lineBreak : {QChar(u'\n'), QChar(u'\r'), QChar(u'\v'), QChar(u'\f'), QChar(0x85),
                                  QChar(QChar::LineSeparator), QChar(QChar::ParagraphSeparator)})
        text.replace(lineBreak, QLatin1Char(' '));
    return text;
}

// Stands in a web editor's text for an embedded object (a paragraph, a link)
// whose own text the application did not give.
const QChar objectReplacement(0xFFFC);

} // namespace

FieldAnchor::FieldAnchor(Accessibility* ax, AxApplication app, AxElement field, std::optional<AxElement> window,
                         std::optional<AxTextRange> range, std::optional<QString> selection)
    : m_ax(ax), m_app(std::move(app)), m_field(std::move(field)), m_window(std::move(window)), m_range(range),
      m_selection(std::move(selection))
{
}

// Drops the reason for a failure; code that needs it, such as the retry in insert, calls capture
// itself.
std::optional<FieldAnchor> FieldAnchor::focused(Accessibility& ax, const AxApplication& app)
{
    auto anchor = capture(ax, app);
    if (!anchor)
        return std::nullopt;
    return std::move(*anchor);
}

// A selection that cannot be used does not fail the capture: the anchor comes back without
// selected text and with the refusal noted. When frontmost is given it is believed instead of
// asking again which application is in front.
std::expected<FieldAnchor, FieldAnchor::CaptureFailure> FieldAnchor::capture(Accessibility& ax,
                                                                            const AxApplication& app,
                                                                            const std::optional<AxApplication>& frontmost,
                                                                            const std::function<void()>& meanwhile,
                                                                            std::optional<qint64> lostAfter)
{
    if (app.pid == ax.ownProcessId())
        return std::unexpected(CaptureFailure::ownProcess);
    if (!ax.isTrusted())
        return std::unexpected(CaptureFailure::notTrusted);
    if (ax.isTerminated(app))
        return std::unexpected(CaptureFailure::terminated);
    const auto front = frontmost ? frontmost : ax.frontmostApplication();
    if (!front || front->pid != app.pid)
        return std::unexpected(CaptureFailure::notFrontmost);

    Accessibility::Budget budget(ax, captureBudget);
    const auto application = ax.applicationElement(app);
    if (!application)
        return std::unexpected(CaptureFailure::noFocusedElement);
    ax.setMessagingTimeout(*application, messagingTimeout);

    // A password field's text is never read.
    const AxFocusedField focus = ax.focusedField(*application, app.pid, meanwhile, lostAfter);
    const auto& field = focus.field;
    if (!field || field->isNull())
        return std::unexpected(CaptureFailure::noFocusedElement);
    // The focused element can belong to another process than the application asked about. An
    // unknown owner is refused as well.
    if (!focus.pid || *focus.pid != app.pid)
        return std::unexpected(CaptureFailure::otherProcess);
    const AxFieldText& read = focus.text;
    if (read.secure)
        return std::unexpected(CaptureFailure::secureField);

    std::optional<QString> selection;
    std::optional<PolicyError> refusal;
    bool tooLong = false;
    const auto& selected = read.selectedText;
    const bool inexact = !selected && selected.error() == AxError::inexact;
    if (selected) {
        // UTF-8 never takes fewer bytes than the text has UTF-16 units, so a size over the limit
        // settles the question without converting a huge selection.
        tooLong = selected->size() > maximumPacketBytes || selected->toUtf8().size() > maximumPacketBytes;
        const auto checked = Policy::packet(*selected, false);
        // An empty selection that the policy refuses sets neither selection nor refusal: it is a
        // bare caret, not a bad selection.
        if (checked && selected->contains(objectReplacement))
            refusal = PolicyError::invalidText; // a placeholder, not the user's text
        else if (checked)
            selection = *checked;
        else if (!selected->isEmpty())
            refusal = checked.error();
    }

    std::optional<AxElement> window;
    if (const auto& w = focus.window; w && !w->isNull())
        window = *w;

    FieldAnchor anchor(&ax, app, *field, window, saneRange(read.selectedRange), selection);
    anchor.m_selectionRefusal = refusal;
    // Length is reported only together with a refusal, so this flag is never set on an anchor that
    // holds a usable selection.
    anchor.m_selectionTooLong = refusal && tooLong;
    anchor.m_selectionInexact = inexact;
    // The whole text serves selectionWasDropped, which needs the range too. For a longer field it
    // stays unset, and a lost selection is then not put back.
    if (anchor.m_range && read.text && read.text->size() <= maximumPacketBytes)
        anchor.m_text = *read.text;
    return anchor;
}

bool FieldAnchor::matches(const FieldAnchor& other) const
{
    // Both windows must be known, so an anchor captured without a window matches nothing, not even
    // itself. Text and selection are left out on purpose of this test; insert compares them
    // separately.
    return m_app.pid == other.m_app.pid && m_field == other.m_field && m_window && other.m_window
        && *m_window == *other.m_window;
}

std::optional<AxElement> FieldAnchor::webAreaAbove(int limit) const
{
    AxElement element = m_field;
    for (int looked = 0; looked < limit; ++looked) {
        const auto role = onceMore(*m_ax, [&] { return m_ax->role(element); });
        if (role && *role == AxRole::webArea)
            return element;
        // The limit counts elements looked at, the field itself included, so the parent of the
        // last one is not asked for. A role that does not read does not stop the climb, but a
        // parent that does not read ends it.
        if (looked + 1 == limit)
            break;
        const auto parent = onceMore(*m_ax, [&] { return m_ax->parent(element); });
        if (!parent || parent->isNull())
            return std::nullopt;
        element = *parent;
    }
    return std::nullopt;
}

namespace {

// A URL value, or a string that parses as one. The scheme is kept as sent.
std::optional<std::pair<QUrl, QString>> urlFrom(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<QUrl>()) {
        const QUrl url = value.toUrl();
        if (!url.isValid())
            return std::nullopt;
        return std::make_pair(url, url.scheme());
    }
    if (value.metaType() == QMetaType::fromType<QString>()) {
        const QString text = value.toString();
        const QUrl url(text, QUrl::StrictMode);
        if (text.isEmpty() || !url.isValid() || url.scheme().isEmpty())
            return std::nullopt;
        return std::make_pair(url, text.left(text.indexOf(QLatin1Char(':'))));
    }
    return std::nullopt;
}

} // namespace

bool FieldAnchor::belongs(const QString& host) const
{
    Accessibility::Budget budget(*m_ax, captureBudget);
    const auto page = webAreaAbove(ancestorLimit);
    if (!page)
        return false;
    const auto address = m_ax->url(*page);
    if (!address)
        return false;
    const auto url = urlFrom(*address);
    if (!url || url->second != QLatin1String("https"))
        return false;
    const QString urlHost = url->first.host();
    return !urlHost.isEmpty() && urlHost.toLower() == host.toLower();
}

bool FieldAnchor::isBrowser(const AxApplication& app)
{
    // The line feed keeps a fragment from matching across the join, as "ope" and "ra" would
    // otherwise make "opera".
    const QString id = (app.desktopId + QLatin1Char('\n') + app.windowClass).toLower();
    for (const QString& fragment : browserIdentifierFragments())
        if (id.contains(fragment))
            return true;
    return false;
}

bool FieldAnchor::isBrowserChrome() const
{
    if (!isBrowser(m_app))
        return false;
    Accessibility::Budget budget(*m_ax, captureBudget);
    // A climb cut short by an unreadable parent also counts as the browser's own field, so insert
    // refuses when the page cannot be found.
    return !webAreaAbove(ancestorLimit).has_value();
}

bool FieldAnchor::isEmptyEditor() const
{
    const auto n = m_ax->numberOfCharacters(m_field);
    // An unreadable count is not taken as empty, so ContextTrip::place asks the user before it
    // writes there.
    return n && *n == 0;
}

std::optional<QString> FieldAnchor::boundedDraft() const
{
    Accessibility::Budget budget(*m_ax, captureBudget);
    const auto n = m_ax->numberOfCharacters(m_field);
    // The count is checked before any text is fetched. A draft over the limit is declined whole,
    // not cut short.
    if (!n || *n <= 0 || *n > maximumPacketBytes)
        return std::nullopt;
    const auto text = readSubstring(*m_ax, m_field, AxTextRange{0, *n});
    if (!text || !passesPacketRule(*text) || text->contains(objectReplacement))
        return std::nullopt;
    return text;
}

// unavailable means that no text was put in, though the selection may already have been moved;
// uncertain means that a write was tried and could not be confirmed.
FieldAnchor::Placement FieldAnchor::insert(const QString& text, const std::optional<FieldAnchor>& after,
                                           std::optional<QString>* watch) const
{
    if (watch)
        watch->reset();
    const auto refuse = [](const char* why) {
        qCDebug(lcAnchor) << "nothing written:" << why;
        return Placement::unavailable;
    };
    if (!passesPacketRule(text))
        return refuse("the text fails the packet rule");
    Accessibility& ax = *m_ax;
    Accessibility::Budget budget(ax, insertBudget);

    // A capture that found no focused element may have met a time-out.
    auto captured = capture(ax, m_app);
    if (!captured && captured.error() == CaptureFailure::noFocusedElement && !ax.budgetSpent())
        captured = capture(ax, m_app);
    const auto current = captured ? std::optional(std::move(*captured)) : std::nullopt;
    if (!current || !matches(*current))
        return refuse("focus is no longer on the field");
    const auto role = onceMore(ax, [&] { return ax.role(m_field); });
    if (!role || (*role != AxRole::textArea && *role != AxRole::textField))
        return refuse("not a text field");
    if (!current->m_range)
        return refuse("no selected range");
    if (isBrowserChrome())
        return refuse("a browser's own field");
    const auto subrole = onceMore(ax, [&] { return ax.subrole(m_field); });
    if (subrole && (*subrole == AxSubrole::secureTextField || *subrole == AxSubrole::searchField))
        return refuse("a password or search field");
    const auto settable = onceMore(ax, [&] { return ax.isSelectedTextSettable(m_field); });
    if (!settable || !*settable)
        return refuse("the selected text cannot be set");

    std::optional<FieldAnchor> restored;
    if (after && after->matches(*current) && after->selectionWasDropped(*current)) {
        // Nothing but the selection changed: the captured one still names the
        // same text. Put it back and look again.
        if (!onceMore(ax, [&] { return ax.setSelectedRange(m_field, *after->m_range); }))
            return refuse("the captured selection cannot be put back");
        restored = focused(ax, m_app);
        if (!restored || !matches(*restored) || !restored->m_range)
            return refuse("focus is no longer on the field");
        qCDebug(lcAnchor) << "captured selection put back";
    }
    const FieldAnchor& latest = restored ? *restored : *current;

    const AxTextRange now = *latest.m_range;
    const bool oneLine = *role == AxRole::textField;
    qint64 location = 0;
    QString written;
    if (!after) {
        // Writing replaces what is selected, so without an earlier anchor only a bare caret will
        // do.
        if (now.length != 0)
            return refuse("text is selected");
        location = now.location;
        written = oneLine ? onOneLine(text) : text;
    } else {
        if (!after->matches(latest) || !after->m_range || *after->m_range != now)
            return refuse("the selection changed since capture");
        if (after->m_selection != latest.m_selection)
            return refuse("the selected text changed since capture");
        // Two selections without usable text both hold nullopt and pass the comparison above, so
        // they are refused here. A bare caret goes on.
        if (!after->m_selection && now.length != 0)
            return refuse("a selection without usable text");
        // The text goes behind the selection, which is kept: for location 4 and length 3 the caret
        // is set to 7.
        location = now.end();
        if (!onceMore(ax, [&] { return ax.setSelectedRange(m_field, AxTextRange{location, 0}); }))
            return refuse("the selection cannot be collapsed");
        // A one-line field has no next line: the text follows after a space.
        const QString separator = oneLine ? QStringLiteral(" ") : QStringLiteral("\n");
        const QString lines = oneLine ? onOneLine(text) : text;
        written = location > 0 ? separator + lines : lines;
    }

    // A successful call does not prove where the caret ended up, so it is read back.
    const auto caret = readSelectedRange(ax, m_field);
    if (!caret || *caret != AxTextRange{location, 0})
        return refuse("the caret is not at the insertion point");
    // The whole field as it is right before the write: afterwards it must be
    // exactly this with the text at the insertion point, nothing more (a
    // slice at the insertion point would pass a second copy after it).
    const auto field = wholeText(ax, m_field);
    if (!field || location > field->size())
        return refuse("the field's text cannot be read");
    const auto frontmost = ax.frontmostApplication();
    if (!frontmost || frontmost->pid != m_app.pid)
        return refuse("the application is no longer frontmost");

    // Not made through onceMore: a write that timed out may still have arrived, and a second one
    // would put the text in twice.
    const auto wrote = ax.setSelectedText(m_field, written);
    // The field cannot take this text at all (an application that is written
    // with keys refuses control characters, or a line feed in a one-line
    // field), and nothing was written.
    if (!wrote && wrote.error() == AxError::unsupported && wholeText(ax, m_field) == field)
        return refuse("the field cannot take this text");
    const auto readBack = wholeText(ax, m_field);
    if (!wrote || !readBack)
        return Placement::uncertain;
    // In a text area reading "Hello world" with "Hello" selected, location is 5 and the text "Hi"
    // is written as a line feed and "Hi", so the field must read "Hello", line feed, "Hi world".
    const QString expected = field->left(location) + written + field->mid(location);
    if (*readBack != expected) {
        qCDebug(lcAnchor) << "the field does not read as written:" << readBack->size() << "characters, expected"
                          << expected.size();
        return Placement::uncertain;
    }
    // Filled only after a confirmed insertion into a field that may still change by itself; the
    // caller can compare against it later through readsAs.
    if (watch && ax.mayChangeLate(m_field))
        *watch = expected;
    return Placement::inserted;
}

// No value means that the field could not be read, which is not the same as false, a text that
// differs.
std::optional<bool> FieldAnchor::readsAs(const QString& expected) const
{
    Accessibility::Budget budget(*m_ax, settleReadBudget);
    const auto text = wholeText(*m_ax, m_field);
    if (!text)
        return std::nullopt;
    return *text == expected;
}

bool FieldAnchor::selectionWasDropped(const FieldAnchor& current) const
{
    if (!m_range || !m_text || !current.m_range || current.m_text != m_text || *current.m_range == *m_range)
        return false;
    const AxTextRange now = *current.m_range;
    // For a captured location 4 and length 3 in a text of 20, a caret at 4 or 7, or all 20
    // selected, counts as dropped. A caret at 5 is taken as the user's own move and is left alone.
    const bool collapsed = now.length == 0 && (now.location == m_range->location || now.location == m_range->end());
    const bool allSelected = now == AxTextRange{0, m_text->size()} && !m_text->isEmpty();
    return collapsed || allSelected;
}

} // namespace vantle
