/*
 * Draws the destination chips and keeps them in step with the view model. The row builds one chip
 * per destination and replaces them all when the list changes, while a change of the selected key
 * only updates the chips in place. A click does not alter the chip itself: it goes to the model as
 * a key, and the model's signal then comes back to refill the chips. Size and painting are worked
 * out separately from the same constants and fonts, so the two have to be changed together.
 */
#include "VantleFalve/picker/DestinationChip.h"

#include "VantleFalve/picker/FalveViewModel.h"
#include "VantleFalve/look/PickerStyle.h"
#include "common/Characters.h"

#include <QHBoxLayout>
#include <QPainter>

namespace vantle {

namespace {

constexpr int chipIconSize = 13;
constexpr int iconGap = 5;
constexpr int padX = 10;
constexpr int padY = 6;

QFont labelFont() { return PickerStyle::font(13, QFont::Medium); }
QFont letterFont() { return PickerStyle::font(11, QFont::Bold); }

} // namespace

// Takes its own copy of the destination, so the chip stays valid when the model's list is
// replaced. The index counts from 0 and is used for the shortcut in the tooltip.
DestinationChip::DestinationChip(const FalveDestination& dest, int index, bool isSelected, QWidget* parent)
    : QAbstractButton(parent)
    , m_dest(dest)
    , m_index(index)
    , m_selected(isSelected)
    , m_toolTip(toolTipFor(dest, index))
{
    // Clicking a chip leaves the keyboard focus where it is, so the user can go on typing.
    setFocusPolicy(Qt::NoFocus);
    setEnabled(dest.available);
    setToolTip(PickerStyle::plainToolTip(m_toolTip));
    setAccessibleName(dest.label);
    setCursor(dest.available ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Availability is tested before the index: the third chip gives "Ctrl+3" when available, but its
// reason when not.
QString DestinationChip::toolTipFor(const FalveDestination& dest, int index)
{
    if (!dest.available)
        return dest.reason ? *dest.reason : QStringLiteral("Unavailable");
    // Only Ctrl+1 ... Ctrl+6 choose a destination; later chips name no key
    // and show the destination itself.
    if (index >= 0 && index < 6)
        return QStringLiteral("Ctrl+") + QString::number(index + 1);
    return dest.label;
}

void DestinationChip::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

// Adds up the parts that paintEvent() lays out from left to right. With a symbol and a label 40
// wide the width is 10 + 13 + 5 + 40 + 10 = 78; with a label 16 high the height is 6 + 16 + 6 =
// 28.
QSize DestinationChip::sizeHint() const
{
    const QFontMetrics label(labelFont());
    int width = padX * 2 + label.horizontalAdvance(m_dest.label);
    int iconWidth = 0;
    // A key without a symbol falls back to the first character of the label, measured in the
    // letter font. With neither, no icon width or gap is added.
    if (PickerIcons::hasSymbol(m_dest.key))
        iconWidth = chipIconSize;
    else if (const QString letter = firstCharacter(m_dest.label); !letter.isEmpty())
        iconWidth = QFontMetrics(letterFont()).horizontalAdvance(letter);
    if (iconWidth > 0)
        width += iconWidth + (m_dest.label.isEmpty() ? 0 : iconGap);
    return QSize(width, padY * 2 + qMax(label.height(), chipIconSize));
}

void DestinationChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setOpacity(m_dest.available ? 1.0 : 0.4);

    // An unavailable chip is a disabled button, but it is dimmed only by the
    // opacity above: its colours are those of an enabled one.
    QPalette colours = palette();
    // A disabled widget's palette resolves to the disabled group by default, which would dim the
    // chip a second time.
    colours.setCurrentColorGroup(isActiveWindow() ? QPalette::Active : QPalette::Inactive);
    const QColor primary = PickerStyle::primary(colours);
    QColor fill = primary;
    fill.setAlphaF(0.06f);
    if (m_selected)
        fill = PickerStyle::accent();
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), 8, 8);

    const QColor fg = m_selected ? QColor(Qt::white) : primary;
    qreal x = padX;
    // The icon is centred on this line: in a chip 28 high it starts at 14 - 6.5 = 7.5.
    const qreal midY = height() / 2.0;
    if (PickerIcons::hasSymbol(m_dest.key)) {
        PickerIcons::drawDestinationSymbol(p, m_dest.key, QRectF(x, midY - chipIconSize / 2.0, chipIconSize, chipIconSize), fg);
        x += chipIconSize + iconGap;
    } else if (const QString letter = firstCharacter(m_dest.label); !letter.isEmpty()) {
        p.setFont(letterFont());
        p.setPen(fg);
        const int w = QFontMetrics(letterFont()).horizontalAdvance(letter);
        p.drawText(QRectF(x, 0, w, height()), Qt::AlignVCenter | Qt::AlignLeft, letter);
        x += w + iconGap;
    }
    p.setFont(labelFont());
    p.setPen(fg);
    // The text area runs to the chip's right edge; the right padding is there only because
    // sizeHint() counted it.
    p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
               m_dest.label);
}

// The signals report later changes only, so destinations the model already holds are shown by the
// direct call to rebuild() at the end.
DestinationRow::DestinationRow(FalveViewModel* viewModel, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_layout(new QHBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(6);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    connect(viewModel, &FalveViewModel::destinationsChanged, this, &DestinationRow::rebuild);
    connect(viewModel, &FalveViewModel::selectedDestKeyChanged, this, &DestinationRow::updateSelection);
    rebuild();
}

// The chips are deleted at once, which also takes them out of the layout. The model must therefore
// not change its destinations from within a chip's own click; choosing a destination changes only
// the selected key, which leads to updateSelection().
void DestinationRow::rebuild()
{
    for (DestinationChip* chip : std::as_const(m_chips))
        delete chip;
    m_chips.clear();
    const QList<FalveDestination>& destinations = m_viewModel->destinations();
    for (int i = 0; i < destinations.size(); ++i) {
        const FalveDestination& dest = destinations[i];
        auto* chip = new DestinationChip(dest, i, dest.key == m_viewModel->selectedDestKey(), this);
        // The click handler keeps the key by value, because dest refers to an entry of the model's
        // list that may be gone by the time of the click.
        const QString key = dest.key;
        connect(chip, &QAbstractButton::clicked, this, [this, key] {
            // Only an available destination can be chosen; a disabled chip
            // sends no click, but the list may have changed meanwhile.
            for (const FalveDestination& d : m_viewModel->destinations())
                if (d.key == key && d.available)
                    m_viewModel->setSelectedDestKey(key);
        });
        m_layout->addWidget(chip);
        m_chips << chip;
    }
    updateGeometry();
}

// Compares by key, so a selected key that no chip carries leaves them all unfilled. Chips whose
// state stays the same are not repainted.
void DestinationRow::updateSelection()
{
    for (DestinationChip* chip : std::as_const(m_chips))
        chip->setSelected(chip->destination().key == m_viewModel->selectedDestKey());
}

} // namespace vantle
