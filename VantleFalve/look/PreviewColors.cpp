/*
 * Turns an optional appearance name into a dark or light palette for a preview. One of the two
 * choosers decides both the scheme and whether the whole application should follow;
 * applyPreviewColors then builds the palette and sets it on the view, and on the application when
 * asked.
 */
#include "VantleFalve/look/PreviewColors.h"

#include <QApplication>
#include <QColor>
#include <QWidget>

namespace vantle {

PreviewColors pickerPreviewColors(const std::optional<QString>& appearance)
{
    if (appearance == QStringLiteral("dark"))
        return {true, true};
    if (appearance == QStringLiteral("light"))
        return {false, true};
    // Reached without a value and for any other text, including "Dark", as the comparison is
    // case-sensitive. The view goes dark but the application's palette is left alone.
    return {true, false};
}

PreviewColors activityPreviewColors(const std::optional<QString>& appearance)
{
    if (appearance == QStringLiteral("light"))
        return {false, true};
    // Needs no branch for "dark", since everything except "light" gives dark here. Unlike the
    // picker's fallback, this one also changes the application's palette.
    return {true, true};
}

QPalette previewPalette(bool dark)
{
    // Both tables below fill these members by position. All are QColor, so a member added or moved
    // here without the same change in both tables would still compile and shift the colours.
    struct Roles {
        QColor window, windowText, base, alternateBase, text, button, light, midlight, mid, dark, shadow,
            highlight, highlightedText, placeholder, link, toolTipBase, toolTipText, disabledText;
    };
    const Roles r = dark ? Roles{QColor(0x1e, 0x1e, 0x20), QColor(0xf2, 0xf2, 0xf4), QColor(0x2a, 0x2a, 0x2d),
                                 QColor(0x33, 0x33, 0x37), QColor(0xf2, 0xf2, 0xf4), QColor(0x3a, 0x3a, 0x3e),
                                 QColor(0x55, 0x55, 0x5a), QColor(0x46, 0x46, 0x4b), QColor(0x2f, 0x2f, 0x33),
                                 QColor(0x16, 0x16, 0x18), QColor(0x00, 0x00, 0x00), QColor(0x63, 0x30, 0xb5),
                                 QColor(0xff, 0xff, 0xff), QColor(0x8e, 0x8e, 0x93), QColor(0x9a, 0x7b, 0xe0),
                                 QColor(0x2a, 0x2a, 0x2d), QColor(0xf2, 0xf2, 0xf4), QColor(0x6e, 0x6e, 0x73)}
                         : Roles{QColor(0xf4, 0xf4, 0xf6), QColor(0x1c, 0x1c, 0x1e), QColor(0xff, 0xff, 0xff),
                                 QColor(0xf0, 0xf0, 0xf2), QColor(0x1c, 0x1c, 0x1e), QColor(0xe8, 0xe8, 0xeb),
                                 QColor(0xff, 0xff, 0xff), QColor(0xf2, 0xf2, 0xf4), QColor(0xc8, 0xc8, 0xcc),
                                 QColor(0xa0, 0xa0, 0xa5), QColor(0x60, 0x60, 0x66), QColor(0x63, 0x30, 0xb5),
                                 QColor(0xff, 0xff, 0xff), QColor(0x8a, 0x8a, 0x8e), QColor(0x63, 0x30, 0xb5),
                                 QColor(0xff, 0xff, 0xff), QColor(0x1c, 0x1c, 0x1e), QColor(0xa0, 0xa0, 0xa5)};
    QPalette p;
    // Setting a colour for one group leaves the others untouched, so each group is filled in turn.
    // Active and Inactive get equal colours, which keeps the view's look when its window loses
    // focus; Disabled differs only in the three text roles.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        p.setColor(group, QPalette::Window, r.window);
        p.setColor(group, QPalette::WindowText, disabled ? r.disabledText : r.windowText);
        p.setColor(group, QPalette::Base, r.base);
        p.setColor(group, QPalette::AlternateBase, r.alternateBase);
        p.setColor(group, QPalette::Text, disabled ? r.disabledText : r.text);
        p.setColor(group, QPalette::Button, r.button);
        p.setColor(group, QPalette::ButtonText, disabled ? r.disabledText : r.text);
        p.setColor(group, QPalette::BrightText, QColor(0xff, 0x45, 0x3a));
        p.setColor(group, QPalette::Light, r.light);
        p.setColor(group, QPalette::Midlight, r.midlight);
        p.setColor(group, QPalette::Mid, r.mid);
        p.setColor(group, QPalette::Dark, r.dark);
        p.setColor(group, QPalette::Shadow, r.shadow);
        p.setColor(group, QPalette::Highlight, r.highlight);
        p.setColor(group, QPalette::HighlightedText, r.highlightedText);
        p.setColor(group, QPalette::PlaceholderText, r.placeholder);
        p.setColor(group, QPalette::Link, r.link);
        // Visited links deliberately get no colour of their own in either scheme.
        p.setColor(group, QPalette::LinkVisited, r.link);
        p.setColor(group, QPalette::ToolTipBase, r.toolTipBase);
        p.setColor(group, QPalette::ToolTipText, r.toolTipText);
    }
    return p;
}

void applyPreviewColors(QWidget& view, const PreviewColors& colors)
{
    const QPalette palette = previewPalette(colors.dark);
    if (colors.setApplication)
        QApplication::setPalette(palette);
    // Set in both cases, so the view has the chosen colours even when the application keeps its
    // own palette.
    view.setPalette(palette);
}

} // namespace vantle
