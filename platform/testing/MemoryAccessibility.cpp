/*
 * Keeps a tree of accessibility nodes in one indexed store, where a node's id is its index, and
 * answers the layer's calls from it. An element carries a "memory:" key and its id as handle;
 * lookup turns it back into an entry, after running the test's hook and before applying the
 * failures set on the node. Trees grow from addApplication down through addChild, and focus is
 * kept on the root entry. Text is written by doSetSelectedText, which can switch to simulated
 * typing, or by doSetValue.
 */
#include "platform/testing/MemoryAccessibility.h"

namespace vantle {

MemoryAccessibility::Node MemoryAccessibility::textField(QString text, std::optional<AxTextRange> selection)
{
    Node n;
    n.role = AxRole::textField;
    n.hasText = true;
    // Without a selection the caret goes to the end: "abc" gets {3, 0}. This has to come before
    // the move below, which may leave text empty.
    n.selection = selection.value_or(AxTextRange{text.size(), 0});
    n.text = std::move(text);
    return n;
}

MemoryAccessibility::Node MemoryAccessibility::textArea(QString text, std::optional<AxTextRange> selection)
{
    Node n = textField(std::move(text), selection);
    n.role = AxRole::textArea;
    return n;
}

MemoryAccessibility::Node MemoryAccessibility::ofRole(AxRole role)
{
    Node n;
    n.role = role;
    return n;
}

MemoryAccessibility::MemoryAccessibility(Clock& clock) : Accessibility(clock) {}

MemoryAccessibility::~MemoryAccessibility() = default;

// Adds a root. A second application with the same pid takes over the pid's place in
// m_applications, so doApplicationElement then finds the newer one.
MemoryAccessibility::NodeId MemoryAccessibility::addApplication(const AxApplication& app)
{
    Entry e;
    e.node.role = AxRole::application;
    e.node.title = app.name;
    e.pid = app.pid;
    m_entries.push_back(std::move(e));
    // The third entry gets id 2. Ids stay valid only while entries are neither removed nor
    // reordered.
    const NodeId id = static_cast<NodeId>(m_entries.size()) - 1;
    m_applications.insert(app.pid, id);
    return id;
}

// The parent must be an existing id, since it is used as an index unchecked. The child takes over
// its parent's pid, so a whole tree carries the pid of its application.
MemoryAccessibility::NodeId MemoryAccessibility::addChild(NodeId parent, Node node)
{
    Entry e;
    e.node = std::move(node);
    e.parent = parent;
    e.pid = m_entries[parent].pid;
    m_entries.push_back(std::move(e));
    const NodeId id = static_cast<NodeId>(m_entries.size()) - 1;
    m_entries[parent].children.push_back(id);
    return id;
}

MemoryAccessibility::Node& MemoryAccessibility::node(NodeId id) { return m_entries[id].node; }
const MemoryAccessibility::Node& MemoryAccessibility::node(NodeId id) const { return m_entries[id].node; }
MemoryAccessibility::NodeId MemoryAccessibility::parentOf(NodeId id) const { return m_entries[id].parent; }

// Each call makes a new handle, while the key, such as "memory:5", is the same for the same node.
// The prefix is what the other methods test before they cast a handle to NodeId.
AxElement MemoryAccessibility::element(NodeId id) const
{
    return AxElement(QStringLiteral("memory:%1").arg(id), std::make_shared<NodeId>(id));
}

// A loss is recorded only on the step from some focus to none. Taking focus wipes the record, and
// clearing the focus a second time keeps the first one.
void MemoryAccessibility::setFocus(NodeId application, std::optional<NodeId> element)
{
    Entry& app = m_entries[application];
    const std::optional<NodeId> had = std::exchange(app.focus, element);
    if (element) {
        app.focusLoss.reset();
        focusTaken();
    } else if (had) {
        // The record is in place before focusLost runs; what that returns then becomes its heard
        // value.
        app.focusLoss = FocusLoss{this->element(*had), 0};
        app.focusLoss->heard = focusLost();
    }
}

std::optional<Accessibility::FocusLoss> MemoryAccessibility::doFocusLoss(const AxElement& application)
{
    // Heard earlier, as the layer's own record: no message.
    if (!application.handle() || !application.key().startsWith(QStringLiteral("memory:")))
        return std::nullopt;
    const NodeId id = *static_cast<NodeId*>(application.handle());
    // The id comes from outside, so it is checked before it is used as an index.
    if (id < 0 || id >= static_cast<NodeId>(m_entries.size()))
        return std::nullopt;
    // As the AT-SPI layer: only an element with text.
    const auto& loss = m_entries[id].focusLoss;
    // hasText is read at the time of asking, so a node changed since the loss is judged by its
    // present state.
    if (!loss || !m_entries[*static_cast<NodeId*>(loss->element.handle())].node.hasText)
        return std::nullopt;
    return loss;
}

void MemoryAccessibility::setFocusedWindow(NodeId application, std::optional<NodeId> window)
{
    m_entries[application].focusedWindow = window;
}

// Changes only what doProcessId answers. The entry's own pid stays, and children added later
// inherit that one.
void MemoryAccessibility::setReportedProcess(NodeId id, qint64 pid) { m_entries[id].reportedPid = pid; }

void MemoryAccessibility::setTerminated(qint64 pid, bool terminated)
{
    if (terminated)
        m_terminated.insert(pid);
    else
        m_terminated.remove(pid);
}

// Trust is granted at once, and the request itself is remembered.
bool MemoryAccessibility::requestTrust()
{
    m_trustRequested = true;
    m_trusted = true;
    return true;
}

qint64 MemoryAccessibility::ownProcessId() const
{
    return m_ownPid ? *m_ownPid : Accessibility::ownProcessId();
}

// Runs at the start of each lookup, before the element is examined, so the hook also runs for
// calls that then fail.
void MemoryAccessibility::spend()
{
    if (m_afterMessage)
        m_afterMessage();
}

// Returns the entry of an element, or null with the reason in m_lookupError. The call name is
// matched against the node's failure sets; an empty name skips both. Read m_lookupError before the
// next lookup, which resets it, and do not rely on an entry across one, since the hook may change
// the tree.
MemoryAccessibility::Entry* MemoryAccessibility::lookup(const AxElement& element, const QString& call)
{
    spend();
    m_lookupError = AxError::failure;
    // The handle is untyped, so the key must show that it holds a NodeId before the cast below.
    if (!element.handle() || !element.key().startsWith(QStringLiteral("memory:")))
        return nullptr;
    const NodeId id = *static_cast<NodeId*>(element.handle());
    if (id < 0 || id >= static_cast<NodeId>(m_entries.size()))
        return nullptr;
    Entry* e = &m_entries[id];
    // remove is true only when the name was in the set, so the timeout strikes once. A call named
    // in both sets times out first and fails from then on.
    if (!call.isEmpty() && e->node.timingOutOnce.remove(call)) {
        m_lookupError = AxError::timedOut;
        return nullptr;
    }
    if (!call.isEmpty() && e->node.failing.contains(call))
        return nullptr;
    return e;
}

// Finds the root by pid without a lookup: the hook does not run, and a pid marked as terminated
// still gets its element.
AxResult<AxElement> MemoryAccessibility::doApplicationElement(const AxApplication& app)
{
    const auto it = m_applications.constFind(app.pid);
    if (it == m_applications.constEnd())
        return std::unexpected(AxError::failure);
    return element(*it);
}

// One value serves for the whole store; the element is ignored.
void MemoryAccessibility::doSetMessagingTimeout(const AxElement&, std::chrono::milliseconds timeout)
{
    m_timeout = timeout;
}

AxResult<AxElement> MemoryAccessibility::doFocusedElement(const AxElement& application)
{
    Entry* e = lookup(application, failFocusedElement);
    if (!e)
        return std::unexpected(m_lookupError);
    // An entry without focus answers noValue, which a caller can tell from a call that failed.
    if (!e->focus)
        return std::unexpected(AxError::noValue);
    return element(*e->focus);
}

AxResult<AxElement> MemoryAccessibility::doFocusedWindow(const AxElement& application)
{
    Entry* e = lookup(application, failFocusedWindow);
    if (!e)
        return std::unexpected(m_lookupError);
    if (!e->focusedWindow)
        return std::unexpected(AxError::noValue);
    return element(*e->focusedWindow);
}

AxResult<qint64> MemoryAccessibility::doProcessId(const AxElement& el)
{
    Entry* e = lookup(el, failProcessId);
    if (!e)
        return std::unexpected(m_lookupError);
    return e->reportedPid.value_or(e->pid);
}

AxResult<AxRole> MemoryAccessibility::doRole(const AxElement& el)
{
    Entry* e = lookup(el, failRole);
    if (!e)
        return std::unexpected(m_lookupError);
    return e->node.role;
}

AxResult<AxSubrole> MemoryAccessibility::doSubrole(const AxElement& el)
{
    Entry* e = lookup(el, failSubrole);
    if (!e)
        return std::unexpected(m_lookupError);
    return e->node.subrole;
}

AxResult<AxElement> MemoryAccessibility::doParent(const AxElement& el)
{
    Entry* e = lookup(el, failParent);
    if (!e)
        return std::unexpected(m_lookupError);
    // A negative parent marks a root, where a walk upwards ends.
    if (e->parent < 0)
        return std::unexpected(AxError::noValue);
    return element(e->parent);
}

AxResult<QList<AxElement>> MemoryAccessibility::doVisibleChildren(const AxElement& el)
{
    Entry* e = lookup(el, failChildren);
    if (!e)
        return std::unexpected(m_lookupError);
    QList<AxElement> out;
    // Children come in the order they were added. Leaving out a hidden one also puts everything
    // below it out of reach of a walk from the top.
    for (NodeId c : e->children)
        if (m_entries[c].node.visible)
            out.push_back(element(c));
    return out;
}

AxResult<QString> MemoryAccessibility::doSelectedText(const AxElement& el)
{
    Entry* e = lookup(el, failSelectedText);
    if (!e)
        return std::unexpected(m_lookupError);
    if (!e->node.hasText)
        return std::unexpected(AxError::noValue);
    // inexactSelection sits in the failing set but is not the name lookup was given, so the call
    // gets this far and reports the selection as inexact.
    if (e->node.failing.contains(inexactSelection))
        return std::unexpected(AxError::inexact);
    // With "abcdef" and a selection of {2, 3} this gives "cde".
    return e->node.text.mid(e->node.selection.location, e->node.selection.length);
}

AxResult<AxTextRange> MemoryAccessibility::doSelectedRange(const AxElement& el)
{
    Entry* e = lookup(el, failSelectedRange);
    if (!e)
        return std::unexpected(m_lookupError);
    if (!e->node.hasText)
        return std::unexpected(AxError::noValue);
    if (e->node.failing.contains(inexactSelection))
        return std::unexpected(AxError::inexact);
    return e->node.selection;
}

AxResult<void> MemoryAccessibility::doSetSelectedRange(const AxElement& el, AxTextRange range)
{
    Entry* e = lookup(el, failSetSelectedRange);
    if (!e)
        return std::unexpected(m_lookupError);
    if (!e->node.hasText)
        return std::unexpected(AxError::unsupported);
    // The end may equal the text's size: with five characters {5, 0} is a caret at the end, while
    // {4, 2} ends at 6 and is refused.
    if (range.location < 0 || range.length < 0 || range.end() > e->node.text.size())
        return std::unexpected(AxError::failure);
    // A node that ignores the range still reports success, so only reading the selection back
    // shows that nothing moved.
    if (!e->node.ignoresSelectedRange)
        e->node.selection = range;
    return {};
}

AxResult<qint64> MemoryAccessibility::doNumberOfCharacters(const AxElement& el)
{
    Entry* e = lookup(el, failCharacters);
    if (!e)
        return std::unexpected(m_lookupError);
    if (!e->node.hasText)
        return std::unexpected(AxError::noValue);
    return e->node.text.size();
}

AxResult<QString> MemoryAccessibility::doStringForRange(const AxElement& el, AxTextRange range)
{
    Entry* e = lookup(el, failStringForRange);
    if (!e)
        return std::unexpected(m_lookupError);
    if (!e->node.hasText)
        return std::unexpected(AxError::noValue);
    // A range past the end fails instead of being cut short, as mid alone would do.
    if (range.end() > e->node.text.size())
        return std::unexpected(AxError::failure);
    return e->node.text.mid(range.location, range.length);
}

// The empty call name keeps the node's failure sets out of this answer. An element without text
// gives false, not an error.
AxResult<bool> MemoryAccessibility::doIsSelectedTextSettable(const AxElement& el)
{
    Entry* e = lookup(el, {});
    if (!e)
        return std::unexpected(m_lookupError);
    return e->node.hasText && e->node.selectedTextSettable;
}

// Replaces the selection and leaves the caret behind the new text. A refusal comes before the text
// is touched, typing in runs takes over next, and the plain write comes last.
AxResult<void> MemoryAccessibility::doSetSelectedText(const AxElement& el, const QString& text)
{
    Entry* e = lookup(el, {});
    // A failed lookup, even a node without text, ends as plain failure here; m_lookupError is not
    // passed on.
    if (!e || !e->node.hasText || !e->node.selectedTextSettable)
        return std::unexpected(AxError::failure);
    if (e->node.failing.contains(refuseSelectedText))
        return std::unexpected(AxError::unsupported);
    if (e->node.typingRun > 0)
        return typeInto(el, text);
    const QString stored = e->node.onWrite ? e->node.onWrite(text) : text;
    // In "hello world" with {6, 5} selected, writing "you" gives "hello you" and the caret {9, 0}.
    // The caret counts what onWrite returned, which may differ in length from the text asked for.
    e->node.text.replace(e->node.selection.location, e->node.selection.length, stored);
    e->node.selection = AxTextRange{e->node.selection.location + stored.size(), 0};
    // Tested after the write, so the caller sees a failure although the text has changed.
    if (e->node.failing.contains(failSetSelectedText))
        return std::unexpected(AxError::failure);
    return {};
}

// Inserts the text at the caret in runs of at most typingRun characters, telling the layer between
// runs. Each way out reports one typingEnded; an empty text ends as typed without a run.
AxResult<void> MemoryAccessibility::typeInto(const AxElement& el, const QString& text)
{
    const qsizetype total = text.size();
    // Refused before the first character, and as unsupported where the later endings that fall
    // short give failure.
    if (total > typingLimit) {
        typingEnded(AxTypingEnd{AxTypingEnd::Why::tooLong, 0, total});
        return std::unexpected(AxError::unsupported);
    }
    // The watch may run anything meanwhile: the node is looked up anew
    // after each telling.
    const auto tell = [&](const AxTypingProgress& progress) {
        // The node's callback runs before the layer is told, so whatever it changes is already in
        // place then. A false answer from typingProgress stops the typing.
        if (Entry* e = lookup(el, {}); e && e->node.whileTyping)
            e->node.whileTyping(progress.typed);
        return typingProgress(progress);
    };
    const auto end = [&](AxTypingEnd::Why why, qsizetype typed) {
        typingEnded(AxTypingEnd{why, typed, total});
        // Only the full text counts as success. Characters typed before a stop stay in the node,
        // and typed says how many there are.
        return why == AxTypingEnd::Why::typed ? AxResult<void>{} : std::unexpected(AxError::failure);
    };
    Entry* e = lookup(el, {});
    // Copied out of the node, because the tellings in the loop can change it.
    const int polls = e ? e->node.heldPolls : 0;
    const bool stayDown = e && e->node.keysStayDown;
    // heldPolls of 3 gives three tellings with nothing typed. Keys that stay down give at least
    // one, even with heldPolls at 0, and then typing ends as keysHeld.
    for (int i = 0; i < polls || (stayDown && i == 0); ++i)
        if (!tell(AxTypingProgress{true, 0, total}))
            return end(AxTypingEnd::Why::stopped, 0);
    if (stayDown)
        return end(AxTypingEnd::Why::keysHeld, 0);
    qsizetype typed = 0;
    while (typed < total) {
        e = lookup(el, {});
        if (!e)
            return end(AxTypingEnd::Why::failed, typed);
        // Ten characters with a run of 4 go in as 4, 4 and 2. Progress is told after 4 and after
        // 8, but not after 10, where the end is reported instead. typingRun is read anew each time
        // and has to stay above 0 for the loop to advance.
        const qsizetype n = std::min(total - typed, e->node.typingRun);
        e->node.text.insert(e->node.selection.location, text.mid(typed, n));
        e->node.selection = AxTextRange{e->node.selection.location + n, 0};
        typed += n;
        if (typed < total && !tell(AxTypingProgress{false, typed, total}))
            return end(AxTypingEnd::Why::stopped, typed);
    }
    return end(AxTypingEnd::Why::typed, typed);
}

// Repeats lookup's checks of the element without calling it, so asking neither runs the hook nor
// changes m_lookupError.
bool MemoryAccessibility::doMayChangeLate(const AxElement& el) const
{
    if (!el.handle() || !el.key().startsWith(QStringLiteral("memory:")))
        return false;
    const NodeId id = *static_cast<NodeId*>(el.handle());
    return id >= 0 && id < static_cast<NodeId>(m_entries.size()) && m_entries[id].node.changesLate;
}

AxResult<QString> MemoryAccessibility::doTitle(const AxElement& el)
{
    Entry* e = lookup(el, {});
    if (!e)
        return std::unexpected(m_lookupError);
    // Only an unset title is noValue; a title set to an empty string is returned as it is.
    if (!e->node.title)
        return std::unexpected(AxError::noValue);
    return *e->node.title;
}

AxResult<QVariant> MemoryAccessibility::doDocument(const AxElement& el)
{
    Entry* e = lookup(el, {});
    if (!e)
        return std::unexpected(m_lookupError);
    // An invalid QVariant stands for a document that was not set.
    if (!e->node.document.isValid())
        return std::unexpected(AxError::noValue);
    return e->node.document;
}

AxResult<QVariant> MemoryAccessibility::doUrl(const AxElement& el)
{
    Entry* e = lookup(el, {});
    if (!e)
        return std::unexpected(m_lookupError);
    if (!e->node.url.isValid())
        return std::unexpected(AxError::noValue);
    return e->node.url;
}

AxResult<QVariant> MemoryAccessibility::doValue(const AxElement& el)
{
    Entry* e = lookup(el, {});
    if (!e)
        return std::unexpected(m_lookupError);
    // A value set on the node wins over its text, so a text element can be made to report
    // something else than it holds.
    if (e->node.value.isValid())
        return e->node.value;
    if (e->node.hasText)
        return QVariant(e->node.text);
    return std::unexpected(AxError::noValue);
}

} // namespace vantle

