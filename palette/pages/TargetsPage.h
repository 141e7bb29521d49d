#pragma once
// The palette's search page: the search field over the target table, which
// shows the destination list filtered by the search text (model, cells and
// selection), and turns a row the user picks into the chosen destination.
// The page is a widget that owns its controls and the filtered rows (the
// table's model, which holds them); the destination list itself is the
// capture session's, and what a choice does to the rest of the palette comes
// through its Hooks.

#include "palette/pages/PageControls.h"
#include "palette/destinations/AppTarget.h"
#include "palette/look/KeyTableView.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QAction;
class QFont;
class QLineEdit;

namespace vantle {
class Defaults;
} // namespace vantle

namespace vantle::palette {

class CaptureSession;
class CommandButton;

class TargetsPage final : public QWidget {
    Q_OBJECT
public:
    // What the page uses of the palette around it.
    struct Hooks {
        Defaults* defaults = nullptr; // where the chosen destination is remembered
        // The destination list the table filters, and where a choice is kept.
        CaptureSession* session = nullptr;
        // A destination was chosen (and is the session's now).
        std::function<void(const AppTarget&)> chosen;
        // The table's selected row changed.
        std::function<void()> selectionChanged;
    };
    using Controls = PageControls;

    // ink: the colour of a row's title.
    TargetsPage(Hooks hooks, Controls controls, const QColor& ink, QWidget* parent = nullptr);
    ~TargetsPage() override;

    // Lays the page out, once (the first time it is shown or used), with the
    // hand-off's "Falve now" and the return, whose buttons the page shows.
    void build(QAction* openTarget, QAction* returnPrevious);

    // Refilters the table by the search text and selects the first row.
    void filterTargets();
    // The search text changed.
    void controlTextDidChange();
    void tableViewSelectionDidChange();
    // Return or a double click on a row, and "Use destination".
    void chooseResult();
    void choose(const AppTarget& target);
    // Selects a target's row, clearing a search that hides it.
    void syncRow(const AppTarget& target);
    // Selects the row of that index (in the filtered rows) and shows it.
    void selectRow(int row);
    // The table's selected target, when the selected row is in the list.
    std::optional<AppTarget> selectedTarget() const;
    // The selected row's index, -1 when none is.
    int selectedRow() const;
    // The number of rows the search leaves.
    int rowCount() const;
    // The rows the search leaves, in the table's order.
    const QList<AppTarget>& filteredTargets() const;
    // The search field: its text, focus and clearing (which refilters).
    QString searchText() const;
    // Puts a text in the search field without refiltering.
    void setSearchQuietly(const QString& text);
    void clearSearch();
    void focusSearch();
    bool searchHasFocus() const;

private:
    Hooks m_hooks;
    Controls m_controls;
    QLineEdit* m_search = nullptr;  // "search"
    KeyTableView* m_table = nullptr; // "table"
    class Rows; // the table's model: the filtered targets, one column
    Rows* m_model = nullptr;
    QAction* m_use = nullptr; // "Use destination": chooseResult
};

} // namespace vantle::palette
