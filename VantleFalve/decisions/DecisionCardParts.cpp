/*
 * Builds the widgets of the decision card and hands them out through factory functions, so callers
 * see Qt base classes and not the private widget classes. Text flows from textLabel() through
 * spacedLabel() and bulletRow() into the stacks of summarySection() and bodyView(). The buttons
 * other than the bordered one paint themselves, so the paddings in their sizeHint() and the
 * offsets in their paintEvent() have to change together. Widgets are created under the given
 * parent, which by Qt's rules then owns them.
 */
#include "VantleFalve/decisions/DecisionCardParts.h"

#include "VantleFalve/client/AppRenderMode.h"
#include "VantleFalve/decisions/DecisionViewModel.h"
#include "VantleFalve/look/PickerStyle.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>

namespace vantle::decisioncard {

QFont sized(int px, QFont::Weight weight)
{
    return PickerStyle::font(px, weight);
}

QLabel* textLabel(const QString& text, int px, QFont::Weight weight, const std::optional<QColor>& color,
                  QWidget* parent, bool selectable)
{
    auto* label = new QLabel(parent);
    // Set before the text, since QLabel's default format guesses and would render a text that
    // looks like markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    // Wrapping gives the label a height that depends on its width, which the surrounding stacks
    // pass on to their layouts.
    label->setWordWrap(true);
    label->setFont(sized(px, weight));
    // Only a given colour is pinned to the label. Without one it follows the palette inherited
    // from its parent, such as one made by cardPalette().
    if (color) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, *color);
        p.setColor(QPalette::Text, *color);
        label->setPalette(p);
    }
    if (selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// The same with `extra` points between wrapped lines. The text is escaped
// and shown as written (white space kept); only the spacing is markup. The
// plain text stays in the "plainText" property.
QLabel* spacedLabel(const QString& text, int px, QFont::Weight weight, int extra, QWidget* parent)
{
    // Created empty, for the font, wrapping and selection setup alone; the text follows once the
    // format is rich text.
    QLabel* label = textLabel(QString(), px, weight, std::nullopt, parent);
    label->setTextFormat(Qt::RichText);
    // The line-distance type makes the value a gap added between lines, not a line height: 4 means
    // 4 more pixels. The text goes in with the last arg() call, so a "%1" or "%2" written by a
    // user is not taken for a placeholder. Escaping turns "<" into "&lt;", which keeps user text
    // from acting as markup.
    label->setText(QStringLiteral("<div style=\"white-space: pre-wrap; line-height: %1px; "
                                  "-qt-line-height-type: line-distance;\">%2</div>")
                       .arg(extra)
                       .arg(text.toHtmlEscaped()));
    // From here on text() returns the markup, so code that needs the words has to read this
    // property.
    label->setProperty("plainText", text);
    return label;
}

namespace {

// A filled circle, padded at the top so it sits beside the first text line.
class Dot final : public QWidget {
public:
    Dot(int diameter, int topPadding, QColor color, QWidget* parent)
        : QWidget(parent), m_diameter(diameter), m_top(topPadding), m_color(std::move(color))
    {
        // The padding is part of the widget's height: diameter 5 with padding 6 gives a widget 5
        // wide and 11 high, with the circle drawn from y = 6 to y = 11.
        setFixedSize(diameter, diameter + topPadding);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        p.drawEllipse(QRectF(0, m_top, m_diameter, m_diameter));
    }

private:
    int m_diameter;
    int m_top;
    QColor m_color;
};

// A one-point rule in the text colour at low opacity.
class Divider final : public QWidget {
public:
    Divider(QColor color, QWidget* parent) : QWidget(parent), m_color(std::move(color)) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_color); }

private:
    QColor m_color;
};

