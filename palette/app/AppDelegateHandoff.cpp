// The palette's wiring of the plain hand-off, and the making and ending of
// the one trip.

#include "palette/app/AppDelegate.h"

#include "palette/pages/ContextPage.h"
#include "palette/pages/ModelsPage.h"
#include "palette/destinations/PlainHandoff.h"
#include "palette/pages/TargetsPage.h"
#include "palette/pages/ToolsPage.h"
#include "palette/routes/Inbox.h"
#include "palette/app/BrindelWindow.h"
#include "palette/destinations/Inventory.h"
#include "palette/policy/Policy.h"
#include "platform/ChildProcess.h"
#include "platform/Defaults.h"
#include "platform/Workspace.h"

#include <QAction>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QComboBox>
#include <QStackedWidget>
#include <QTimer>

namespace vantle::palette {

// Needs m_defaults to be set already. The status label, the pages and m_targets are looked up only
// when a hook runs, so they must exist by the first hand-off, not by this call.
void AppDelegate::wireHandoff()
{
    PlainHandoff::Hooks hooks;
    hooks.defaults = m_defaults.get();
    hooks.resourceDirectory = resourceDirectory();
    hooks.workspace = [this]() -> Workspace& { return workspace(); };
    hooks.status = [this](const QString& text) { status->setText(text); };
    hooks.presentWindow = [this] { presentWindow(); };
    hooks.hideWindow = [this] {
        if (window)
            window->hide();
    };
    hooks.toolsShown = [this] {
        // Both tests are needed: the stack keeps its current page while another view is in front,
        // so the page name alone would report tools behind the home view.
        return contentView() == detailRoot && pages->currentWidget()
               && pages->currentWidget()->objectName() == QLatin1String("tools");
    };
    hooks.browserTitle = [this] { return toolsPage().browserTitle(); };
    hooks.handoffText = [this] { return toolsPage().handoffText(); };
    hooks.conversationLink = [this] { return toolsPage().conversationLink(); };
    hooks.chosen = [this]() -> std::optional<AppTarget> {
        // With no chosen URL the predicate matches nothing and never dereferences it. A URL no
        // longer listed also gives no target.
        const auto found = std::find_if(allTargets.cbegin(), allTargets.cend(),
                                        [&](const AppTarget& t) { return chosenURL && t.url == *chosenURL; });
        if (!chosenURL || found == allTargets.cend())
            return std::nullopt;
        return *found;
    };
    hooks.selectedTarget = [this] { return m_targets->selectedTarget(); };
    hooks.previous = [this]() -> const std::optional<AxApplication>& { return previous; };
    hooks.isSource = [this](const AppTarget& target) { return isSourceApplication(target); };
    hooks.showSearch = [this] { showSearch(); };
    hooks.syncRow = [this](const AppTarget& target) { m_targets->syncRow(target); };
    hooks.showContext = [this] { contextPage().showContext(); };
    hooks.advanceTrip = [this] {
        if (!trip)
            return false;
        // The result says that a trip exists, even if no action seam is set. The trip may end
        // inside this call; tripEnded() puts off its release, so the reference stays valid.
        if (tripSeams.action)
            tripSeams.action(*trip);
        return true;
    };
    // A field captured without a selection gives false here, though carrySelection below asks only
    // for the anchor.
    hooks.selectionCaptured = [this] { return anchor && anchor->selection(); };
    hooks.carrySelection = [this](const AppTarget& target, const std::optional<QUrl>& browser) {
        if (!anchor)
            return;
        const FieldAnchor origin = *anchor;
        const auto made = makeTrip(origin, target, std::nullopt);
        if (made && tripSeams.start)
            tripSeams.start(*made, browser);
    };
    m_handoff = std::make_unique<PlainHandoff>(std::move(hooks));
}

// Replaces any running trip and returns the new one not yet started; starting it, or making it
// wait for a reply, is the caller's part. Ending the old trip also clears the anchor, the selected
// text and the context page, so callers take what they need beforehand.
std::shared_ptr<ContextTrip> AppDelegate::makeTrip(const FieldAnchor& origin, const AppTarget& target,
                                                   const std::optional<QString>& packet)
{
    // The arguments may be this delegate's own fields, which ending a trip
    // clears.
    const FieldAnchor from = origin;
    const AppTarget to = target;
    const std::optional<QString> text = packet;

    // A trip already there is ended, so that its strip and state are cleaned up.
    if (trip) {
        // Keeps the old trip alive through its own end, which may clear the member.
        const std::shared_ptr<ContextTrip> old = trip;
        if (tripSeams.end)
            tripSeams.end(*old);
        // If ending already reported back through the callback, trip is empty and this is skipped;
        // otherwise the cleanup is done here, so it happens once either way.
        if (trip == old && m_tripToken)
            tripEnded(m_tripToken);
    }
    if (!tripSeams.make)
        return nullptr;
    // Only the token's address matters, never its value. The delegate owns it and the callback
    // holds it weakly: when trip B replaces trip A, A's token is gone, so a late end from A cannot
    // lock it and leaves B alone.
    auto token = std::make_shared<int>(0);
    m_tripToken = token;
    std::weak_ptr<void> weakToken = token;
    auto ended = [self = QPointer<AppDelegate>(this), weakToken] {
        if (!self)
            return;
        if (const auto current = weakToken.lock())
            self->tripEnded(current);
    };
    trip = tripSeams.make(from, to, text, ended);
    return trip;
}

// Runs at most once for a trip, since the token it must match is dropped below.
void AppDelegate::tripEnded(const std::shared_ptr<void>& token)
{
    if (!token || token != m_tripToken)
        return; // a trip that was already replaced
    // A request whose reply was to come through this trip is cancelled with it.
    if (models().repliesThroughTrip())
        models().cancelAction()->trigger();
    // The trip may be ending from inside one of its own calls: it is let go
    // once that call has returned.
    if (trip) {
        // The queued lambda takes over the delegate's share and drops it on a later turn of the
        // event loop.
        QTimer::singleShot(0, this, [old = std::move(trip)] { Q_UNUSED(old); });
        trip = nullptr;
    }
    // The token argument may be a reference to this very member, as when makeTrip() calls, so it
    // must not be read after the reset.
    m_tripToken.reset();
    models().request().setReturnReplyFor(std::nullopt);
    // From here carry, awaitReply and carrySelection do nothing until a new capture. The source
    // application is kept, so the return key still works.
    anchor.reset();
    selectedText.reset();
    contextPage().resetContext();
}

} // namespace vantle::palette
