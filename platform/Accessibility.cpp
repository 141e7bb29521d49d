/*
 * Puts common rules in front of the platform's accessibility calls: most public calls pass through
 * admit, which refuses null elements and spent time budgets and counts the rest, and then reach a
 * virtual do method that an implementation supplies. Budgets and typing watches are scoped objects
 * that register themselves on stacks here, and the innermost one counts. Focus events advance a
 * counter and fire a wake that is used up by its first run. The two functions at the end convert
 * text offsets between UTF-16 units and code points.
 */
#include "platform/Accessibility.h"

#include <QMetaObject>

#include <unistd.h>

#include <algorithm>
#include <utility>

namespace vantle {

QString describe(AxError error)
{
    switch (error) {
    case AxError::failure:
        return QStringLiteral("The accessibility call failed.");
    case AxError::noValue:
        return QStringLiteral("The element has no such value.");
    case AxError::unsupported:
        return QStringLiteral("The element does not support that.");
    case AxError::timedOut:
        return QStringLiteral("The application did not answer in time.");
    case AxError::inexact:
        return QStringLiteral("The application's answer could not be read exactly.");
    }
    // Reached only by a value outside the listed errors; such a value gives an empty text.
    return {};
}

Accessibility::Accessibility(Clock& clock) : m_clock(clock) {}

Accessibility::~Accessibility() = default;

qint64 Accessibility::ownProcessId() const { return static_cast<qint64>(::getpid()); }

Accessibility::Budget::Budget(Accessibility& ax, std::chrono::milliseconds budget) : m_ax(ax)
{
    // The load factor stretches the budget, but an inner budget can never outlast the one around
    // it. At time 1000 with factor 2, a budget of 300 ms ends at 1600, or at 1500 if the outer one
    // ends there.
    qint64 deadline = ax.m_clock.monotonicMs() + budget.count() * ax.m_loadFactor;
    if (!ax.m_deadlines.empty())
        deadline = std::min(deadline, ax.m_deadlines.back());
    ax.m_deadlines.push_back(deadline);
}

// Removes whichever deadline is last, so budgets must end in the reverse order of their creation,
// as scoped locals do.
Accessibility::Budget::~Budget() { m_ax.m_deadlines.pop_back(); }

// Applies to budgets opened afterwards; deadlines already set keep their time. Factors below 1
// count as 1, so a budget is never shortened.
void Accessibility::setLoadFactor(int factor) { m_loadFactor = std::max(1, factor); }

bool Accessibility::doMayChangeLate(const AxElement&) const { return false; }

// Without a budget time is unlimited. A deadline counts as spent at the very millisecond it is
// reached.
bool Accessibility::budgetSpent() const
{
    return !m_deadlines.empty() && m_clock.monotonicMs() >= m_deadlines.back();
}

// No value means no limit, while zero means that a limit exists and is used up; callers must keep
// the two apart.
std::optional<std::chrono::milliseconds> Accessibility::budgetLeft() const
{
    if (m_deadlines.empty())
        return std::nullopt;
    return std::chrono::milliseconds(std::max<qint64>(0, m_deadlines.back() - m_clock.monotonicMs()));
}

// Moves every open deadline, not just the innermost, and only ever later. At time 1000 with 200
// ms, deadlines of 1500 and 1100 become 1500 and 1200, so an inner one still ends no later than
// its outer one. The load factor is not applied here.
void Accessibility::renewBudgets(std::chrono::milliseconds time)
{
    const qint64 until = m_clock.monotonicMs() + time.count();
    for (qint64& deadline : m_deadlines)
        deadline = std::max(deadline, until);
}

Accessibility::TypingWatch::TypingWatch(Accessibility& ax, std::function<bool(const AxTypingProgress&)> told)
    : m_ax(ax), m_told(std::move(told))
{
    m_ax.m_typingWatches.push_back(this);
}

Accessibility::TypingWatch::~TypingWatch()
{
    // Erased by address rather than popped, so watches may end in any order.
    std::erase(m_ax.m_typingWatches, this);
}

// Asks only the innermost watch. If there is none, or it has no function, the answer is true;
// outer watches are not tried.
bool Accessibility::typingProgress(const AxTypingProgress& progress)
{
    if (m_typingWatches.empty() || !m_typingWatches.back()->m_told)
        return true;
    // The watch may run other work meanwhile: a copy outlives its replacement.
    const auto told = m_typingWatches.back()->m_told;
    return told(progress);
}

void Accessibility::typingEnded(const AxTypingEnd& end)
{
    if (!m_typingWatches.empty())
        m_typingWatches.back()->m_ended = end;
}

// Holds one wake at a time: a new call replaces the earlier one, and a null context cancels it.
void Accessibility::wakeOnFocus(QObject* context, std::function<void()> wake)
{
    m_wakeContext = context;
    m_wake = context ? std::move(wake) : std::function<void()>();
}

// Counts the loss as a focus event too, and returns the count including it.
qint64 Accessibility::focusLost()
{
    focusTaken();
    return m_focusEventsHeard;
}

void Accessibility::focusTaken()
{
    ++m_focusEventsHeard;
    if (!m_wake)
        return;
    // Not run inside the layer's own event delivery: the wake may ask the
    // layer again.
    const QPointer<QObject> context = std::exchange(m_wakeContext, nullptr);
    // Both are taken out before the call is queued, so a burst of events wakes once until
    // wakeOnFocus is called again. If the context is gone, the wake is dropped.
    std::function<void()> wake = std::exchange(m_wake, {});
    if (context)
        QMetaObject::invokeMethod(context, std::move(wake), Qt::QueuedConnection);
}

// A refused call is not counted as a message and never reaches the implementation.
bool Accessibility::admit(const AxElement& element)
{
    if (element.isNull() || budgetSpent())
        return false;
    ++m_messages;
    return true;
}

namespace {
template <typename T>
AxResult<T> refused(const AxElement& element)
{
    // Must name the same cause that made admit refuse: a null element is a failure even when the
    // budget is spent too, and otherwise only the budget can be the reason.
    return std::unexpected(element.isNull() ? AxError::failure : AxError::timedOut);
}
} // namespace

AxResult<AxElement> Accessibility::applicationElement(const AxApplication& app)
{
    if (budgetSpent())
        return std::unexpected(AxError::timedOut);
    ++m_messages;
    return doApplicationElement(app);
}

// Goes round admit on purpose of its contract: it works with a spent budget and is not counted as
// a message.
void Accessibility::setMessagingTimeout(const AxElement& application, std::chrono::milliseconds timeout)
{
    if (!application.isNull())
        doSetMessagingTimeout(application, timeout);
}

// Expands to the whole body of a method, returns included, and relies on the parameter being
// called element. The call is evaluated only after admission.
#define VANTLE_AX_CALL(T, call)          \
    if (!admit(element))                  \
        return refused<T>(element);       \
    return call;

AxResult<AxElement> Accessibility::focusedElement(const AxElement& element)
{
    VANTLE_AX_CALL(AxElement, doFocusedElement(element))
}
AxResult<AxElement> Accessibility::focusedWindow(const AxElement& element)
{
    VANTLE_AX_CALL(AxElement, doFocusedWindow(element))
}
AxResult<qint64> Accessibility::processId(const AxElement& element)
{
    VANTLE_AX_CALL(qint64, doProcessId(element))
}
AxResult<AxRole> Accessibility::role(const AxElement& element) { VANTLE_AX_CALL(AxRole, doRole(element)) }
AxResult<AxSubrole> Accessibility::subrole(const AxElement& element)
{
    VANTLE_AX_CALL(AxSubrole, doSubrole(element))
}
AxResult<AxElement> Accessibility::parent(const AxElement& element)
{
    VANTLE_AX_CALL(AxElement, doParent(element))
}
AxResult<QList<AxElement>> Accessibility::visibleChildren(const AxElement& element)
{
    VANTLE_AX_CALL(QList<AxElement>, doVisibleChildren(element))
}
AxResult<QString> Accessibility::selectedText(const AxElement& element)
{
    VANTLE_AX_CALL(QString, doSelectedText(element))
}
AxResult<AxTextRange> Accessibility::selectedRange(const AxElement& element)
{
    VANTLE_AX_CALL(AxTextRange, doSelectedRange(element))
}
AxResult<void> Accessibility::setSelectedRange(const AxElement& element, AxTextRange range)
{
    VANTLE_AX_CALL(void, doSetSelectedRange(element, range))
}
AxResult<qint64> Accessibility::numberOfCharacters(const AxElement& element)
{
    VANTLE_AX_CALL(qint64, doNumberOfCharacters(element))
}
AxResult<QString> Accessibility::stringForRange(const AxElement& element, AxTextRange range)
{
    // Checked before admission, so a negative range is neither counted nor sent.
    if (range.location < 0 || range.length < 0)
        return std::unexpected(AxError::failure);
    VANTLE_AX_CALL(QString, doStringForRange(element, range))
}
AxResult<bool> Accessibility::isSelectedTextSettable(const AxElement& element)
{
    VANTLE_AX_CALL(bool, doIsSelectedTextSettable(element))
}
AxResult<void> Accessibility::setSelectedText(const AxElement& element, const QString& text)
{
    VANTLE_AX_CALL(void, doSetSelectedText(element, text))
}
// The whole reading is admitted and counted as one message. On refusal all three readings carry
// the same error.
AxFieldText Accessibility::fieldText(const AxElement& element)
{
    if (!admit(element)) {
        const AxError why = element.isNull() ? AxError::failure : AxError::timedOut;
        return AxFieldText{false, std::unexpected(why), std::unexpected(why), std::unexpected(why)};
    }
    return doFieldText(element);
}

AxFieldText Accessibility::doFieldText(const AxElement& element)
{
    // Each read goes out only while the operation's budget lasts, as a
    // single call would.
    const auto spent = [this] { return budgetSpent(); };
    // Every reading starts as timed out, so an early return leaves the right error in those that
    // were not reached.
    const auto timedOut = std::unexpected(AxError::timedOut);
    AxFieldText field{false, timedOut, timedOut, timedOut};
    const auto subrole = doSubrole(element);
    field.secure = subrole && *subrole == AxSubrole::secureTextField;
    // A secure field is left before any of its text is requested; its readings keep their initial
    // error.
    if (field.secure || spent())
        return field;
    field.selectedText = doSelectedText(element);
    if (spent())
        return field;
    field.selectedRange = doSelectedRange(element);
    if (spent())
        return field;
    const auto n = doNumberOfCharacters(element);
    // A count of zero gives an empty text without another request, and a negative count is a
    // failure. If the budget runs out after the count, the text stays timed out.
    if (!n)
        field.text = std::unexpected(n.error());
    else if (*n <= 0)
        field.text = *n == 0 ? AxResult<QString>(QString()) : std::unexpected(AxError::failure);
    else if (!spent())
        field.text = doStringForRange(element, AxTextRange{0, *n});
    return field;
}

AxFocusedField Accessibility::focusedField(const AxElement& application, qint64 pid,
                                           const std::function<void()>& meanwhile, std::optional<qint64> lostAfter)
{
    if (!admit(application)) {
        AxFocusedField refusedField;
        refusedField.field = refused<AxElement>(application);
        return refusedField;
    }
    return doFocusedField(application, pid, meanwhile, lostAfter);
}

// Only a hint, with no result to report. It is dropped for an invalid process id, for this process
// itself, for a spent budget, or without accessibility permission.
void Accessibility::prepareFocusedField(const AxApplication& likely)
{
    if (likely.pid > 0 && likely.pid != ownProcessId() && !budgetSpent() && isTrusted())
        doPrepareFocusedField(likely);
}

void Accessibility::doPrepareFocusedField(const AxApplication&) {}

// By default no loss is known, so the mark given to focusedField changes nothing.
std::optional<Accessibility::FocusLoss> Accessibility::doFocusLoss(const AxElement&) { return std::nullopt; }

// Uses the public calls, so each step is admitted and counted again and the budget can stop it
// midway. The order matters: the owner is checked before any text is read, and the window is asked
// for last.
AxFocusedField Accessibility::doFocusedField(const AxElement& application, qint64 pid,
                                             const std::function<void()>& meanwhile, std::optional<qint64> lostAfter)
{
    AxFocusedField focus;
    focus.field = focusedElement(application);
    // Nothing focused: the field whose only loss came after the mark is
    // taken as it is.
    if (lostAfter && !focus.field && focus.field.error() == AxError::noValue) {
        // Strictly later than the mark: with a mark of 7, a loss heard as 7 is ignored and one
        // heard as 8 is used. Other errors, such as a timeout, do not lead here.
        if (const auto loss = doFocusLoss(application); loss && loss->heard > *lostAfter)
            focus.field = loss->element;
    }
    if (!focus.field || focus.field->isNull())
        return focus;
    focus.pid = processId(*focus.field);
    // A field of another process is returned with its process id but without text or window.
    if (!focus.pid || *focus.pid != pid)
        return focus;
    focus.text = fieldText(*focus.field);
    if (focus.text.secure)
        return focus;
    // Runs once the text has been read, so nothing it does can alter that reading; it is skipped
    // for secure fields.
    if (meanwhile)
        meanwhile();
    focus.window = focusedWindow(application);
    return focus;
}

AxResult<QString> Accessibility::title(const AxElement& element) { VANTLE_AX_CALL(QString, doTitle(element)) }
AxResult<QVariant> Accessibility::document(const AxElement& element)
{
    VANTLE_AX_CALL(QVariant, doDocument(element))
}
AxResult<QVariant> Accessibility::url(const AxElement& element) { VANTLE_AX_CALL(QVariant, doUrl(element)) }
AxResult<QVariant> Accessibility::value(const AxElement& element) { VANTLE_AX_CALL(QVariant, doValue(element)) }
AxResult<QString> Accessibility::description(const AxElement& element) { VANTLE_AX_CALL(QString, doDescription(element)) }
AxResult<QString> Accessibility::placeholder(const AxElement& element) { VANTLE_AX_CALL(QString, doPlaceholder(element)) }
AxResult<bool> Accessibility::isEnabled(const AxElement& element) { VANTLE_AX_CALL(bool, doIsEnabled(element)) }
AxResult<void> Accessibility::setFocused(const AxElement& element) { VANTLE_AX_CALL(void, doSetFocused(element)) }
AxResult<void> Accessibility::setValue(const AxElement& element, const QString& text)
{
    VANTLE_AX_CALL(void, doSetValue(element, text))
}
AxResult<void> Accessibility::press(const AxElement& element) { VANTLE_AX_CALL(void, doPress(element)) }

// Implementations that cannot drive controls say so.
AxResult<QString> Accessibility::doDescription(const AxElement&) { return std::unexpected(AxError::unsupported); }
AxResult<QString> Accessibility::doPlaceholder(const AxElement&) { return std::unexpected(AxError::unsupported); }
AxResult<bool> Accessibility::doIsEnabled(const AxElement&) { return std::unexpected(AxError::unsupported); }
AxResult<void> Accessibility::doSetFocused(const AxElement&) { return std::unexpected(AxError::unsupported); }
AxResult<void> Accessibility::doSetValue(const AxElement&, const QString&) { return std::unexpected(AxError::unsupported); }
AxResult<void> Accessibility::doPress(const AxElement&) { return std::unexpected(AxError::unsupported); }

#undef VANTLE_AX_CALL

// Gives no value for an offset outside the text or between the halves of a surrogate pair. For
// "a", one emoji and "b" (4 units), offset 3 gives 2 and offset 2 gives none.
std::optional<qint64> utf16ToCodePoints(const QString& text, qint64 utf16Offset)
{
    if (utf16Offset < 0 || utf16Offset > text.size())
        return std::nullopt;
    if (utf16Offset > 0 && utf16Offset < text.size() && text.at(utf16Offset).isLowSurrogate()
        && text.at(utf16Offset - 1).isHighSurrogate())
        return std::nullopt;
    qint64 points = 0;
    for (qint64 i = 0; i < utf16Offset; ++i) {
        // A pair counts as one point; a lone surrogate counts as one by itself.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++points;
    }
    return points;
}

// The reverse walk, which never stops inside a pair. In that same text, offset 2 gives 3, offset 3
// gives 4 (the end, still valid), and offset 4 gives no value.
std::optional<qint64> codePointsToUtf16(const QString& text, qint64 codePointOffset)
{
    if (codePointOffset < 0)
        return std::nullopt;
    qint64 i = 0;
    for (qint64 points = 0; points < codePointOffset; ++points) {
        if (i >= text.size())
            return std::nullopt;
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            i += 2;
        else
            ++i;
    }
    return i;
}

} // namespace vantle
