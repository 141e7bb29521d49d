#pragma once
// An in-memory element tree that stands in for other applications' user
// interfaces: tests and demos build applications, windows, fields and pages,
// set focus and selections, make single calls fail, and read back what was
// written. Writing behaves like a plain text field: the selected text is
// replaced and the caret lands after the new text.

#include "platform/Accessibility.h"

#include <QHash>
#include <QSet>

#include <deque>
#include <functional>

namespace vantle {

class MemoryAccessibility final : public Accessibility {
public:
    using NodeId = int;

    // Names of calls that a node can be told to fail (Node::failing).
    static inline const QString failRole = QStringLiteral("role");
    static inline const QString failSubrole = QStringLiteral("subrole");
    static inline const QString failParent = QStringLiteral("parent");
    static inline const QString failChildren = QStringLiteral("children");
    static inline const QString failProcessId = QStringLiteral("processId");
    static inline const QString failSelectedText = QStringLiteral("selectedText");
    static inline const QString failSelectedRange = QStringLiteral("selectedRange");
    static inline const QString failSetSelectedRange = QStringLiteral("setSelectedRange");
    static inline const QString failSetSelectedText = QStringLiteral("setSelectedText");
    static inline const QString failCharacters = QStringLiteral("numberOfCharacters");
    static inline const QString failStringForRange = QStringLiteral("stringForRange");
    static inline const QString failFocusedElement = QStringLiteral("focusedElement");
    static inline const QString failFocusedWindow = QStringLiteral("focusedWindow");
    // Refuses a text without writing anything (AxError::unsupported).
    static inline const QString refuseSelectedText = QStringLiteral("refuseSelectedText");
    static inline const QString failSetFocused = QStringLiteral("setFocused");
    static inline const QString failSetValue = QStringLiteral("setValue");
    static inline const QString failPress = QStringLiteral("press");
    // The selection reads as inexact (an application whose selection does
    // not end at its caret); its range as well.
    static inline const QString inexactSelection = QStringLiteral("inexactSelection");

    struct Node {
        AxRole role = AxRole::other;
        AxSubrole subrole = AxSubrole::none;
        bool hasText = false;            // the element holds text (fields, areas)
        QString text;
        AxTextRange selection;           // within text, UTF-16
        bool selectedTextSettable = true;
        std::optional<QString> title;
        QVariant document;               // QUrl or QString; invalid: none
        QVariant url;                    // AXURL: QUrl or QString; invalid: none
        QVariant value;                  // invalid: none
        bool visible = true;
        // Takes a new selected range without an error but applies none (as an
        // application that moves the caret later, or never).
        bool ignoresSelectedRange = false;
        QSet<QString> failing;
        // Calls (names as for failing) that time out the next time they
        // are made, and answer after that.
        QSet<QString> timingOutOnce;
        // A write may still change by itself (Accessibility::mayChangeLate).
        bool changesLate = false;
        // Rewrites what the application stores when text is set (for an
        // application that edits what it is given); empty: stored as given.
        std::function<QString(const QString&)> onWrite;
        std::optional<QString> description;
        std::optional<QString> placeholder;
        bool enabled = true;
        int presses = 0;                 // times pressed
        // Written as keys, as an application that takes no text through the
        // accessibility service: runs of this many UTF-16 units, each told
        // to the typing watch (0: written at once). Before the first key the
        // watch hears heldPolls times that the user's keys are down; with
        // keysStayDown they never come up and nothing is typed. whileTyping
        // runs before each telling, with the units typed so far.
        qsizetype typingRun = 0;
        int heldPolls = 0;
        bool keysStayDown = false;
        std::function<void(qsizetype typed)> whileTyping;
    };

    // A field of text with a caret at its end unless a selection is given.
    static Node textField(QString text = {}, std::optional<AxTextRange> selection = std::nullopt);
    static Node textArea(QString text = {}, std::optional<AxTextRange> selection = std::nullopt);
    static Node ofRole(AxRole role);

    explicit MemoryAccessibility(Clock& clock);
    ~MemoryAccessibility() override;

    // Applications and their trees.
    NodeId addApplication(const AxApplication& app);
    NodeId addChild(NodeId parent, Node node);
    Node& node(NodeId id);
    const Node& node(NodeId id) const;
    AxElement element(NodeId id) const;
    NodeId parentOf(NodeId id) const;
    // Focus inside an application, and the application's focused window.
    // Focus given to an element is heard as a focus event (wakeOnFocus);
    // focus taken from one (element none) as its loss.
    void setFocus(NodeId application, std::optional<NodeId> element);
    void setFocusedWindow(NodeId application, std::optional<NodeId> window);
    // Reports the element as belonging to another process.
    void setReportedProcess(NodeId id, qint64 pid);

