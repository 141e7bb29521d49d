/*
 * Maps one key press and the window's state to an outcome, without side effects; a default outcome
 * leaves the press unconsumed.
 */
#include "palette/app/PaletteKeys.h"

#include <algorithm>

namespace vantle::palette {

PaletteKeyOutcome paletteKey(int key, Qt::KeyboardModifiers modifiers, const PaletteKeyState& state)
{
    // Tested before the modifiers, so Ctrl+Escape counts too.
    if (key == Qt::Key_Escape)
        return {true, state.onHome ? PaletteKeyAction::hideWindow : PaletteKeyAction::displayHome};

    if (state.onHome) {
        // Shift is let through, as some keyboard layouts need it to type a slash.
        if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return {};
        if (key == Qt::Key_Slash)
            return {true, PaletteKeyAction::showSearch};
        if (key == Qt::Key_Return)
            return {true, PaletteKeyAction::falve};
        return {};
    }

    if (!state.falvePage || !state.typingInSearch)
        return {};
    if (key == Qt::Key_Return)
        return {true, PaletteKeyAction::chooseResult};
    if (key == Qt::Key_Down || key == Qt::Key_Up) {
        if (state.rowCount <= 0)
            return {};
        int row = 0;
        // With no selection, Up and Down both pick row 0; with 3 rows, Down on row 2 stays at 2.
        if (state.selectedRow >= 0)
            row = std::clamp(state.selectedRow + (key == Qt::Key_Down ? 1 : -1), 0, state.rowCount - 1);
        return {true, PaletteKeyAction::selectRow, row};
    }
    return {};
}

} // namespace vantle::palette