namespace vantle {

AxResult<QString> MemoryAccessibility::doDescription(const AxElement& el)
{
    Entry* e = lookup(el, {});
    if (!e)
        return std::unexpected(m_lookupError);
    if (!e->node.description)
        return std::unexpected(AxError::noValue);
    return *e->node.description;
}

AxResult<QString> MemoryAccessibility::doPlaceholder(const AxElement& el)
{
    Entry* e = lookup(el, {});
    if (!e)
        return std::unexpected(m_lookupError);
    if (!e->node.placeholder)
        return std::unexpected(AxError::noValue);
    return *e->node.placeholder;
}

// The failure sets do not apply here: the empty name leaves only a bad element to fail.
AxResult<bool> MemoryAccessibility::doIsEnabled(const AxElement& el)
{
    Entry* e = lookup(el, {});
    if (!e)
        return std::unexpected(m_lookupError);
    return e->node.enabled;
}

AxResult<void> MemoryAccessibility::doSetFocused(const AxElement& el)
{
    Entry* e = lookup(el, failSetFocused);
    if (!e)
        return std::unexpected(m_lookupError);
    NodeId id = *static_cast<NodeId*>(el.handle());
    NodeId root = id;
    // Climbs to the root, because doFocusedElement reads the focus from the application's entry.
    // Focusing a grandchild therefore shows up when the application is asked.
    while (m_entries[root].parent >= 0)
        root = m_entries[root].parent;
    m_entries[root].focus = id;
    m_entries[root].focusLoss.reset();
    return {};
}

// Replaces the whole text, whatever is selected, and puts the caret at the end of what onWrite
// made of it.
AxResult<void> MemoryAccessibility::doSetValue(const AxElement& el, const QString& text)
{
    Entry* e = lookup(el, failSetValue);
    if (!e || !e->node.hasText)
        return std::unexpected(AxError::failure);
    e->node.text = e->node.onWrite ? e->node.onWrite(text) : text;
    // A value left in place would hide the new text from doValue.
    e->node.value = QVariant();
    e->node.selection = AxTextRange{e->node.text.size(), 0};
    return {};
}

AxResult<void> MemoryAccessibility::doPress(const AxElement& el)
{
    Entry* e = lookup(el, failPress);
    if (!e)
        return std::unexpected(m_lookupError);
    // Counts only presses that got through; one that was set to fail or time out is not counted.
    ++e->node.presses;
    return {};
}

} // namespace vantle