    void setTrusted(bool trusted) { m_trusted = trusted; }
    void setFrontmost(std::optional<AxApplication> app) { m_frontmost = std::move(app); }
    void setTerminated(qint64 pid, bool terminated);
    void setOwnProcessId(qint64 pid) { m_ownPid = pid; }
    // Runs after every message: a slow application (advance a manual clock),
    // or one that changes under the caller (focus moves, text is typed).
    void setAfterMessage(std::function<void()> hook) { m_afterMessage = std::move(hook); }

    std::chrono::milliseconds messagingTimeout() const { return m_timeout; }
    bool trustRequested() const { return m_trustRequested; }

    bool isTrusted() override { return m_trusted; }
    bool requestTrust() override;
    std::optional<AxApplication> frontmostApplication() override { return m_frontmost; }
    bool isTerminated(const AxApplication& app) override { return m_terminated.contains(app.pid); }
    qint64 ownProcessId() const override;

protected:
    AxResult<AxElement> doApplicationElement(const AxApplication& app) override;
    void doSetMessagingTimeout(const AxElement& application, std::chrono::milliseconds timeout) override;
    AxResult<AxElement> doFocusedElement(const AxElement& application) override;
    AxResult<AxElement> doFocusedWindow(const AxElement& application) override;
    AxResult<qint64> doProcessId(const AxElement& element) override;
    AxResult<AxRole> doRole(const AxElement& element) override;
    AxResult<AxSubrole> doSubrole(const AxElement& element) override;
    AxResult<AxElement> doParent(const AxElement& element) override;
    AxResult<QList<AxElement>> doVisibleChildren(const AxElement& element) override;
    AxResult<QString> doSelectedText(const AxElement& element) override;
    AxResult<AxTextRange> doSelectedRange(const AxElement& element) override;
    AxResult<void> doSetSelectedRange(const AxElement& element, AxTextRange range) override;
    AxResult<qint64> doNumberOfCharacters(const AxElement& element) override;
    AxResult<QString> doStringForRange(const AxElement& element, AxTextRange range) override;
    AxResult<bool> doIsSelectedTextSettable(const AxElement& element) override;
    AxResult<void> doSetSelectedText(const AxElement& element, const QString& text) override;
    AxResult<QString> doTitle(const AxElement& element) override;
    AxResult<QVariant> doDocument(const AxElement& element) override;
    AxResult<QVariant> doUrl(const AxElement& element) override;
    AxResult<QVariant> doValue(const AxElement& element) override;
    AxResult<QString> doDescription(const AxElement& element) override;
    AxResult<QString> doPlaceholder(const AxElement& element) override;
    AxResult<bool> doIsEnabled(const AxElement& element) override;
    AxResult<void> doSetFocused(const AxElement& element) override;
    AxResult<void> doSetValue(const AxElement& element, const QString& text) override;
    AxResult<void> doPress(const AxElement& element) override;
    bool doMayChangeLate(const AxElement& element) const override;
    std::optional<FocusLoss> doFocusLoss(const AxElement& application) override;

private:
    struct Entry {
        Node node;
        NodeId parent = -1;
        QList<NodeId> children;
        qint64 pid = 0;
        std::optional<qint64> reportedPid;
        std::optional<NodeId> focus;       // applications only
        std::optional<FocusLoss> focusLoss; // applications only: the last focus lost, none focused since
        std::optional<NodeId> focusedWindow;
    };
    Entry* lookup(const AxElement& element, const QString& call);
    // Writes text as keys into a node with a typing run.
    AxResult<void> typeInto(const AxElement& element, const QString& text);
    void spend();

    std::deque<Entry> m_entries;
    QHash<qint64, NodeId> m_applications;
    bool m_trusted = true;
    bool m_trustRequested = false;
    std::optional<AxApplication> m_frontmost;
    QSet<qint64> m_terminated;
    std::optional<qint64> m_ownPid;
    std::chrono::milliseconds m_timeout{0};
    std::function<void()> m_afterMessage;
    AxError m_lookupError = AxError::failure; // why the last lookup found nothing
};

} // namespace vantle
