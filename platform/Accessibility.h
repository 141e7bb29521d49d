#pragma once
// Other applications' user-interface elements, read and written through the
// desktop's accessibility service. The terms are those of the palette: an
// application, its focused element and window, an element's role, value,
// selected range, number of characters, settable selected text, parent and
// visible children, and a few attributes (title, document, address).
//
// Text offsets and lengths are UTF-16 code units throughout, the units of
// QString; an implementation converts at its own edge.
//
// Every message goes to another process and may stall. A call made while an
// operation's budget (Accessibility::Budget) is spent fails at once with
// AxError::timedOut and sends nothing, so a walk or a multi-step operation
// against an application that stopped answering ends within its budget plus
// one messaging time-out.

#include "platform/Clock.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vantle {

// A running application as the palette knows it.
struct AxApplication {
    qint64 pid = 0;
    QString name;        // user-visible name; empty when unknown
    QString desktopId;   // desktop-file id, e.g. "org.gnome.Epiphany"; may be empty
    QString windowClass; // class of its window (WM_CLASS); may be empty

    friend bool operator==(const AxApplication&, const AxApplication&) = default;
};

// One element of another application's tree. Two handles are equal when they
// name the same element, however they were obtained.
class AxElement {
public:
    AxElement() = default;
    AxElement(QString key, std::shared_ptr<void> handle)
        : m_key(std::move(key)), m_handle(std::move(handle)) {}
    bool isNull() const { return m_key.isEmpty(); }
    const QString& key() const { return m_key; }
    void* handle() const { return m_handle.get(); }
    friend bool operator==(const AxElement& a, const AxElement& b) { return a.m_key == b.m_key; }

private:
    QString m_key;
    std::shared_ptr<void> m_handle;
};

enum class AxRole {
    other,
    application,
    window,
    textField,   // one-line editable text
    textArea,    // multi-line editable text
    webArea,     // the document of a web page
    staticText,  // text on a page or in a window
    link,
    menuBar,
    toolbar,
    navigation,
    button,      // a push button
};

enum class AxSubrole {
    none,
    secureTextField, // password entry
    searchField,
};

struct AxTextRange {
    qint64 location = 0; // UTF-16 code units
    qint64 length = 0;
    qint64 end() const { return location + length; }
    friend bool operator==(const AxTextRange&, const AxTextRange&) = default;
};

enum class AxError {
    failure,     // the call failed or the element is gone
    noValue,     // the element has no such attribute
    unsupported, // the element does not do that
    timedOut,    // the application did not answer in time, or the budget is spent
    inexact,     // the application's answer contradicts itself (a selection that
                 // does not end at the caret): there is a value, but not one to trust
};

template <typename T>
using AxResult = std::expected<T, AxError>;

// What a capture reads of a focused element, read together: whether it is
// a password field (then nothing else is read), its selected text, its
// selected range (the caret as an empty range) and its whole text.
struct AxFieldText {
    bool secure = false;
    AxResult<QString> selectedText = std::unexpected(AxError::noValue);
    AxResult<AxTextRange> selectedRange = std::unexpected(AxError::noValue);
    AxResult<QString> text = std::unexpected(AxError::noValue);
};

// What a capture reads of an application's focus, in this order: the focused
// element and its process; only when that is the process asked for, the
// element's AxFieldText (nothing of a password field's text); and then,
// unless it is a password field, the application's active window.
struct AxFocusedField {
    AxResult<AxElement> field = std::unexpected(AxError::noValue);
    AxResult<qint64> pid = std::unexpected(AxError::noValue);
    AxFieldText text;
    AxResult<AxElement> window = std::unexpected(AxError::noValue);
};

QString describe(AxError error);

// How text written as keys (into an application that takes no text through
// the accessibility service) goes: told to the writer's typing watch.
struct AxTypingProgress {
    // The user still holds a modifier key (Control, Alt, Super): nothing
    // has been typed yet, and typing waits, bounded, for it to be let go.
    bool waitingForKeys = false;
    qsizetype typed = 0; // UTF-16 units of the text the field shows so far
    qsizetype total = 0;
};

