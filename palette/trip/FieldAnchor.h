#pragma once
// A text field of another application, remembered with its window and the
// selection it had when it was captured: the origin of a hand-off, the
// destination editor of a trip, and the place a returned text goes back to.
// Text is only ever written at a caret or right after the captured selection,
// never over selected text, and every write is read back.
//
// An anchor refers to the accessibility layer it was captured through; that
// layer must outlive it.

#include "palette/policy/Policy.h"
#include "platform/Accessibility.h"

#include <QVariantMap>

#include <chrono>
#include <expected>
#include <optional>

namespace vantle {

class FieldAnchor {
public:
    enum class Placement {
        inserted,    // written, and the whole field reads as before with the text at the insertion point
        unavailable, // nothing written: a precondition failed
        uncertain,   // a write was attempted but could not be confirmed
    };

    // Why a capture gave no anchor.
    enum class CaptureFailure {
        notTrusted,
        ownProcess,         // the application is this program itself
        terminated,
        notFrontmost,
        noFocusedElement,   // no application element, or nothing focused
        otherProcess,       // the focused element belongs to another process
        secureField,        // focus is in a password field
    };

    static constexpr std::chrono::milliseconds messagingTimeout{220};
    static constexpr int ancestorLimit = 32;
    // Overall time for one capture, and for one insertion with its re-capture.
    static constexpr std::chrono::milliseconds captureBudget{1000};
    // An insertion's checks, write and read-back. One that types its text
    // key by key gets time for each run of keys besides (the layer renews
    // the budget run by run), so a long text has time with its length.
    static constexpr std::chrono::milliseconds insertBudget{4000};

    FieldAnchor(Accessibility* ax, AxApplication app, AxElement field, std::optional<AxElement> window,
                std::optional<AxTextRange> range, std::optional<QString> selection);

    // The focused field of app, which must be the frontmost application.
    static std::optional<FieldAnchor> focused(Accessibility& ax, const AxApplication& app);
    // frontmost: the frontmost application as the caller has just read it
    // (absent: asked here). meanwhile: the caller's own work, run at most
    // once while the field's answers are on their way
    // (Accessibility::focusedField). lostAfter: a field whose only focus
    // loss came after this mark counts as focused (Accessibility::focusedField).
    static std::expected<FieldAnchor, CaptureFailure> capture(Accessibility& ax, const AxApplication& app,
                                                              const std::optional<AxApplication>& frontmost = {},
                                                              const std::function<void()>& meanwhile = {},
                                                              std::optional<qint64> lostAfter = std::nullopt);

    // The layer the anchor was captured through.
    Accessibility* accessibility() const { return m_ax; }
    const AxApplication& app() const { return m_app; }
    const AxElement& field() const { return m_field; }
    const std::optional<AxElement>& window() const { return m_window; }
    const std::optional<AxTextRange>& range() const { return m_range; }
    // The selected text, only when it passes the packet rule.
    const std::optional<QString>& selection() const { return m_selection; }
    // The field's whole text at capture, when it could be read and is no
    // longer than a packet; absent otherwise.
    const std::optional<QString>& text() const { return m_text; }
    // Why selected text was dropped: set when text was selected but failed
    // the packet rule (blank, a NUL, or too long), so the caller can say so.
    const std::optional<PolicyError>& selectionRefusal() const { return m_selectionRefusal; }
    // The refused selection was longer than a packet may be.
    bool selectionTooLong() const { return m_selectionTooLong; }
    // Text was selected, but the application reported the selection in a
    // way that contradicts itself, so it was not taken: the user can copy it.
    bool selectionInexact() const { return m_selectionInexact; }

    // Same field in the same window of the same process. An anchor without a
    // window matches nothing, not even itself.
    bool matches(const FieldAnchor& other) const;
    // The field lies in a web page whose address is an HTTPS address of host.
    bool belongs(const QString& host) const;
    // The field belongs to a web browser but lies outside any web page.
    bool isBrowserChrome() const;
    bool isEmptyEditor() const;
    // The whole text of the field when it is short enough and a valid packet.
    std::optional<QString> boundedDraft() const;
    // Writes text at the caret (no after anchor) or after the selection
    // recorded in after, then reads it back. After a selection, the text
    // goes on a new line in a text area and after one space in a one-line
    // field. When the field's text is as it was at the capture of after but
    // its selection was dropped meanwhile (collapsed to either end, as a
    // toolkit does when another application takes the primary selection, or
    // the whole text selected, as one does when the field takes the focus),
    // the captured selection is put back once the field has passed the checks
    // of what may be written, and everything is checked again. A one-line
    // field takes each line break of text as a space.
    //
    // watch, when given, is set to the whole text the field read as after
    // an insertion that may still change by itself (its application said it
    // took the text but had not applied it when the text was typed instead,
    // Accessibility::mayChangeLate): the caller watches the field for
    // settleTime (PlacementWatch) and reports it uncertain once it reads
    // otherwise. Otherwise it is left absent.
    Placement insert(const QString& text, const std::optional<FieldAnchor>& after = std::nullopt,
                     std::optional<QString>* watch = nullptr) const;
    // How long a field is watched after such an insertion: an application
    // that says it inserted the text applies it within this time.
    static constexpr std::chrono::milliseconds settleTime{3000};
    // Whether the field's whole text reads as expected; absent when it
    // cannot be read now. Bounded by settleReadBudget: it runs now and then
    // while the user works on, and a busy application is no news.
    std::optional<bool> readsAs(const QString& expected) const;
    static constexpr std::chrono::milliseconds settleReadBudget{300};

    // What the user is looking at around the field: application, selection,
    // window title, document, web address, visible page text and links.
    QVariantMap contextSource() const;

    static bool isBrowser(const AxApplication& app);

private:
    std::optional<AxElement> webAreaAbove(int limit) const;
    // This anchor's captured selection is gone from current, the same field
    // with the same text, in a way a toolkit drops a selection.
    bool selectionWasDropped(const FieldAnchor& current) const;

    Accessibility* m_ax = nullptr;
    AxApplication m_app;
    AxElement m_field;
    std::optional<AxElement> m_window;
    std::optional<AxTextRange> m_range;
    std::optional<QString> m_selection;
    std::optional<PolicyError> m_selectionRefusal;
    std::optional<QString> m_text;
    bool m_selectionTooLong = false;
    bool m_selectionInexact = false;
};

// The browsers recognised by their desktop-file id or window class.
const QStringList& browserIdentifierFragments();

} // namespace vantle
