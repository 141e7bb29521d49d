// The palette's destination list and its wiring: the list rebuilt from the
// inventory and the saved links, the search page that filters it made with
// what a choice does to the rest of the palette, and the tools page that
// keeps the saved links, the browser and the text to hand off.

#include "palette/app/AppDelegate.h"

#include "palette/pages/TargetsPage.h"
#include "palette/pages/ToolsPage.h"
#include "palette/app/BrindelWindow.h"
#include "palette/destinations/Inventory.h"
#include "palette/look/PaletteControls.h"
#include "platform/Defaults.h"
#include "platform/X11Workspace.h"

#include <QLineEdit>
#include <QPlainTextEdit>

namespace vantle::palette {

Workspace& AppDelegate::workspace()
{
    if (!m_workspace) {
        m_ownWorkspace = std::make_unique<X11Workspace>();
        m_workspace = m_ownWorkspace.get();
    }
    return *m_workspace;
}

void AppDelegate::setWorkspace(Workspace* workspace)
{
    m_workspace = workspace;
    inventory.reset();
}

void AppDelegate::wireTargets()
{
    TargetsPage::Hooks hooks;
    hooks.defaults = m_defaults.get();
    hooks.targets = [this]() -> const QList<AppTarget>& { return allTargets; };
    hooks.chosen = [this](const AppTarget& target) {
        chosenURL = target.url;
        displayHome();
    };
    // A row with a model route offers that route's prompt.
    hooks.selectionChanged = [this] {
        const auto route = routeForSelection();
        CommandButton* prompt = selectedAI();
        if (route)
            prompt->setText(QStringLiteral("Prompt ") + route->first);
        // A button that no page holds is never shown as a window of its own.
        prompt->setVisible(route.has_value() && prompt->parentWidget());
    };
    m_targets = std::make_unique<TargetsPage>(std::move(hooks), pageControls(), ink);

    ToolsPage::Hooks tools;
    tools.defaults = m_defaults.get();
    tools.workspace = [this]() -> Workspace& { return workspace(); };
    tools.window = [this]() -> QWidget* { return window; };
    tools.status = [this](const QString& text) { status->setText(text); };
    tools.selectedTarget = [this] { return m_targets->selectedTarget(); };
    // A link just saved is shown by its host.
    tools.refreshTargets = [this](const std::optional<QString>& search) {
        if (search)
            m_targets->setSearchQuietly(*search);
        refreshTargets();
    };
    tools.searchText = [this] { return m_targets->searchText(); };
    m_tools = std::make_unique<ToolsPage>(std::move(tools), pageControls());
}

void AppDelegate::refreshTargets()
{
    if (!inventory)
        inventory = std::make_shared<Inventory>(workspace());
    const QStringList saved = defaults().stringList(QStringLiteral("savedSites")).value_or(QStringList());
    QList<AppTarget> all = inventory->targets() + TargetRules::linkTargets(saved);
    TargetRules::placeNativeApps(all);
    allTargets = all;
    m_targets->filterTargets();
}

void AppDelegate::syncRow(const AppTarget& target)
{
    m_targets->syncRow(target);
}

std::optional<QUrl> AppDelegate::webURL(const QString& text)
{
    return TargetRules::webURL(text);
}

std::optional<QString> AppDelegate::inboxClient(const AppTarget& target)
{
    return TargetRules::inboxClient(target);
}

} // namespace vantle::palette
