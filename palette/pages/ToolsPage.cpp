/*
 * Keeps the user's saved links and browser choice in the defaults, and holds the conversation link
 * and the hand-off text for whoever carries out the falve. Saving or removing a link rewrites the
 * stored list and then has the session refresh its targets, with the search text adjusted first
 * where needed. m_savedFilter ties the two together: it remembers the search a save set, so that a
 * removal can undo it. Outcomes are reported through the status hook.
 */
#include "palette/pages/ToolsPage.h"

#include "palette/destinations/Inventory.h"
#include "palette/look/PaletteControls.h"
#include "palette/policy/Policy.h"
#include "palette/trip/CaptureSession.h"
#include "platform/Defaults.h"
#include "platform/Workspace.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>

namespace vantle::palette {

// The fields exist from here on and can be read before build, but the browser list is filled only
// there, so until then browserTitle gives an empty string.
ToolsPage::ToolsPage(Hooks hooks, Controls controls, QWidget* parent)
    : QWidget(parent), m_hooks(std::move(hooks)), m_controls(std::move(controls))
{
    m_sites = named(new QLineEdit(this), "sites");
    m_browsers = named(new QComboBox(this), "browsers");
    m_exactURL = named(new QLineEdit(this), "exactURL");
    m_handoff = named(new QPlainTextEdit(this), "handoff");
    // Each field is named by its caption's words, a label of its own.
    nameControl(m_sites, QStringLiteral("Saved destinations"));
    nameControl(m_browsers, QStringLiteral("Open links in"));
    nameControl(m_exactURL, QStringLiteral("Conversation link"));
    nameControl(m_handoff, QStringLiteral("Text to hand off"));
    m_save = pageCommand(this, QStringLiteral("Save tool"), [this] { saveSite(); });
    m_remove = pageCommand(this, QStringLiteral("Remove"), [this] { removeSite(); });
    m_import = pageCommand(this, QString::fromUtf8("Import .md / .txt\u2026"), [this] { importText(); });
}

ToolsPage::~ToolsPage() = default;

void ToolsPage::build(QAction* copyOpen, QAction* openTarget)
{
    m_exactURL->setPlaceholderText(QString::fromUtf8("https://claude.ai/chat/\u2026"));
    auto* importButton = m_controls.actionButton(QString::fromUtf8("Import .md / .txt\u2026"), m_import, false);
    auto* copyButton = m_controls.actionButton(QStringLiteral("Copy and falve"), copyOpen, true);
    m_sites->setPlaceholderText(QString::fromUtf8("Paste a work tool\u2019s HTTPS address"));
    auto* saveButton = m_controls.actionButton(QStringLiteral("Save tool"), m_save, false);
    auto* removeButton = m_controls.actionButton(QStringLiteral("Remove"), m_remove, false);
    removeButton->setDestructive(true);

    // Browsers that are installed.
    m_browsers->addItem(QStringLiteral("Default browser"));
    // A browser that browserFor does not find in the workspace is left out, so the list can be as
    // short as its first entry.
    for (const TargetRules::Browser& browser : TargetRules::browserIDs()) {
        if (TargetRules::browserFor(browser.title, m_hooks.workspace()))
            m_browsers->addItem(browser.title);
    }
    const QString preferred =
        m_hooks.defaults->string(QStringLiteral("preferredBrowser")).value_or(QStringLiteral("Default browser"));
    const int preferredIndex = m_browsers->findText(preferred);
    // findText gives -1 for a remembered browser that is not in the list, and the first entry is
    // shown instead. This happens before the signal is connected, so the fallback does not
    // overwrite the remembered title, and the browser is selected again once it is back.
    m_browsers->setCurrentIndex(preferredIndex >= 0 ? preferredIndex : 0);
    // The browser chosen, however it is chosen.
    connect(m_browsers, &QComboBox::currentIndexChanged, this, [this] { browserChanged(); });

    auto* openLink = m_controls.actionButton(QStringLiteral("Open link"), openTarget, false);
    const auto& row = m_controls.row;
    const auto& label = m_controls.label;
    setPageContent(this, m_controls.scrollPage(m_controls.stack({label(QStringLiteral("Saved destinations"), 12),
                                                   row({m_sites, saveButton, removeButton}, 6),
                                                   row({label(QStringLiteral("Open links in"), 12), m_browsers}, 6),
                                                   label(QStringLiteral("Conversation link"), 12),
                                                   row({m_exactURL, openLink}, 6),
                                                   label(QStringLiteral("Text to hand off"), 12),
                                                   m_controls.textScroll(m_handoff, 70, true),
                                                   row({copyButton, importButton}, 6)})));
}

QString ToolsPage::browserTitle() const
{
    return m_browsers->currentText();
}

QString ToolsPage::handoffText() const
{
    return m_handoff->toPlainText();
}

// The text as typed, neither trimmed nor checked here.
QString ToolsPage::conversationLink() const
{
    return m_exactURL->text();
}

// The title itself is the stored key, which build looks up again with findText, so renaming an
// entry loses the user's choice. "Default browser" is stored like the others; only an empty title
// removes the setting.
void ToolsPage::browserChanged()
{
    const QString title = m_browsers->currentText();
    if (title.isEmpty())
        m_hooks.defaults->remove(QStringLiteral("preferredBrowser"));
    else
        m_hooks.defaults->setString(QStringLiteral("preferredBrowser"), title);
}

void ToolsPage::saveSite()
{
    const QString text = m_sites->text().trimmed();
    const auto url = TargetRules::webURL(text);
    // On a refused link nothing is stored and the field keeps its text, so the user can correct
    // it.
    if (!url) {
        m_hooks.status(QStringLiteral("Enter a full HTTPS link."));
        return;
    }
    QStringList saved = m_hooks.defaults->stringList(QStringLiteral("savedSites")).value_or(QStringList());
    // The encoded spelling is what is compared and stored, so saving the same link twice keeps one
    // entry.
    const QString stored = url->toString(QUrl::FullyEncoded);
    if (!saved.contains(stored))
        saved << stored;
    m_hooks.defaults->setStringList(QStringLiteral("savedSites"), saved);
    m_sites->clear();
    // Searching for the host brings the new link into view; the host is kept so that removeSite
    // can tell this search from one the user typed.
    m_savedFilter = url->host();
    refreshTargets(url->host());
    m_hooks.status(QStringLiteral("Saved for future falves."));
}

void ToolsPage::removeSite()
{
    const auto target = m_hooks.selectedTarget();
    if (!target)
        return;
    // A saved link's row carries the link exactly as stored, so a link kept
    // in any spelling can be removed.
    QStringList saved = m_hooks.defaults->stringList(QStringLiteral("savedSites")).value_or(QStringList());
    if (target->kind != AppTarget::Kind::destination || !saved.contains(target->detail)) {
        m_hooks.status(QStringLiteral("Choose a saved tool first."));
        return;
    }
    // removeAll also takes out repeated entries of the same link, so none is left behind.
    saved.removeAll(target->detail);
    m_hooks.defaults->setStringList(QStringLiteral("savedSites"), saved);
    // The filter a save set goes with the link, so that the list is not left
    // empty; a search the user typed stays.
    std::optional<QString> search;
    if (m_savedFilter && m_hooks.searchText && m_hooks.searchText() == *m_savedFilter)
        search = QString();
    // Forgotten after any removal, even when the search was left alone; otherwise a later removal
    // could clear a text the user typed that happens to equal the old host.
    m_savedFilter.reset();
    refreshTargets(search);
}

// No value leaves the search as it is, while an empty string clears it. The text is set before the
// refresh, so that the session's new list meets the right search.
void ToolsPage::refreshTargets(const std::optional<QString>& search)
{
    if (search)
        m_hooks.setSearchQuietly(*search);
    m_hooks.session->refreshTargets();
}

void ToolsPage::importText()
{
    QUrl file;
    // When set, chooseImportFile takes the place of the file dialog. An empty URL, as from a
    // cancelled dialog, ends the import with draft and status unchanged.
    if (chooseImportFile) {
        file = chooseImportFile();
    } else {
        file = QFileDialog::getOpenFileUrl(m_hooks.window(), QString(), QUrl(),
                                           QStringLiteral("Text (*.txt *.md *.TXT *.MD)"));
    }
    if (file.isEmpty())
        return;
    importFile(file);
}

// The checks come before the field is touched, so a failed import leaves the draft as it was; a
// successful one replaces the whole draft.
void ToolsPage::importFile(const QUrl& file)
{
    const auto text = Policy::readHandoff(file);
    if (!text) {
        m_hooks.status(describe(text.error()));
        return;
    }
    // An empty file would only wipe the draft: it is refused by the file rule.
    if (text->isEmpty()) {
        m_hooks.status(describe(PolicyError::invalidFile));
        return;
    }
    m_handoff->setPlainText(*text);
    m_hooks.status(QStringLiteral("Imported your text. Review it before Copy and falve or staging; nothing sent."));
}

} // namespace vantle::palette
