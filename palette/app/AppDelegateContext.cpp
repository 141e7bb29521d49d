// The palette's wiring of the context page: the page is made here with what
// it uses of the window, the destinations, the capture, the model routes and
// the agent inbox. The Kimi Desktop model route's parts are made here too.
#include "palette/app/AppDelegate.h"

#include "palette/pages/ContextPage.h"
#include "palette/pages/InboxPage.h"
#include "palette/pages/ModelsPage.h"
#include "palette/pages/ToolsPage.h"
#include "palette/routes/ModelRoutes.h"
#include "palette/app/BrindelWindow.h"
#include "palette/destinations/Inventory.h"
#include "platform/Defaults.h"
#include "platform/KeySynth.h"
#include "platform/Workspace.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

namespace vantle::palette {

// Paths, the defaults pointer and the reference reader are taken once here, so m_defaults must
// already exist and must outlive the page. Everything reached through a lambda is read from the
// delegate at each call, so the page follows a new capture, choice or trip without being told.
void AppDelegate::wireContext()
{
    ContextPage::Hooks hooks;
    hooks.defaults = m_defaults.get();
    hooks.resourceDirectory = resourceDirectory();
    hooks.referenceReader = m_parts.referenceReader.value_or(
        ProjectContext::readerBeside(QCoreApplication::applicationDirPath()));
    hooks.bundlePath = bundlePath();
    hooks.window = [this]() -> QWidget* { return window; };
    // The context page has no navigation button: an unlisted one of tag 4
    // takes the window there and leaves every listed one untinted.
    hooks.reveal = [this] {
        // The button lives on the stack and is gone when the lambda returns, so navigate() may use
        // the pointer only during the call.
        QPushButton unlisted;
        unlisted.setProperty("tag", 4);
        navigate(&unlisted);
    };
    hooks.destination = [this]() -> std::optional<AppTarget> {
        // The choice is kept as a URL and looked up afresh each time. A chosen target that has
        // since left allTargets therefore counts as no choice, not as a stale copy.
        if (!chosenURL)
            return std::nullopt;
        for (const AppTarget& target : std::as_const(allTargets)) {
            if (target.url == *chosenURL)
                return target;
        }
        return std::nullopt;
    };
    hooks.targetNamed = [this](const QString& name) -> std::optional<AppTarget> {
        for (const AppTarget& known : std::as_const(allTargets)) {
            if (known.name == name)
                return known;
        }
        return std::nullopt;
    };
    // A reference to the live optional, not a copy: it turns empty under its holder once
    // tripEnded() resets the anchor.
    hooks.anchor = [this]() -> const std::optional<FieldAnchor>& { return anchor; };
    hooks.sourceName = [this] { return sourceName(); };
    hooks.isSource = [this](const AppTarget& target) { return isSourceApplication(target); };
    hooks.requesting = [this] { return models().request().busy(); };
    hooks.tripRunning = [this] { return trip != nullptr; };
    hooks.ask = [this](ModelRoute route, const QString& packet) {
        openPage(2);
        models().selectRoute(route);
        models().setPrompt(packet);
        // Route and prompt must be set before this, since triggering is what sends. A disabled
        // action ignores the trigger and trigger() returns nothing, so the busy state afterwards
        // is the answer.
        models().sendAction()->trigger();
        return models().request().busy();
    };
    hooks.awaitReply = [this](const AppTarget& target, const QString& packet) {
        if (!anchor)
            return;
        // Copied because makeTrip() may end a running trip, and that resets the anchor.
        const FieldAnchor origin = *anchor;
        const auto made = makeTrip(origin, target, packet);
        // Must follow makeTrip(): ending an older trip cancels the model request if replies are
        // already marked as going through a trip, so marking first would cancel this very request.
        models().replyThroughTrip();
        if (window)
            window->hide();
        // This trip waits for a reply in place of being started, so it needs no browser. It is
        // null when no trip factory is set.
        if (made)
            made->waitForReply();
    };
    hooks.carry = [this](const AppTarget& target, const QString& packet) {
        if (!anchor)
            return;
        const std::optional<QUrl> browser = TargetRules::browserFor(toolsPage().browserTitle(), workspace());
        if (window)
            window->hide();
        const FieldAnchor origin = *anchor;
        // The packet goes along as the trip's text; the plain hand-off's carrySelection makes its
        // trip without one.
        const auto made = makeTrip(origin, target, packet);
        if (made && tripSeams.start)
            tripSeams.start(*made, browser);
    };
    hooks.stage = [this](const std::optional<QString>& agent, const QString& packet) {
        inbox().review(agent, packet);
        inbox().setStatus(
            QStringLiteral("Review the client and draft. Rabbit can pick up staged tasks with vantle_next."));
    };

    m_context = std::make_unique<ContextPage>(std::move(hooks), pageControls());

    // The Kimi Desktop model route hands the packet to the app's composer;
    // Send is pressed only while that request is still the current one.
    models().kimiSend = [this](const QString& packet, const QUuid&, std::function<void(const QString&)> done)
        -> std::expected<void, QString> {
        // The request id passed in is not used. kimiDesktop() reads the current generation itself,
        // so it has to be called while this request is the current one. On failure only the
        // error's description is passed on.
        const auto sent = KimiDesktop::send(packet, kimiDesktop(), std::move(done));
        if (!sent)
            return std::unexpected(sent.error().description());
        return {};
    };
}

// Made anew for each send, because stillCurrent is tied to the request running at that moment. The
// parts hold plain pointers into the delegate; the key synthesizer is created on first use and
// kept for later sends.
KimiDesktop::Parts AppDelegate::kimiDesktop()
{
    if (!m_keys)
        m_keys = std::make_unique<XTestKeySynth>();
    KimiDesktop::Parts parts;
    parts.ax = &accessibility();
    parts.workspace = &workspace();
    parts.keys = m_keys.get();
    // A setting of only spaces trims to empty and leaves desktopId unset, just as a missing one
    // does.
    const QString id = defaults().string(QStringLiteral("kimiDesktopId")).value_or(QString()).trimmed();
    if (!id.isEmpty())
        parts.desktopId = id;
    parts.context = this;
    // The generation is stored by value now and compared later. If it is A here and a new request
    // has made it B, the check still asks about A. A destroyed page, or no generation at all,
    // gives false.
    parts.stillCurrent = [page = QPointer<ModelsPage>(&models()), request = models().request().generation()] {
        return page && request && page->request().isCurrent(*request);
    };
    return parts;
}

} // namespace vantle::palette