// A borderless button drawn as text in one colour.
class TextButton final : public QAbstractButton {
public:
    TextButton(const QString& text, const QFont& font, QColor color, QWidget* parent)
        : QAbstractButton(parent), m_color(std::move(color))
    {
        setText(text);
        setFont(font);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // The fixed size policy makes this hint the button's actual size in a layout. Fractional text
    // widths are rounded up so the last letter is not cut, and the 4 extra pixels leave 2 on each
    // side of the centred text.
    QSize sizeHint() const override
    {
        const QFontMetricsF m(font());
        return QSize(qCeil(m.horizontalAdvance(text())) + 4, qCeil(m.height()) + 4);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        QColor c = m_color;
        // Sets the alpha outright, so a colour that was already translucent is drawn at 0.6 too
        // while pressed.
        if (isDown())
            c.setAlphaF(0.6f);
        p.setPen(c);
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
        if (hasFocus() || underMouse()) {
            const QFontMetrics m(font());
            // The underline is placed from the middle of the button, as the text is centred: a
            // height of 20 and an ascent of 12 give 10 + 6 + 1.5 = 17.5. The line leaves out the 2
            // pixels of side room that sizeHint() adds.
            const qreal y = height() / 2.0 + m.ascent() / 2.0 + 1.5;
            p.drawLine(QPointF(2, y), QPointF(width() - 2, y));
        }
    }

private:
    QColor m_color;
};

// "Approve": ink on a lime rounded rectangle.
class ApproveButton final : public QAbstractButton {
public:
    explicit ApproveButton(QWidget* parent) : QAbstractButton(parent)
    {
        setText(QStringLiteral("Approve"));
        setFont(sized(13, QFont::Bold));
        // Assistive tools announce this fuller name, while the button still shows the one word.
        setAccessibleName(QStringLiteral("Approve this request"));
        setCursor(Qt::PointingHandCursor);
        // Takes focus by Tab and by click, whatever policy the style prefers for buttons.
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        // The extra room is 16 pixels left and right and 7 above and below the centred text.
        const QFontMetrics m(font());
        return QSize(m.horizontalAdvance(text()) + 32, m.height() + 14);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        // Set on the painter before anything is drawn, so the fill and the label fade together
        // when disabled.
        if (!isEnabled())
            p.setOpacity(0.45);
        QColor fill = Brand::lime();
        if (isDown())
            fill = fill.darker(115);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), 10, 10);
        // The focus ring lies 2 pixels inside the edge, so its radius is 10 - 2 = 8 and its
        // corners stay parallel to the outer ones.
        if (hasFocus()) {
            p.setPen(QPen(Brand::ink(), 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 8, 8);
        }
        p.setPen(Brand::ink());
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    }
};

// The disclosure's label: a chevron that turns down when open, then the
// text, both in the link colour, flush with the leading edge.
class DisclosureButton final : public QAbstractButton {
public:
    DisclosureButton(const QString& text, const QFont& font, QColor color, QWidget* parent)
        : QAbstractButton(parent), m_color(std::move(color))
    {
        setText(text);
        setFont(font);
        // The checked state is the open state: paintEvent() picks the chevron from it, and a click
        // toggles it without further code.
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        // The 14 is the chevron's column and must match the x at which paintEvent() starts the
        // text. A text 80 wide gives 14 + 80 + 2 = 96.
        const QFontMetricsF m(font());
        return QSize(14 + qCeil(m.horizontalAdvance(text())) + 2, qCeil(m.height()) + 6);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        QPen pen(m_color, 1.4);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        // The chevron's points are offsets from this centre, with y growing downwards. At height
        // 22 the centre is (4.5, 11): open runs (1.5, 9.5), (4.5, 12.5), (7.5, 9.5) and points
        // down; closed runs (3, 8), (6, 11), (3, 14) and points right.
        const QPointF c(4.5, height() / 2.0);
        if (isChecked())
            p.drawPolyline(QList<QPointF>{c + QPointF(-3, -1.5), c + QPointF(0, 1.5), c + QPointF(3, -1.5)});
        else
            p.drawPolyline(QList<QPointF>{c + QPointF(-1.5, -3), c + QPointF(1.5, 0), c + QPointF(-1.5, 3)});
        p.setFont(font());
        p.drawText(QRectF(14, 0, width() - 14, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                   text());
        if (hasFocus()) {
            QColor focus = m_color;
            focus.setAlphaF(0.5f);
            p.setPen(QPen(focus, 1));
            p.setBrush(Qt::NoBrush);
            // The half-pixel inset puts the 1-pixel pen on pixel centres, so the outline stays
            // inside the widget and its straight edges stay sharp.
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        }
    }

private:
    QColor m_color;
};

// A bordered push button as wide as its label plus a little room (the
// style's own minimum width would crowd the row in a narrow card).
class BorderedButton final : public QPushButton {
public:
    BorderedButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
    {
        setFont(sized(13));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        const QFontMetrics m(font());
        // The width comes from the label alone, with 11 pixels on each side, but the height never
        // falls below the style's own, so the style's frame still fits.
        return QSize(m.horizontalAdvance(text()) + 22, std::max(QPushButton::sizeHint().height(), m.height() + 12));
    }
    QSize minimumSizeHint() const override { return sizeHint(); }
};

} // namespace

QPushButton* borderedButton(const QString& text, QWidget* parent)
{
    return new BorderedButton(text, parent);
}

