#pragma once
// The accessibility layer over AT-SPI 2 (libatspi): other applications'
// elements on the accessibility bus, the frontmost application from the X
// server's active window, and trust from the session's accessibility switch
// (org.a11y.Status.IsEnabled).
//
// The focused element cannot be asked of an application, so focus events are
// followed as they arrive (through the GLib main loop that Qt's event
// dispatcher runs) and confirmed with the element's focused state at capture;
// failing that, a bounded search under the application's active window finds
// it. Offsets are converted between the application's units and ours
// (UTF-16); each application's units are learnt from the first text it sends
// that holds a character outside the Basic Multilingual Plane: counted once
// (code points: GTK, Chromium), twice (UTF-16: Qt) or twice with a filler
// character (UTF-16 over one character per unit: Firefox).
//
// Embedded objects (U+FFFC in web text) are read through the hypertext
// interface. An application that ignores the editable-text interface (it
// says it wrote, or refuses, and the text stays unchanged) is written with
// synthetic keys into its focused field instead.
//
// Use it from the main thread only.

#include "platform/Accessibility.h"

#include <memory>

namespace vantle {

class AtspiAccessibility final : public Accessibility {
public:
    explicit AtspiAccessibility(Clock& clock = Clock::system());
    ~AtspiAccessibility() override;

    // Whether the accessibility bus could be reached at all.
    bool isAvailable() const;
    // Focus events received so far (they arrive while the event loop runs).
    qint64 focusEventCount() const;

    bool isTrusted() override;
    bool requestTrust() override;
    std::optional<AxApplication> frontmostApplication() override;
    bool isTerminated(const AxApplication& app) override;

    // Elements a bounded search for the focused element looks at.
    static constexpr int focusSearchLimit = 600;
    // How many times this build stretches the limits on other applications'
    // answers: 1, but in a build whose own code runs several times slower
    // (the sanitizer build). A stopped application may hold a caller for its
    // budget plus about one messaging time-out, which stretches with it.
    static int timeScale();

    struct Private; // implementation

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
    AxFieldText doFieldText(const AxElement& element) override;
    AxFocusedField doFocusedField(const AxElement& application, qint64 pid, const std::function<void()>& meanwhile,
                                  std::optional<qint64> lostAfter) override;
    std::optional<FocusLoss> doFocusLoss(const AxElement& application) override;
    void doPrepareFocusedField(const AxApplication& likely) override;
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

private:
    // Types value at the caret (a UTF-16 offset into before, the field's
    // text) of the focused element with synthetic keys, for applications
    // that ignore the editable-text interface. Succeeds once the field shows
    // before with value at the caret.
    AxResult<void> typeText(const AxElement& element, const QString& value, const QString& before, qint64 caret);
    // The focused element under an application's element.
    AxResult<AxElement> focusedIn(const AxElement& application);

    std::unique_ptr<Private> d;
};

} // namespace vantle
