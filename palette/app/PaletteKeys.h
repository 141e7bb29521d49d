#pragma once
// The palette window's keyboard rules as a plain decision: what a key press
// does given where the window is. The delegate carries the decision out.

#include <Qt>

namespace vantle::palette {

struct PaletteKeyState {
    bool onHome = false;         // the window shows the home view
    bool falvePage = false;      // a detail page is shown and it is the Falve page
    bool typingInSearch = false; // the search field has the keyboard focus
    int rowCount = 0;            // rows of the target table
    int selectedRow = -1;        // -1: none
};

enum class PaletteKeyAction {
    none,
    hideWindow,
    displayHome,
    showSearch,
    falve,        // hand off to the chosen destination
    chooseResult, // take the selected row
    selectRow,
};

struct PaletteKeyOutcome {
    bool consumed = false;
    PaletteKeyAction action = PaletteKeyAction::none;
    int row = -1; // for selectRow

    friend bool operator==(const PaletteKeyOutcome&, const PaletteKeyOutcome&) = default;
};

PaletteKeyOutcome paletteKey(int key, Qt::KeyboardModifiers modifiers, const PaletteKeyState& state);

} // namespace vantle::palette