namespace {

// The indeterminate progress indicator of the loading phase.
class Spinner final : public QWidget {
public:
    Spinner(QColor color, QWidget* parent) : QWidget(parent), m_color(std::move(color))
    {
        setFixedSize(28, 28);
        // Twelve phases of 80 ms make one turn in 960 ms.
        m_timer.setInterval(80);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_phase = (m_phase + 1) % 12;
            update();
        });
    }

protected:
    void showEvent(QShowEvent*) override
    {
        // The timer runs only while the spinner is shown. In a preview render it never starts, so
        // the phase stays 0 and the picture does not depend on when it is taken.
        if (!AppRenderMode::isPreviewRender())
            m_timer.start();
    }
    void hideEvent(QHideEvent*) override { m_timer.stop(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        PickerIcons::drawSpinner(p, QRectF(rect()), m_color, m_phase);
    }

private:
    QColor m_color;
    QTimer m_timer;
    int m_phase = 0;
};

// The detail area of a preview render: the summary at the top, 360 points
// high, whatever does not fit cut off.
class ClipBox final : public QWidget {
public:
    ClipBox(QWidget* child, int height, QWidget* parent) : QWidget(parent), m_child(child)
    {
        // The box takes ownership of the child and places it by hand. With no layout in between,
        // the child's height cannot push the box beyond its fixed height.
        child->setParent(this);
        setFixedHeight(height);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        const int w = width();
        // The child gets its full height for this width even when that exceeds the box, and Qt
        // clips children to their parent. A child needing 500 in a box of 360 keeps its normal
        // layout and shows its top 360 pixels, where a layout would have squeezed it.
        const int h = m_child->hasHeightForWidth() ? m_child->heightForWidth(w) : m_child->sizeHint().height();
        m_child->setGeometry(0, 0, w, std::max(h, m_child->minimumSizeHint().height()));
    }

private:
    QWidget* m_child;
};

} // namespace

// A vertical stack of widgets whose height follows its width (wrapped text).
QWidget* stack(QWidget* parent, int spacing, QVBoxLayout** layoutOut)
{
    auto* w = new QWidget(parent);
    auto* l = new QVBoxLayout(w);
    // Without margins, nested stacks and rows line up at the same left edge.
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    // The layout belongs to the returned widget; the caller only borrows the pointer to add rows.
    if (layoutOut)
        *layoutOut = l;
    return w;
}

namespace {

QWidget* bulletRow(const QString& text, int dotSize, int dotTop, const QColor& dotColor, int px, int extra,
                   QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(8);
    // Both parts are aligned to the top, so the dot stays beside the first line however far the
    // text wraps. The stretch of 1 on the label gives it the width the dot leaves over.
    l->addWidget(new Dot(dotSize, dotTop, dotColor, row), 0, Qt::AlignTop);
    l->addWidget(spacedLabel(text, px, QFont::Normal, extra, row), 1, Qt::AlignTop);
    return row;
}

} // namespace

QWidget* summarySection(const QString& title, const QStringList& items, const QString& emptyText,
                        const DecisionColors& colors, QWidget* parent)
{
    QVBoxLayout* l = nullptr;
    QWidget* section = stack(parent, 7, &l);
    l->addWidget(textLabel(title, 13, QFont::DemiBold, std::nullopt, section));
    // An empty list still shows its title, so the reader sees that the section was considered and
    // has nothing in it.
    if (items.isEmpty()) {
        l->addWidget(textLabel(emptyText, 13, QFont::Normal, colors.muted, section));
        return section;
    }
    // The colour hangs on the exact title text: a reworded or translated "Already done" would get
    // lime dots.
    const QColor dot = title == QLatin1String("Already done") ? Brand::purple() : Brand::lime();
    for (const QString& item : items)
        l->addWidget(bulletRow(item, 5, 6, dot, 14, 3, section));
    return section;
}

QWidget* bodyView(const QString& detail, QWidget* parent)
{
    QVBoxLayout* l = nullptr;
    QWidget* body = stack(parent, 8, &l);
    // An empty detail parses to no lines and gives an empty stack.
    for (const DecisionBody::DetailLine& line : DecisionBody::parse(detail)) {
        switch (line.kind) {
        case DecisionBody::DetailLine::Kind::Paragraph:
            l->addWidget(spacedLabel(line.text, 14, QFont::Normal, 4, body));
            break;
        case DecisionBody::DetailLine::Kind::ListItem:
            // The parser has already removed the "- " or the number, so dashed and numbered items
            // look alike here, both with a dot.
            l->addWidget(bulletRow(line.text, 6, 5, Brand::lime(), 14, 4, body));
            break;
        // The stack's spacing of 8 applies on both sides of this spacer, so one blank line
        // separates two paragraphs by 8 + 6 + 8 = 22 pixels, against 8 for lines that follow
        // directly.
        case DecisionBody::DetailLine::Kind::Blank: {
            auto* space = new QWidget(body);
            space->setFixedHeight(6);
            l->addWidget(space);
            break;
        }
        }
    }
    return body;
}

