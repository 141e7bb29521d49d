#include "palette/look/BrindelStyle.h"

#include "palette/look/PaletteControls.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOption>

namespace vantle::palette {

namespace {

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
    painter->fillRect(QRect(rect.left(), rect.top() + 1, 1, rect.height() - 2), colour);
    painter->fillRect(QRect(rect.right(), rect.top() + 1, 1, rect.height() - 2), colour);
}

} // namespace

BrindelStyle::BrindelStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

void BrindelStyle::install()
{
    if (!qobject_cast<BrindelStyle*>(QApplication::style()))
        QApplication::setStyle(new BrindelStyle);
}

void BrindelStyle::polish(QWidget* widget)
{
    QProxyStyle::polish(widget);
    if (qobject_cast<QLineEdit*>(widget))
        widget->setMinimumHeight(fieldHeight);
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
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

void BrindelStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const
{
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
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar || bar->orientation != Qt::Vertical)
        return QProxyStyle::subControlRect(control, option, sub, widget);
    // The whole bar is the groove; the handle at least handleLeast long.
    const QRect groove = bar->rect;
    const int length = groove.height();
    int handleLength = length;
    if (bar->maximum != bar->minimum) {
        const qint64 range = qint64(bar->maximum) - bar->minimum;
        handleLength = int(qint64(bar->pageStep) * length / (range + bar->pageStep));
        if (handleLength < handleLeast || range > INT_MAX / 2)
            handleLength = handleLeast;
        handleLength = qMin(handleLength, length);
    }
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
    if (type == CT_CheckBox) {
        // The box, the spacing and the title, no further margins.
        const int spacing = pixelMetric(PM_CheckBoxLabelSpacing, option, widget);
        return {size.width() + checkSize + spacing, qMax(size.height(), checkSize)};
    }
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}

} // namespace vantle::palette
