/*
 * Writes a prompt into the composer of the Kimi Desktop application through the accessibility
 * service, then presses that application's Send button. The work runs in three stages separated by
 * timers: send opens the application, submit fills the composer and reads it back, and pressSend
 * repeats the checks before pressing. Stages that run after send has returned can report only
 * through the completion callback, so it is carried from one to the next. Focus, window or draft
 * may change during the pauses, so a later stage looks at them again instead of relying on what an
 * earlier one saw.
 */
#include "palette/routes/KimiDesktop.h"

#include "platform/KeySynth.h"
#include "platform/Workspace.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTimer>

// Warnings and above by default, so the debug line about the space key appears only when logging
// rules enable it.
Q_LOGGING_CATEGORY(lcKimi, "vantle.kimi", QtWarningMsg)

namespace vantle::palette {

namespace {

QString failedText(const InboxFailure& failure) { return failure.description(); }

std::unexpected<InboxFailure> fail(const char* text)
{
    return std::unexpected(InboxFailure::failed(QString::fromUtf8(text)));
}

// Compares process ids; when no front application is reported the answer is false, which stops
// both submit and pressSend.
bool isActive(Accessibility& ax, const AxApplication& app)
{
    const std::optional<AxApplication> front = ax.frontmostApplication();
    return front && front->pid == app.pid;
}

// The application's window: its focused one, else its first window.
std::optional<AxElement> windowOf(Accessibility& ax, const AxElement& application)
{
    if (const auto focused = ax.focusedWindow(application); focused && !focused->isNull())
        return *focused;
    const auto children = ax.visibleChildren(application);
    if (!children)
        return std::nullopt;
    for (const AxElement& child : *children) {
        if (ax.role(child) == AxRole::window)
            return child;
    }
    return std::nullopt;
}

bool isPlaceholder(const QString& text)
{
    return KimiDesktop::placeholders().contains(text);
}

// The last stage, run once the send pause is over. Each early exit calls completion and leaves the
// draft in the composer, so the user can still send it by hand.
void pressSend(const QString& text, const AxApplication& app, const AxElement& composer, const KimiDesktop::Parts& parts,
               const std::function<void(const QString&)>& completion)
{
    Accessibility& ax = *parts.ax;
    const QString review = QStringLiteral("Kimi has the draft. Review it before sending.");
    const QString unavailable = QStringLiteral("Kimi has the draft. Its Send button was unavailable.");
    // A request the user cancelled (or replaced) is never sent.
    if (parts.stillCurrent && !parts.stillCurrent()) {
        completion(review);
        return;
    }
    if (!isActive(ax, app)) {
        completion(review);
        return;
    }
    // An ending is compared, not the whole value, because submit also accepts a placeholder line
    // before the prompt. The nudging space at the end is no obstacle, since fieldValue trims it:
    // "Hi " still ends with "Hi".
    if (!KimiDesktop::fieldValue(ax, composer).endsWith(text.trimmed())) {
        completion(review);
        return;
    }
    const auto application = ax.applicationElement(app);
    const std::optional<AxElement> window = application ? windowOf(ax, *application) : std::nullopt;
    if (!window) {
        completion(unavailable);
        return;
    }
    QList<AxElement> buttons;
    // Finds Send by exact title or, failing that, by exact description, and counts only enabled
    // buttons. With none or with several there is no telling which to press, so nothing is
    // pressed.
    for (const AxElement& element : KimiDesktop::items(ax, *window)) {
        if (ax.role(element) != AxRole::button)
            continue;
        const auto title = ax.title(element);
        const bool titled = title && *title == KimiDesktop::sendTitle();
        const bool described = !titled && ax.description(element) == KimiDesktop::sendTitle();
        if ((titled || described) && ax.isEnabled(element) == true)
            buttons << element;
    }
    if (buttons.size() != 1 || !ax.press(buttons.first())) {
        completion(unavailable);
        return;
    }
    completion(QStringLiteral("Pressed Send in Kimi Desktop. The reply appears in that conversation."));
}

} // namespace

const QStringList& KimiDesktop::placeholders()
{
    static const QStringList texts{
        QStringLiteral("Ask anything or start a task"),
        QStringLiteral("Send messages anytime to plan what\u2019s next (\u2318\u21e7Enter to send now)"),
    };
    return texts;
}

QList<AxElement> KimiDesktop::items(Accessibility& ax, const AxElement& root)
{
    // The list is the result and the queue at once: next walks over it while children are appended
    // behind. The limit is tested in both loops, so with 1499 elements listed and three children
    // found, one is added and the walk ends. An element whose children cannot be read stays listed
    // but adds none.
    QList<AxElement> list{root};
    for (qsizetype next = 0; next < list.size() && list.size() < elementLimit; ++next) {
        const auto children = ax.visibleChildren(list.at(next));
        if (!children)
            continue;
        for (const AxElement& child : *children) {
            if (list.size() >= elementLimit)
                break;
            list << child;
        }
    }
    return list;
}

QString KimiDesktop::fieldValue(Accessibility& ax, const AxElement& element)
{
    const auto value = ax.value(element);
    if (!value || value->typeId() != QMetaType::QString)
        return {};
    return value->toString().trimmed();
}

std::expected<void, InboxFailure> KimiDesktop::send(const QString& text, const Parts& parts,
                                                    std::function<void(const QString&)> completion)
{
    const std::optional<InstalledApplication> installed = parts.workspace->application(parts.desktopId);
    if (!installed)
        return fail("Install Kimi Desktop to use this connection.");
    // The system is asked for permission only when it has not been granted yet.
    if (!parts.ax->isTrusted() && !parts.ax->requestTrust())
        return fail("Allow VANTLE in the system's accessibility settings, then send again.");
    const QString desktopId = parts.desktopId;
    // From here on the result arrives through completion; the empty success returned below means
    // only that opening was requested.
    parts.workspace->openApplication(
        installed->url(), [text, parts, desktopId, completion = std::move(completion)](const OpenResult& opened) {
            if (!opened || opened->desktopId != desktopId) {
                completion(QStringLiteral("Kimi Desktop could not open."));
                return;
            }
            const AxApplication app = opened->accessibility();
            auto fill = [text, app, parts, completion] {
                // An error from submit is returned before it schedules pressSend, so either this
                // branch or pressSend calls completion, not both.
                const auto submitted = submit(text, app, parts, completion);
                if (!submitted)
                    completion(failedText(submitted.error()));
            };
            // Gives the application time to show its window before submit looks for it. Without a
            // context object the timer belongs to the application object.
            QTimer::singleShot(parts.openPause, parts.context ? parts.context.data() : qApp, fill);
        });
    return {};
}

std::expected<void, InboxFailure> KimiDesktop::submit(const QString& text, const AxApplication& app,
                                                      const Parts& parts,
                                                      std::function<void(const QString&)> completion)
{
    Accessibility& ax = *parts.ax;
    const auto application = ax.applicationElement(app);
    if (application)
        ax.setMessagingTimeout(*application, messagingTimeout);
    const std::optional<AxElement> window =
        application && isActive(ax, app) ? windowOf(ax, *application) : std::nullopt;
    if (!window)
        return fail("Bring the Kimi conversation to the front, then try again.");

    // The one composer, known by its placeholder.
    QList<AxElement> candidates;
    // The placeholder may appear as the description, the placeholder attribute or the value
    // itself, so all three are tried. The first two can match even when the field holds text,
    // which is why the draft check follows.
    for (const AxElement& element : items(ax, *window)) {
        if (ax.role(element) != AxRole::textArea)
            continue;
        const bool marked = [&] {
            if (const auto description = ax.description(element); description && isPlaceholder(*description))
                return true;
            if (const auto placeholder = ax.placeholder(element); placeholder && isPlaceholder(*placeholder))
                return true;
            const auto value = ax.value(element);
            return value && value->typeId() == QMetaType::QString && isPlaceholder(value->toString());
        }();
        if (marked)
            candidates << element;
    }
    if (candidates.size() != 1)
        return fail("Open an empty Kimi Work composer, then try again.");
    const AxElement composer = candidates.first();

    // The user's own unsent text is never overwritten.
    const QString before = fieldValue(ax, composer);
    // A value equal to a placeholder counts as empty, because the composer may report its hint as
    // its value.
    if (!before.isEmpty() && !isPlaceholder(before))
        return fail("Kimi has an unsent draft. Finish it before sending from VANTLE.");

    // Focus comes first: if it fails, the text is not written.
    if (!ax.setFocused(composer) || !ax.setValue(composer, text))
        return fail("Kimi did not accept the prompt in its composer.");

    const QString wanted = text.trimmed();
    const QString after = fieldValue(ax, composer);
    bool verified = after == wanted;
    // The field may keep its hint in front of the prompt. For " Hi " both "Hi" and "Ask anything
    // or start a task\nHi" are accepted; other contents stop the send before the key press.
    for (const QString& placeholder : placeholders())
        verified = verified || after == placeholder + u'\n' + wanted;
    if (!verified)
        return fail("Review the Kimi draft. Its contents could not be verified.");

    // One space, only into the focused composer of the active window.
    if (const auto focused = ax.focusedElement(*application);
        focused && *focused == composer && isActive(ax, app) && parts.keys) {
        // A failed key press is only logged; whether Send can be used is decided later by
        // pressSend.
        if (!parts.keys->tapSpace(app.pid))
            qCDebug(lcKimi) << "the space key was not sent";
    }

    // The pause gives the application time to react to the new text. The same composer element is
    // passed on, so that pressSend rereads the field verified here.
    QTimer::singleShot(parts.sendPause, parts.context ? parts.context.data() : qApp,
                       [text, app, composer, parts, completion] { pressSend(text, app, composer, parts, completion); });
    return {};
}

} // namespace vantle::palette
