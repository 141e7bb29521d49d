/*
 * Builds the labels, buttons and small self-painting widgets of the Activity view. The free
 * functions set up stock Qt widgets with fonts from PickerStyle, while the classes paint from the
 * members they hold, so a new colour or count reaches the screen through a setter that calls
 * update(). A section button does not change its own check on a click, because nextCheckState() is
 * overridden to do nothing; setState() brings check, text, accessible name and colours in line
 * together.
 */
#include "VantleFalve/activity/ActivityParts.h"

#include "VantleFalve/look/PickerStyle.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace vantle::activityparts {

// The alpha replaces the colour's own instead of scaling it: a half-transparent colour passed with
// 0.16 comes out at 0.16, not 0.08.
QColor withAlpha(QColor c, qreal alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}

QLabel* makeLabel(const QString& text, int px, QFont::Weight weight, QWidget* parent, bool wrap)
{
    auto* label = new QLabel(parent);
    // Without this, QLabel's automatic detection would render text that looks like markup as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(PickerStyle::font(px, weight));
    label->setWordWrap(wrap);
    return label;
}

void setForeground(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    // Labels draw with WindowText and buttons with ButtonText, so setting the roles together lets
    // one call serve either kind of widget.
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

// Qt takes a single "&" in button text as a mnemonic marker and hides it, so "R&D" is passed on as
// "R&&D".
QString buttonText(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

QPushButton* plainButton(const QString& text, int px, QFont::Weight weight, QWidget* parent)
{
    auto* button = new QPushButton(buttonText(text), parent);
    button->setFlat(true);
    button->setFont(PickerStyle::font(px, weight));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 2px 0px; text-align: left; }"));
    return button;
}

QPushButton* borderedButton(const QString& text, int px, QWidget* parent)
{
    auto* button = new QPushButton(buttonText(text), parent);
    button->setFont(PickerStyle::font(px, QFont::Medium));
    return button;
}

// --- RoundedBox ---

RoundedBox::RoundedBox(QColor fill, qreal radius, QWidget* parent, QColor border)
    : QWidget(parent), m_fill(std::move(fill)), m_border(std::move(border)), m_radius(radius)
{
}

// Leaving out the border passes an invalid colour, which removes an outline set earlier.
void RoundedBox::setColors(QColor fill, QColor border)
{
    m_fill = std::move(fill);
    m_border = std::move(border);
    update();
}

void RoundedBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The one-pixel pen is centred on the path, so the half-pixel inset keeps the whole stroke
    // inside: at a width of 100 the path runs from 0.5 to 99.5 and the stroke from 0 to 100.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(m_border.isValid() ? QPen(m_border, 1) : Qt::NoPen);
    painter.setBrush(m_fill);
    painter.drawRoundedRect(box, m_radius, m_radius);
}

// --- Divider ---

Divider::Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

void Divider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), withAlpha(PickerStyle::primary(palette()), 0.12));
}

// --- SymbolView ---

SymbolView::SymbolView(ActivitySymbols::Symbol symbol, int size, QColor color, QWidget* parent)
    : QWidget(parent), m_symbol(symbol), m_color(std::move(color))
{
    setFixedSize(size, size);
    // Clicks pass through to the widget underneath, so a symbol placed on a button does not
    // swallow them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    ActivitySymbols::draw(painter, m_symbol, QRectF(rect()), m_color);
}

// --- FittedImage ---

FittedImage::FittedImage(QImage image, QWidget* parent) : QWidget(parent), m_image(std::move(image))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void FittedImage::paintEvent(QPaintEvent*)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QSizeF size = m_image.size();
    // Small images are enlarged as well as large ones reduced. A 400 by 200 image in a 300 by 300
    // widget becomes 300 by 150 and, once centred, starts 75 down.
    size.scale(QSizeF(rect().size()), Qt::KeepAspectRatio);
    QRectF target(QPointF(), size);
    target.moveCenter(QRectF(rect()).center());
    painter.drawImage(target, m_image);
}

// --- DisclosureButton ---

void DisclosureButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // The flags that make a style draw a pressed, checked, hovered or raised panel are cleared in
    // this option only; the button's real state is untouched.
    option.state &= ~(QStyle::State_Sunken | QStyle::State_On | QStyle::State_MouseOver | QStyle::State_Raised);
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
}

// --- SectionButton ---

SectionButton::SectionButton(ActivitySection section, QWidget* parent) : QAbstractButton(parent), m_section(section)
{
    setFont(PickerStyle::font(12, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    setCheckable(true);
    setAutoExclusive(true); // one section shown: read as a choice of three
    // Reached with Tab, not taken by a click (the ring would stay behind).
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(QFontMetrics(font()).height() + 18);
}

// The check is compared with the button's real state before the early return, because checking one
// auto-exclusive sibling unchecks the others without touching their m_current. Qt ignores
// unchecking the group's checked button, so that one clears when the newly shown section is
// checked.
void SectionButton::setState(int count, bool current, const QColor& accent)
{
    if (isChecked() != current)
        setChecked(current);
    // m_count starts at -1, so a first call with a count of 0 still gets past this and sets the
    // text.
    if (m_count == count && m_current == current && m_accent == accent)
        return;
    m_count = count;
    setText(rawValue(m_section) + QStringLiteral("  ") + QString::number(count));
    setAccessibleName(spokenName(m_section, count));
    m_current = current;
    m_accent = accent;
    update();
}

QString SectionButton::spokenName(ActivitySection section, int count)
{
    return rawValue(section) + QStringLiteral(", ") + QString::number(count)
        + (count == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
}

void SectionButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_current) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(m_accent, 0.16));
        painter.drawRoundedRect(QRectF(rect()), 7, 7);
    }
    if (hasFocus()) {
        // m_accent is invalid until setState() supplies a colour, and the focus ring needs a
        // visible one before then.
        painter.setPen(QPen(m_accent.isValid() ? m_accent : PickerStyle::accent(), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 7, 7);
    }
    painter.setPen(m_current ? m_accent : PickerStyle::secondary(palette()));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

// The height repeats the constructor's fixed height, font height plus 18, so the two have to
// change together.
QSize SectionButton::sizeHint() const
{
    return {QFontMetrics(font()).horizontalAdvance(text()) + 8, QFontMetrics(font()).height() + 18};
}

} // namespace vantle::activityparts
