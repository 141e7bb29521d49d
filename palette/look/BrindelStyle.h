#pragma once
// The palette window's controls, drawn by the style the program runs with:
// flat fields filled with the surface colour and their text 6 px in, small
// square check boxes with a lavender edge that fill lime when checked, a
// thin rounded scroll bar, and tool tips on the surface colour with a
// lavender edge. Everything else is the base style's. Colours come from the
// widgets' palettes (the window sets them), the edges and the check fill
// from the palette's own colours.

#include <QProxyStyle>

namespace vantle::palette {

class BrindelStyle : public QProxyStyle {
    Q_OBJECT
public:
    BrindelStyle();

    // Puts the style in place for the whole program, once.
    static void install();

    static constexpr int fieldPadding = 6;   // text inset of a field
    static constexpr int fieldHeight = 24;   // least height of a field
    static constexpr int checkSize = 14;     // check box with its edge
    static constexpr int choiceButtonWidth = 16; // a choice's drop-down button
    static constexpr int scrollBarWidth = 7; // vertical scroll bar
    static constexpr int handleRadius = 3;
    static constexpr int handleLeast = 24;   // least length of the handle

    void polish(QWidget* widget) override;
    using QProxyStyle::polish;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
};

} // namespace vantle::palette