QPalette cardPalette(const QPalette& base, const DecisionColors& colors, bool dark)
{
    // Roles not set below keep their value from the base palette.
    QPalette p = base;
    const QColor field = dark ? QColor(0x26, 0x26, 0x29) : QColor(0xff, 0xff, 0xff);
    const QColor button = dark ? QColor(0x2e, 0x2e, 0x32) : QColor(0xe9, 0xe9, 0xeb);
    QColor disabledText = colors.text;
    disabledText.setAlphaF(0.35f);
    // Active and Inactive get the same colours, so the card does not change when its window loses
    // focus. Disabled differs only in its three text roles, which use the text colour at 35 %
    // opacity.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        p.setColor(group, QPalette::Window, colors.background);
        p.setColor(group, QPalette::WindowText, disabled ? disabledText : colors.text);
        p.setColor(group, QPalette::Text, disabled ? disabledText : colors.text);
        p.setColor(group, QPalette::ButtonText, disabled ? disabledText : colors.text);
        p.setColor(group, QPalette::Base, field);
        p.setColor(group, QPalette::Button, button);
        p.setColor(group, QPalette::PlaceholderText, colors.muted);
        p.setColor(group, QPalette::Link, colors.link);
        // Selection uses the same dark purple with near-white text in both schemes, so it does not
        // depend on `dark`.
        p.setColor(group, QPalette::Highlight, Brand::accessiblePurple());
        p.setColor(group, QPalette::HighlightedText, Brand::paper());
    }
    return p;
}

QAbstractButton* textButton(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    return new TextButton(text, font, color, parent);
}

QAbstractButton* approveButton(QWidget* parent) { return new ApproveButton(parent); }

QAbstractButton* disclosureButton(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    return new DisclosureButton(text, font, color, parent);
}

QWidget* divider(const QColor& color, QWidget* parent) { return new Divider(color, parent); }

QWidget* spinner(const QColor& color, QWidget* parent) { return new Spinner(color, parent); }

QWidget* clipBox(QWidget* child, int height, QWidget* parent) { return new ClipBox(child, height, parent); }

QWidget* unsentNoteBox(const QString& note, const QString& name, const QFont& textFont, const QFont& headingFont,
                       const QColor& headingColor, QWidget* parent, bool outcomeUnknown)
{
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* heading = new QLabel(outcomeUnknown ? DecisionViewModel::keptNoteText : DecisionViewModel::unsentNoteText,
                               box);
    // The name is a prefix chosen by the caller: "card" gives "card-note-heading", which keeps
    // several boxes apart when looked up by object name.
    heading->setObjectName(name + QStringLiteral("-note-heading"));
    heading->setFont(headingFont);
    heading->setAlignment(Qt::AlignCenter);
    QPalette palette = heading->palette();
    palette.setColor(QPalette::WindowText, headingColor);
    heading->setPalette(palette);
    auto* text = new QLabel(box);
    text->setTextFormat(Qt::PlainText);
    // Only the display is limited: of a note of 5000 characters the label shows the first 4000,
    // while the copy button below puts all 5000 on the clipboard.
    text->setText(note.left(4000));
    text->setWordWrap(true);
    text->setFont(textFont);
    text->setObjectName(name + QStringLiteral("-unsent-note"));
    text->setAlignment(Qt::AlignCenter);
    // Selectable by keyboard too, unlike the labels of textLabel(), so the note can be taken
    // without a mouse.
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    auto* copy = new QPushButton(QStringLiteral("Copy note"), box);
    copy->setObjectName(name + QStringLiteral("-copy-note"));
    // The lambda holds its own copy of the note, so it does not depend on the caller's string.
    // With the box as context, the connection ends when the box is destroyed.
    QObject::connect(copy, &QPushButton::clicked, box, [note] { QGuiApplication::clipboard()->setText(note); });
    layout->addWidget(heading);
    layout->addWidget(text);
    layout->addWidget(copy, 0, Qt::AlignCenter);
    return box;
}

} // namespace vantle::decisioncard
