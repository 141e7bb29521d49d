#pragma once
// The palette's tools page: the saved website links (save and remove), the
// browser that opens websites, an exact conversation link and the text to
// hand off with its import from a file. The page is a widget that owns
// these controls and what they alone do; opening a destination is the
// hand-off's, which reads the page's link, browser and text.

#include "palette/pages/PageControls.h"
#include "palette/destinations/AppTarget.h"

#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;

namespace vantle {
class Defaults;
class Workspace;
} // namespace vantle

namespace vantle::palette {

class CaptureSession;
class CommandButton;

class ToolsPage final : public QWidget {
    Q_OBJECT
public:
    // What the page uses of the palette around it.
    struct Hooks {
        Defaults* defaults = nullptr;               // saved links and the preferred browser
        std::function<Workspace&()> workspace;      // which browsers are installed
        std::function<QWidget*()> window;           // the parent of the file chooser
        std::function<void(const QString&)> status; // the palette's status line
        // The target selected in the destination list, if any.
        std::function<std::optional<AppTarget>()> selectedTarget;
        // The destination list, rebuilt from the saved links.
        CaptureSession* session = nullptr;
        // The destination list's search text now, and a text put there
        // without filtering (the list's rebuilding filters by it).
        std::function<QString()> searchText;
        std::function<void(const QString&)> setSearchQuietly;
    };
    using Controls = PageControls;

    ToolsPage(Hooks hooks, Controls controls, QWidget* parent = nullptr);
    ~ToolsPage() override;

    // Lays the page out, once (the first time it is shown or used): the
    // browsers offered are those installed then. The hand-off's "Copy and
    // falve" and "Open link" are shown here too.
    void build(QAction* copyOpen, QAction* openTarget);

    void browserChanged();
    void saveSite();
    void removeSite();
    void importText();
    void importFile(const QUrl& file);

    // What the hand-off reads of the page: the browser chosen, the text to
    // hand off and the exact conversation link.
    QString browserTitle() const;
    QString handoffText() const;
    QString conversationLink() const;

    // The import's file chooser (absent: a modal open dialog); an empty URL
    // when cancelled.
    std::function<QUrl()> chooseImportFile;

private:
    // Rebuilds the destination list; with a text, the list is shown
    // filtered by it.
    void refreshTargets(const std::optional<QString>& search);
    Hooks m_hooks;
    Controls m_controls;
    // Named after what they hold: "sites", "browsers", "exactURL", "handoff".
    QLineEdit* m_sites = nullptr;
    QComboBox* m_browsers = nullptr;
    QLineEdit* m_exactURL = nullptr;
    QPlainTextEdit* m_handoff = nullptr;
    QAction* m_save = nullptr;
    QAction* m_remove = nullptr;
    QAction* m_import = nullptr;
    // The search text the last save put in the list's search field.
    std::optional<QString> m_savedFilter;
};

} // namespace vantle::palette