// How a write that went (or was to go) as keys ended.
struct AxTypingEnd {
    enum class Why {
        typed,       // every key typed and shown
        tooLong,     // longer than typingLimit: nothing typed
        keysHeld,    // the user's modifier keys stayed down: nothing typed
        interrupted, // a modifier key went down while typing: stopped there
        stopped,     // the user stopped it (Escape, or the watch said stop)
        failed,      // the field did not show the keys, or lost the focus
    };
    Why why = Why::typed;
    qsizetype typed = 0; // UTF-16 units shown in the field
    qsizetype total = 0;
};

class Accessibility {
public:
    explicit Accessibility(Clock& clock);
    virtual ~Accessibility();
    Accessibility(const Accessibility&) = delete;
    Accessibility& operator=(const Accessibility&) = delete;

    // Whether this process may use the accessibility service of other
    // applications.
    virtual bool isTrusted() = 0;
    // The prompt: turns the service on. Only when the user asks for it.
    // Returns whether the process is trusted afterwards.
    virtual bool requestTrust() = 0;

    // The application that owns the active window, if any.
    virtual std::optional<AxApplication> frontmostApplication() = 0;
    virtual bool isTerminated(const AxApplication& app) = 0;
    virtual qint64 ownProcessId() const;

    // An operation's overall budget. Budgets nest: the nearer deadline holds.
    class Budget {
    public:
        Budget(Accessibility& ax, std::chrono::milliseconds budget);
        ~Budget();
        Budget(const Budget&) = delete;
        Budget& operator=(const Budget&) = delete;

    private:
        Accessibility& m_ax;
    };
    bool budgetSpent() const;
    Clock& clock() const { return m_clock; }

    // Text is typed as keys up to this many UTF-16 units; a longer text is
    // refused whole (AxError::unsupported, nothing written).
    static constexpr qsizetype typingLimit = 20000;

    // Watches the writes that go as keys while it lives (the innermost
    // watch, when they nest): told before the first key while the user's
    // modifier keys are still down, and after every run of keys; its answer
    // false stops the typing there. Whatever set text as keys meanwhile
    // tells how it ended.
    class TypingWatch {
    public:
        TypingWatch(Accessibility& ax, std::function<bool(const AxTypingProgress&)> told);
        ~TypingWatch();
        TypingWatch(const TypingWatch&) = delete;
        TypingWatch& operator=(const TypingWatch&) = delete;
        // How the last write as keys ended; none when nothing went as keys.
        const std::optional<AxTypingEnd>& ended() const { return m_ended; }

    private:
        friend class Accessibility;
        Accessibility& m_ax;
        std::function<bool(const AxTypingProgress&)> m_told;
        std::optional<AxTypingEnd> m_ended;
    };

    // Stretches the limits put on other applications by factor (at least
    // 1): every operation's budget here, and a layer's messaging time-outs
    // and its waits for a change to show. For a machine so loaded that
    // applications answer several times slower than usual (a test runner
    // beside other work); 1 unless set.
    void setLoadFactor(int factor);
    int loadFactor() const { return m_loadFactor; }
    // Messages sent so far (every call below counts one).
    qint64 messageCount() const { return m_messages; }

    // The element of an application, and the time-out for messages to it.
    AxResult<AxElement> applicationElement(const AxApplication& app);
    void setMessagingTimeout(const AxElement& application, std::chrono::milliseconds timeout);

    AxResult<AxElement> focusedElement(const AxElement& application);
    AxResult<AxElement> focusedWindow(const AxElement& application);
    AxResult<qint64> processId(const AxElement& element);
    AxResult<AxRole> role(const AxElement& element);
    AxResult<AxSubrole> subrole(const AxElement& element);
    AxResult<AxElement> parent(const AxElement& element);
    AxResult<QList<AxElement>> visibleChildren(const AxElement& element);

