// The palette's capture and return: the two global hot keys, the capture of
// the source application and its focused field, the straight hand-off, the
// return to the source, and the trips the hand-off starts.
#include "palette/app/AppDelegate.h"

#include "palette/pages/ContextPage.h"
#include "palette/destinations/PlainHandoff.h"
#include "palette/pages/TargetsPage.h"
#include "palette/app/BrindelHome.h"
#include "palette/app/BrindelWindow.h"
#include "palette/trip/ContextTrip.h"
#include "palette/app/HotKeyManager.h"
#include "palette/trip/TripStrip.h"
#include "palette/trip/TripWorkspaceAdapter.h"
#include "platform/Defaults.h"
#include "platform/TimingLog.h"
#include "platform/Workspace.h"

#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPointer>

#include <utility>

namespace vantle::palette {

Q_LOGGING_CATEGORY(lcCapture, "vantle.palette.capture", QtWarningMsg)

void AppDelegate::wireCapture()
{
    tripSeams.make = [this](const FieldAnchor& origin, const AppTarget& target, const std::optional<QString>& packet,
                            std::function<void()> ended) {
        return std::make_shared<ContextTrip>(origin, target, tripStrip(), packet, std::move(ended),
                                             tripWorkspace(), clock());
    };
    tripSeams.start = [](ContextTrip& t, const std::optional<QUrl>& browser) { t.start(browser); };
    tripSeams.action = [](ContextTrip& t) { t.action(); };
    tripSeams.end = [](ContextTrip& t) { t.end(); };
}

Clock& AppDelegate::clock() const
{
    return captureClock ? *captureClock : Clock::system();
}

TripWorkspace& AppDelegate::tripWorkspace()
{
    if (!m_tripWorkspace)
        m_tripWorkspace = std::make_unique<TripWorkspaceAdapter>(workspace());
    return *m_tripWorkspace;
}

// ---------------------------------------------------------------------------
// Hot keys

void AppDelegate::registerHotKeys()
{
    QPointer<AppDelegate> self(this);
    // Keys registered ahead of the launch are taken over as they are: a key
    // pressed meanwhile is not lost to a new registration.
    bool registered = false;
    if (!hotkeys && m_parts.hotkeys) {
        hotkeys = std::exchange(m_parts.hotkeys, {});
        registered = true;
    }
    if (!hotkeys)
        hotkeys = std::make_shared<HotKeyManager>();
    if (!m_hotkeysWired) {
        m_hotkeysWired = true;
        // A key lost or regained after a keyboard map change shows at once.
        connect(hotkeys.get(), &HotKeyManager::statusChanged, this, [self] {
            if (self && self->hotkeyStatus && self->hotkeys)
                self->showHotkeyStatus(self->hotkeys->status());
        });
    }
    hotkeys->onFalve = [self] {
        if (self)
            self->falveShortcut();
    };
    hotkeys->onReturn = [self] {
        if (self)
            self->returnPrevious();
    };
    if (!registered)
        hotkeys->registerKeys();
    if (hotkeyStatus)
        showHotkeyStatus(hotkeys->status());
}

void AppDelegate::closeHotKeys()
{
    if (hotkeys)
        hotkeys->close();
}

// ---------------------------------------------------------------------------
// Capture

bool AppDelegate::ownProcessIsFrontmost()
{
    const auto front = workspace().frontmostApplication();
    return front && front->pid == workspace().ownProcessId();
}

void AppDelegate::capture(std::function<void()> then)
{
    // A newer capture replaces one still looking for its field.
    const quint64 run = ++m_captureRun;
    // The palette itself (its window, an open dialog of it) is never the
    // source: with it in front nothing is captured.
    std::optional<RunningApplication> front = workspace().frontmostApplication();
    if (front && front->pid == workspace().ownProcessId())
        front.reset();
    previousApp = front;
    previous = front ? std::optional<AxApplication>(front->accessibility()) : std::nullopt;
    if (front) {
        if (auto* adapter = dynamic_cast<TripWorkspaceAdapter*>(&tripWorkspace()))
            adapter->remember(*front);
    }
    contextPage().resetContext();
    anchor.reset();
    if (!previous) {
        captureEnded();
        then();
        return;
    }
    // The frontmost application just read is the anchor's too; a later look
    // asks again.
    lookForField(run, clock().monotonicMs() + sourceFocusWait.count(), std::move(then), previous);
}

void AppDelegate::lookForField(quint64 run, qint64 deadline, std::function<void()> then,
                               const std::optional<AxApplication>& frontmost)
{
    if (run != m_captureRun || !previous)
        return;
    auto captured = FieldAnchor::capture(accessibility(), *previous, frontmost);
    const bool settling = captured ? !captured->range().has_value()
                                   : captured.error() == FieldAnchor::CaptureFailure::noFocusedElement;
    if (settling && clock().monotonicMs() < deadline) {
        // Looked at again through the clock; the event loop runs meanwhile.
        clock().singleShot(std::chrono::milliseconds(40), this,
                           [this, run, deadline, then = std::move(then)]() mutable {
                               lookForField(run, deadline, std::move(then));
                           });
        return;
    }
    if (captured) {
        anchor = std::move(*captured);
        qCDebug(lcCapture) << "captured a field of" << previous->name << "range"
                           << (anchor->range() ? anchor->range()->location : -1)
                           << (anchor->range() ? anchor->range()->length : -1) << "with"
                           << (anchor->selection() ? "a selection" : "no selection") << "role"
                           << int(accessibility().role(anchor->field()).value_or(AxRole::other)) << "named"
                           << accessibility().title(anchor->field()).value_or(QString());
    } else
        qCDebug(lcCapture) << "no field captured in" << previous->name << previous->pid << "reason"
                           << int(captured.error());
    captureEnded();
    then();
}

void AppDelegate::captureEnded()
{
    selectedText = anchor ? anchor->selection() : std::nullopt;
    // A capture that worked makes older messages stale; a selection that
    // could not be taken says why.
    if (anchor && status) {
        if (anchor->selectionTooLong())
            status->setText(QStringLiteral("The selection is larger than 64 KB and was not taken. Select less "
                                           "text to carry it."));
        else if (anchor->selectionInexact())
            status->setText(QStringLiteral("The selection could not be read exactly and was not taken. Copy it "
                                           "to carry it instead."));
        else
            status->clear();
    }
    m_targets->clearSearch();
    refreshTargets();
}

void AppDelegate::falveShortcut()
{
    if (trip) {
        const auto running = trip; // the trip may end, and be dropped, in there
        running->action();
        return;
    }
    if (window && window->isActiveWindow() && ownProcessIsFrontmost()) {
        // The key pressed again on the home view confirms the hand-off.
        if (contentView() == home())
            plainHandoff().brindelFalve();
        else
            displayHome();
        return;
    }

    capture([this] { showCapture(); });
}

void AppDelegate::showCapture()
{
    const bool alwaysChoose = defaults().boolean(QStringLiteral("brindelAlwaysChoose")).value_or(false);
    const auto remembered = defaults().string(QStringLiteral("brindelDestination"));
    if (!alwaysChoose && selectedText && remembered) {
        for (const AppTarget& target : std::as_const(allTargets)) {
            if (target.identity() != *remembered)
                continue;
            // The source application itself never qualifies.
            if (previousApp && sameApplicationLocation(target.url, previousApp->url))
                continue;
            chosenURL = target.url;
            plainHandoff().brindelFalve();
            return;
        }
    }

    displayHome();
    if (selectedText)
        timing::markWhenShown(window, "palette shown with the selection");
    presentWindow();
    if (!selectedText && anchor)
        contextPage().showContext();
}

void AppDelegate::showPalette()
{
    if (trip) {
        const auto running = trip;
        running->reveal();
        return;
    }
    if (ownProcessIsFrontmost()) {
        displayHome();
        presentWindow();
        return;
    }
    capture([this] {
        displayHome();
        presentWindow();
    });
}

// ---------------------------------------------------------------------------
// Return

void AppDelegate::returnPrevious()
{
    if (trip) {
        const auto running = trip;
        running->returnKey();
        return;
    }
    if (!previousApp || workspace().isTerminated(*previousApp)) {
        status->setText(
            QStringLiteral("No captured app remains. Open the palette from the app you want to return to."));
        showPalette();
        return;
    }
    if (window)
        window->hide();

    // The window captured with the application is brought back; the
    // application is never started again.
    const RunningApplication target = *previousApp;
    if (!workspace().activate(target))
        qCDebug(lcCapture) << "no window of" << target.name << "could be brought back";

    if (workspace().isTerminated(target)) {
        status->setText(QStringLiteral("The system did not restore that app. Use the window overview or the app "
                                       "switcher."));
        if (window) {
            window->show();
            window->raise();
        }
        return;
    }

    QPointer<AppDelegate> self(this);
    clock().singleShot(returnCheckDelay, this, [self, target] {
        if (!self)
            return;
        const auto front = self->workspace().frontmostApplication();
        const bool confirmed = front && front->pid == target.pid;
        self->defaults().setBoolean(QStringLiteral("lastNativeReturnVerified"), confirmed);
        if (confirmed) {
            const QString name = target.name.isEmpty() ? QStringLiteral("your app") : target.name;
            self->status->setText(QStringLiteral("Returned to ") + name);
        } else {
            self->status->setText(QStringLiteral("The system did not confirm return."));
        }
    });
}

} // namespace vantle::palette
