#pragma once
// The keyboard options the X server was set up with (setxkbmap, the desktop's
// keyboard settings), read from the rules names the server publishes on the
// root window. Some options turn a key combination into a server action:
// "terminate:ctrl_alt_bksp" ends the whole X session on Ctrl+Alt+BackSpace,
// so such a combination must never be offered as a hot key.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace vantle {

struct XkbRulesNames {
    QString rules;
    QString model;
    QString layout;
    QString variant;
    QString options; // comma-separated, e.g. "grp:alt_shift_toggle,terminate:ctrl_alt_bksp"

    QStringList optionList() const;
    bool hasOption(const QString& option) const { return optionList().contains(option); }
};

// The option that makes Ctrl+Alt+BackSpace end the X session.
inline constexpr char terminateSessionOption[] = "terminate:ctrl_alt_bksp";

// The property's value: five NUL-terminated strings (rules, model, layout,
// variant, options); missing trailing strings read as empty.
std::optional<XkbRulesNames> parseXkbRulesNames(const QByteArray& value);

// Reads the root window's rules names on the X display named by DISPLAY (or
// displayName). None without an X display or without the property.
std::optional<XkbRulesNames> readXkbRulesNames(const QString& displayName = {});

} // namespace vantle