    // Text.
    AxResult<QString> selectedText(const AxElement& element);
    AxResult<AxTextRange> selectedRange(const AxElement& element);
    AxResult<void> setSelectedRange(const AxElement& element, AxTextRange range);
    AxResult<qint64> numberOfCharacters(const AxElement& element);
    AxResult<QString> stringForRange(const AxElement& element, AxTextRange range);
    AxResult<bool> isSelectedTextSettable(const AxElement& element);
    // Everything of AxFieldText in one go, with as few messages as the
    // layer allows; the same answers as the single calls.
    AxFieldText fieldText(const AxElement& element);
    // The focused field of an application as a capture reads it, with as
    // few round trips as the layer allows; the same answers as
    // focusedElement, processId, fieldText and focusedWindow one after the
    // other. meanwhile, work of the caller's own that needs no answer of
    // this call, may be run once while answers are on their way (or not
    // at all: the caller sees to it then).
    //
    // lostAfter (a mark of focusEventsHeard): the element that last took the
    // focus in the application counts as focused when all it did since was
    // lose the focus, after that mark (the keyboard taken by a grab of ours
    // that began then), with nothing of the application focused after it.
    // Every other check stays as it is.
    AxFocusedField focusedField(const AxElement& application, qint64 pid,
                                const std::function<void()>& meanwhile = {},
                                std::optional<qint64> lostAfter = std::nullopt);
    // Focus events this layer has heard so far, taken or lost: a mark that
    // later focus losses are compared with (focusedField's lostAfter).
    qint64 focusEventsHeard() const { return m_focusEventsHeard; }
    // The application a capture is likely to read next (the last one's):
    // a layer may send focusedField's first questions to it now, so that
    // their answers come while the caller reads the frontmost application.
    // Only the next focusedField of that application, made soon after, takes
    // them; any other drops them and asks anew. Nothing is asked without trust.
    void prepareFocusedField(const AxApplication& likely);
    // Runs wake once, from context's event loop, the next time this layer
    // hears that an element of an application took the keyboard focus (a
    // toolkit that counted its field unfocused while another program held
    // the keyboard reports it focused again) or that the element focused
    // last lost it; nothing once context is gone.
    // A later call replaces the wake; a null context clears it. A layer that
    // hears no such events never runs it: a caller keeps a timer of its own.
    void wakeOnFocus(QObject* context, std::function<void()> wake);
    // Replaces the selected text (types at the caret when nothing is selected).
    // AxError::unsupported: the element cannot take this text, and nothing
    // was written.
    AxResult<void> setSelectedText(const AxElement& element, const QString& text);
    // The last text written into element went in as keys after its
    // application had said it took an insert that it had not applied by
    // then: that insert may still land, a while later. A caller watches such
    // a field for a while after placing. Sends nothing.
    bool mayChangeLate(const AxElement& element) const { return doMayChangeLate(element); }

