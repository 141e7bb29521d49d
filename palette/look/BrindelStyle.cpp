/*
 * Draws flat line edits, choices, check boxes, vertical scroll bars and tool tips, and hands other
 * elements to a base style. Qt first polishes a widget, then asks for its size and the rectangles
 * of its parts, and then has them painted; the paint code asks for the same rectangles, so what is
 * drawn matches what the mouse hits. The class keeps no state of its own: the measures are the
 * constants in the header, and a change to one has to hold for size, rectangles and painting
 * alike. Colours come from the option's palette or from Palette.
 */
#include "palette/look/BrindelStyle.h"

#include "palette/look/PaletteControls.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOption>
#include <qdrawutil.h>

namespace vantle::palette {

namespace {

// The option is asked first, since it describes the control being drawn; the widget is the
// fallback for a metric asked without a slider option. With neither, the answer is false and the
// base style's measures apply.
bool isVertical(const QStyleOption* option, const QWidget* widget)
{
    if (const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option))
        return slider->orientation == Qt::Vertical;
    const auto* bar = qobject_cast<const QScrollBar*>(widget);
    return bar && bar->orientation() == Qt::Vertical;
}

// A one-pixel edge inside rect.
void drawEdge(QPainter* painter, const QRect& rect, const QColor& colour)
{
    painter->fillRect(QRect(rect.left(), rect.top(), rect.width(), 1), colour);
    painter->fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), colour);
    // The sides leave out the top and bottom rows, so each corner pixel is painted once: a 14 by
    // 14 box gets two rows of 14 and two columns of 12. A translucent colour would otherwise be
    // darker at the corners.
    painter->fillRect(QRect(rect.left(), rect.top() + 1, 1, rect.height() - 2), colour);
    painter->fillRect(QRect(rect.right(), rect.top() + 1, 1, rect.height() - 2), colour);
}

// A choice's colours: the surface, white text, and the shades of the
// surface its drop-down button is edged with.
QPalette choiceColours(QPalette colours)
{
    // The palette comes by value, so the caller's stays as it was. setColor without a colour group
    // sets the active, inactive and disabled colours alike.
    const QColor surface = Palette::surface();
    colours.setColor(QPalette::Button, surface);
    colours.setColor(QPalette::Window, surface);
    colours.setColor(QPalette::Base, surface);
    colours.setColor(QPalette::Light, surface.lighter(115));
    colours.setColor(QPalette::Midlight, surface.lighter(107));
    // A factor over 100 divides the brightness here: a surface of brightness 90 gives 60 for Dark
    // and 30 for Shadow.
    colours.setColor(QPalette::Dark, surface.darker(150));
    colours.setColor(QPalette::Shadow, surface.darker(300));
    for (QPalette::ColorRole text : {QPalette::ButtonText, QPalette::WindowText, QPalette::Text})
        colours.setColor(text, Qt::white);
    colours.setColor(QPalette::Highlight, Palette::selected());
    return colours;
}

// A combo box puts its list view in a container widget that is itself the combo box's child, so
// the combo box is two parents up. A null widget, or a view with no parent, gives false.
bool isChoiceList(const QWidget* widget)
{
    const QWidget* container = widget ? widget->parentWidget() : nullptr;
    return qobject_cast<const QAbstractItemView*>(widget) && container
           && qobject_cast<const QComboBox*>(container->parentWidget());
}

} // namespace

// The base is a fresh instance of the running style, made by name. QProxyStyle owns its base and
// QApplication deletes the style it replaces, so wrapping the running instance itself would leave
// two owners.
BrindelStyle::BrindelStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

void BrindelStyle::install()
{
    // A second call finds the style in place and does nothing; without the test each call would
    // wrap one more proxy around the last. QApplication takes ownership of the new style.
    if (!qobject_cast<BrindelStyle*>(QApplication::style()))
        QApplication::setStyle(new BrindelStyle);
}

void BrindelStyle::polish(QWidget* widget)
{
    // The base style goes first, so that the heights and colours set below are not overwritten by
    // its own polishing.
    QProxyStyle::polish(widget);
    if (qobject_cast<QLineEdit*>(widget) || qobject_cast<QComboBox*>(widget))
        widget->setMinimumHeight(fieldHeight);
    if (isChoiceList(widget))
        widget->setPalette(choiceColours(widget->palette()));

    // QTipLabel is a private class of Qt, so it can only be recognised by its class name.
    if (widget->inherits("QTipLabel")) {
        QPalette colours = widget->palette();
        colours.setColor(QPalette::ToolTipBase, Palette::surface());
        colours.setColor(QPalette::ToolTipText, Qt::white);
        colours.setColor(QPalette::WindowText, Qt::white);
        widget->setPalette(colours);
    }
}

void BrindelStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const
{
    switch (element) {
    case PE_PanelLineEdit:
        painter->fillRect(option->rect, option->palette.brush(QPalette::Base));
        return;
    case PE_FrameLineEdit:
        // Nothing is drawn, which keeps the field flat; letting this fall through to the base
        // style would bring back its frame.
        return;
    case PE_IndicatorCheckBox: {
        const bool checked = option->state & State_On;
        painter->fillRect(option->rect, checked ? Palette::lime() : Palette::surface());
        drawEdge(painter, option->rect, checked ? Palette::lime() : Palette::lavender());
        return;
    }
    case PE_PanelTipLabel:
        painter->fillRect(option->rect, Palette::surface());
        drawEdge(painter, option->rect, Palette::lavender());
        return;
    default:
        if (widget && widget->inherits("QComboBoxPrivateContainer")) {
            // The edge of a choice's list in the program's neutral grey, not
            // in a shade of the window it drops down from.
            const QColor grey = QApplication::palette().color(QPalette::Window);
            // The option is const, so the grey goes into a copy. A frame option is copied as its
            // own type, because a plain QStyleOption copy would lose its line width and the base
            // style could not draw the frame from it.
            if (const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option)) {
                QStyleOptionFrame list = *frame;
                list.palette.setColor(QPalette::Window, grey);
                QProxyStyle::drawPrimitive(element, &list, painter, widget);
            } else {
                QStyleOption list = *option;
                list.palette.setColor(QPalette::Window, grey);
                QProxyStyle::drawPrimitive(element, &list, painter, widget);
            }
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
}

void BrindelStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                      const QWidget* widget) const
{
    if (control == CC_ScrollBar && isVertical(option, widget)) {
        // No groove, no arrows: only the handle, rounded.
        const QRect handle = subControlRect(CC_ScrollBar, option, SC_ScrollBarSlider, widget);
        if (handle.isEmpty())
            return;
        QPainterPath shape;
        shape.addRoundedRect(QRectF(handle), handleRadius, handleRadius);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->fillPath(shape, Palette::lavender());
        painter->restore();
        return;
    }
    const auto* choice = qstyleoption_cast<const QStyleOptionComboBox*>(option);
    if (control == CC_ComboBox && choice) {
        // A flat field with a small raised button at its end.
        const QPalette colours = choiceColours(choice->palette);
        painter->fillRect(choice->rect, colours.button());
        // The field is already filled, so an option that leaves out the arrow gets a plain field.
        // Icon and title are not drawn here but in drawControl, as CE_ComboBoxLabel.
        if (!(choice->subControls & SC_ComboBoxArrow))
            return;
        const QRect button = subControlRect(CC_ComboBox, choice, SC_ComboBoxArrow, widget);
        const bool pressed = choice->activeSubControls == SC_ComboBoxArrow && (choice->state & State_Sunken);
        painter->save();
        if (pressed) {
            painter->setPen(colours.dark().color());
            painter->setBrush(colours.button());
            // A one-pixel pen draws a rectangle one pixel wider and higher than its size, so the
            // right and bottom are pulled in to stay inside the button.
            painter->drawRect(button.adjusted(0, 0, -1, -1));
        } else {
            QPalette shades(colours);
            // Light and Button change places, so the outer top and left line takes the surface
            // colour and the lighter line lies one pixel inside it. The fill is taken from the
            // unswapped colours, so the button's face stays the surface colour.
            shades.setColor(QPalette::Button, colours.light().color());
            shades.setColor(QPalette::Light, colours.button().color());
            const QBrush fill = colours.button();
            qDrawWinButton(painter, button, shades, false, &fill);
        }
        painter->restore();
        QStyleOptionComboBox arrow = *choice;
        arrow.palette = colours;
        arrow.rect = button.adjusted(3, 3, -3, -3);
        // Only these states reach the arrow, so hovering does not change it. Sunken is added back
        // just for a press on the button itself.
        arrow.state = choice->state & (State_Enabled | State_HasFocus);
        if (pressed)
            arrow.state |= State_Sunken;
        QProxyStyle::drawPrimitive(PE_IndicatorArrowDown, &arrow, painter, widget);
        return;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

void BrindelStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const
{
    const auto* choice = qstyleoption_cast<const QStyleOptionComboBox*>(option);
    if (element == CE_ComboBoxLabel && choice) {
        // The icon, then the title, inside the padding and before the button.
        QRect field = subControlRect(CC_ComboBox, choice, SC_ComboBoxEditField, widget);
        painter->save();
        // The clip is set before the field is moved past the icon and keeps the old right edge. In
        // a choice 100 wide the field covers x 6 to 77; a 16 px icon moves it by 22 to 28 to 99,
        // and the clip still stops the title at 77, short of the button at 84.
        painter->setClipRect(field);
        if (!choice->currentIcon.isNull()) {
            const QIcon::Mode mode = (choice->state & State_Enabled) ? QIcon::Normal : QIcon::Disabled;
            const QPixmap pixmap =
                choice->currentIcon.pixmap(choice->iconSize, painter->device()->devicePixelRatio(), mode);
            const QRect iconArea = alignedRect(choice->direction, Qt::AlignLeft | Qt::AlignVCenter,
                                               QSize(choice->iconSize.width(), field.height()), field);
            drawItemPixmap(painter, iconArea, Qt::AlignCenter, pixmap);
            field.translate((choice->direction == Qt::RightToLeft ? -1 : 1) * (choice->iconSize.width() + fieldPadding),
                            0);
        }
        // An editable choice shows its text in a line edit of its own, so drawing it here too
        // would double it.
        if (!choice->currentText.isEmpty() && !choice->editable)
            drawItemText(painter, field, int(choice->textAlignment), choiceColours(choice->palette),
                         choice->state & State_Enabled, choice->currentText, QPalette::Text);
        painter->restore();
        return;
    }
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (element != CE_CheckBox || !button) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    // The box and the title where this style puts them (the base style
    // would place them by its own measures).
    QStyleOptionButton part = *button;
    part.rect = subElementRect(SE_CheckBoxIndicator, button, widget);
    drawPrimitive(PE_IndicatorCheckBox, &part, painter, widget);
    part.rect = subElementRect(SE_CheckBoxContents, button, widget);
    // This call comes back into this method with another element, fails the CE_CheckBox test above
    // and ends in the base style, so it goes no deeper.
    drawControl(CE_CheckBoxLabel, &part, painter, widget);
    if (button->state & State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(*button);
        focus.rect = subElementRect(SE_CheckBoxFocusRect, button, widget);
        drawPrimitive(PE_FrameFocusRect, &focus, painter, widget);
    }
}

QRect BrindelStyle::subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const
{
    switch (element) {
    case SE_LineEditContents:
        return option->rect.adjusted(fieldPadding, 0, -fieldPadding, 0);
    case SE_CheckBoxIndicator:
        return QStyle::alignedRect(option->direction, Qt::AlignLeft | Qt::AlignVCenter, {checkSize, checkSize},
                                   option->rect);
    case SE_CheckBoxContents: {
        // The title starts after the box and the spacing: with a spacing of 6 the inset is 20, so
        // a 100 px wide check box has its title at x 20 to 99, or 0 to 79 from right to left.
        // sizeFromContents adds the same two amounts.
        const int inset = checkSize + pixelMetric(PM_CheckBoxLabelSpacing, option, widget);
        return QStyle::visualRect(option->direction, option->rect,
                                  option->rect.adjusted(inset, 0, 0, 0));
    }
    default:
        return QProxyStyle::subElementRect(element, option, widget);
    }
}

QRect BrindelStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                                   const QWidget* widget) const
{
    // Other parts of a choice, such as its popup list, are not handled here and reach the base
    // style through the test below.
    if (control == CC_ComboBox && (sub == SC_ComboBoxArrow || sub == SC_ComboBoxEditField || sub == SC_ComboBoxFrame)) {
        const QRect& area = option->rect;
        // QRect::right() is the last pixel inside, hence the + 1: an area 100 wide from x 0 puts
        // the button at 84 to 99.
        const QRect button(area.right() + 1 - choiceButtonWidth, area.top(), choiceButtonWidth, area.height());
        if (sub == SC_ComboBoxFrame)
            return area;
        if (sub == SC_ComboBoxArrow)
            return visualRect(option->direction, area, button);
        return visualRect(option->direction, area,
                          area.adjusted(fieldPadding, 0, -fieldPadding - choiceButtonWidth, 0));
    }
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar || bar->orientation != Qt::Vertical)
        return QProxyStyle::subControlRect(control, option, sub, widget);
    // The whole bar is the groove; the handle at least handleLeast long.
    const QRect groove = bar->rect;
    const int length = groove.height();
    int handleLength = length;
    if (bar->maximum != bar->minimum) {
        // The range is taken in 64 bits, as the difference of two ints can overflow an int. With
        // equal ends there is nothing to scroll and the handle fills the bar.
        const qint64 range = qint64(bar->maximum) - bar->minimum;
        // The handle is to the bar as the page is to the whole content: page 100, range 500 and a
        // bar of 300 give 100 * 300 / 600 = 50. A range of 5000 gives 5, which is raised to 24.
        handleLength = int(qint64(bar->pageStep) * length / (range + bar->pageStep));
        if (handleLength < handleLeast || range > INT_MAX / 2)
            handleLength = handleLeast;
        // In a bar shorter than handleLeast the handle is cut to the bar, so that the space left
        // for travel below is never negative.
        handleLength = qMin(handleLength, length);
    }
    // The handle travels over what it leaves free. In the bar of 300 with a handle of 50, position
    // 250 of 500 is 125 px down, with 125 px left below it.
    const int start = groove.top() + sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition,
                                                             length - handleLength, bar->upsideDown);
    switch (sub) {
    case SC_ScrollBarGroove:
        return groove;
    case SC_ScrollBarSlider:
        return {groove.left(), start, groove.width(), handleLength};
    case SC_ScrollBarSubPage:
        return {groove.left(), groove.top(), groove.width(), start - groove.top()};
    case SC_ScrollBarAddPage:
        return {groove.left(), start + handleLength, groove.width(), groove.bottom() + 1 - start - handleLength};
    // The line buttons have no height, so no click lands on them and the two page areas and the
    // handle share the whole bar.
    case SC_ScrollBarSubLine:
        return {groove.left(), groove.top(), groove.width(), 0};
    case SC_ScrollBarAddLine:
        return {groove.left(), groove.bottom() + 1, groove.width(), 0};
    default:
        return {};
    }
}

int BrindelStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    switch (metric) {
    case PM_ScrollBarExtent:
        if (isVertical(option, widget))
            return scrollBarWidth;
        break;
    // The same least length as in subControlRect; change both together.
    case PM_ScrollBarSliderMin:
        if (isVertical(option, widget))
            return handleLeast;
        break;
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
        return checkSize;
    default:
        break;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

QSize BrindelStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                     const QWidget* widget) const
{
    if (type == CT_LineEdit)
        return {size.width() + 2 * fieldPadding, qMax(size.height(), fieldHeight)};
    // The reverse of the edit field in subControlRect: a title 100 wide asks for 130, and the
    // field in it is 130 - 28 = 102, two pixels to spare.
    if (type == CT_ComboBox)
        return {size.width() + 2 * fieldPadding + choiceButtonWidth + 2, qMax(size.height(), fieldHeight)};
    if (type == CT_CheckBox) {
        // The box, the spacing and the title, no further margins.
        const int spacing = pixelMetric(PM_CheckBoxLabelSpacing, option, widget);
        return {size.width() + checkSize + spacing, qMax(size.height(), checkSize)};
    }
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}

} // namespace vantle::palette