    // Attributes. title and value give strings; document and url give a
    // QUrl or a QString as the application reports them.
    AxResult<QString> title(const AxElement& element);
    AxResult<QVariant> document(const AxElement& element);
    AxResult<QVariant> url(const AxElement& element);
    AxResult<QVariant> value(const AxElement& element);
    // Driving another application's own controls: an element's description
    // and placeholder text, whether it is enabled, focusing it, replacing its
    // whole text, and pressing it (its default action).
    AxResult<QString> description(const AxElement& element);
    AxResult<QString> placeholder(const AxElement& element);
    AxResult<bool> isEnabled(const AxElement& element);
    AxResult<void> setFocused(const AxElement& element);
    AxResult<void> setValue(const AxElement& element, const QString& text);
    AxResult<void> press(const AxElement& element);

protected:
    virtual AxResult<AxElement> doApplicationElement(const AxApplication& app) = 0;
    virtual void doSetMessagingTimeout(const AxElement& application, std::chrono::milliseconds timeout) = 0;
    virtual AxResult<AxElement> doFocusedElement(const AxElement& application) = 0;
    virtual AxResult<AxElement> doFocusedWindow(const AxElement& application) = 0;
    virtual AxResult<qint64> doProcessId(const AxElement& element) = 0;
    virtual AxResult<AxRole> doRole(const AxElement& element) = 0;
    virtual AxResult<AxSubrole> doSubrole(const AxElement& element) = 0;
    virtual AxResult<AxElement> doParent(const AxElement& element) = 0;
    virtual AxResult<QList<AxElement>> doVisibleChildren(const AxElement& element) = 0;
    virtual AxResult<QString> doSelectedText(const AxElement& element) = 0;
    virtual AxResult<AxTextRange> doSelectedRange(const AxElement& element) = 0;
    virtual AxResult<void> doSetSelectedRange(const AxElement& element, AxTextRange range) = 0;
    virtual AxResult<qint64> doNumberOfCharacters(const AxElement& element) = 0;
    virtual AxResult<QString> doStringForRange(const AxElement& element, AxTextRange range) = 0;
    virtual AxResult<bool> doIsSelectedTextSettable(const AxElement& element) = 0;
    virtual AxResult<void> doSetSelectedText(const AxElement& element, const QString& text) = 0;
    virtual AxResult<QString> doTitle(const AxElement& element) = 0;
    virtual AxResult<QVariant> doDocument(const AxElement& element) = 0;
    virtual AxResult<QVariant> doUrl(const AxElement& element) = 0;
    virtual AxResult<QVariant> doValue(const AxElement& element) = 0;
    // The single calls, one after the other; a layer that can read them
    // together does so.
    virtual AxFieldText doFieldText(const AxElement& element);
    virtual AxFocusedField doFocusedField(const AxElement& application, qint64 pid,
                                          const std::function<void()>& meanwhile, std::optional<qint64> lostAfter);
    // The element that last took the focus in an application, when it has
    // lost it since with nothing of the application focused after it, and
    // the mark (focusEventsHeard) the loss was heard at. None by default.
    struct FocusLoss {
        AxElement element;
        qint64 heard = 0;
    };
    virtual std::optional<FocusLoss> doFocusLoss(const AxElement& application);
    virtual void doPrepareFocusedField(const AxApplication& likely);
    virtual AxResult<QString> doDescription(const AxElement& element);
    virtual AxResult<QString> doPlaceholder(const AxElement& element);
    virtual AxResult<bool> doIsEnabled(const AxElement& element);
    virtual AxResult<void> doSetFocused(const AxElement& element);
    virtual AxResult<void> doSetValue(const AxElement& element, const QString& text);
    virtual AxResult<void> doPress(const AxElement& element);
    virtual bool doMayChangeLate(const AxElement& element) const;

    // Time left of the innermost budget (none when no budget is open).
    std::optional<std::chrono::milliseconds> budgetLeft() const;
    // Gives every open budget at least time from now: typing text as keys
    // takes time with its length, so each run of keys has time of its own.
    void renewBudgets(std::chrono::milliseconds time);
    // Typing as keys tells its watch (none: it goes on), and how it ended.
    bool typingProgress(const AxTypingProgress& progress);
    void typingEnded(const AxTypingEnd& end);
    // A layer calls these when it hears that an element took the focus, or
    // that the element focused last lost it: the wake waiting, if any, is
    // queued on its context. focusLost returns the loss's mark.
    void focusTaken();
    qint64 focusLost();

private:
    bool admit(const AxElement& element);

    Clock& m_clock;
    QPointer<QObject> m_wakeContext;
    std::function<void()> m_wake;
    std::vector<qint64> m_deadlines; // monotonic ms, innermost last
    std::vector<TypingWatch*> m_typingWatches; // innermost last
    qint64 m_messages = 0;
    qint64 m_focusEventsHeard = 0;
    int m_loadFactor = 1;
};

// Offsets between UTF-16 code units (ours) and Unicode code points (the
// accessibility service's). A UTF-16 offset that falls inside a surrogate
// pair, or lies beyond the text, has no code-point counterpart.
std::optional<qint64> utf16ToCodePoints(const QString& text, qint64 utf16Offset);
std::optional<qint64> codePointsToUtf16(const QString& text, qint64 codePointOffset);

} // namespace vantle
