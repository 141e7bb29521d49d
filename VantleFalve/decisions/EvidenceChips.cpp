/*
 * Shows the evidence of a request as a wrapping row of chips and opens an item when its chip is
 * clicked. EvidenceWrap makes one chip per item and puts them in a FlowLayout, which takes both
 * its height for a width and the final positions from flow(), so the two agree. A click runs
 * EvidenceChip::open(), which picks a web address for a link or the approvals page for another
 * kind and passes it to the opener. Failures end in fail(), which keeps the message and shows it
 * in an alert until that is closed.
 */
#include "VantleFalve/decisions/EvidenceChips.h"

#include "VantleFalve/client/VantleAPI.h"
#include "VantleFalve/look/PickerStyle.h"

#include <QDesktopServices>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include <limits>

Q_LOGGING_CATEGORY(lcEvidence, "vantle.decisions.evidence", QtWarningMsg)

namespace vantle {

namespace {

constexpr int kPadX = 9;
constexpr int kPadY = 5;
constexpr int kIconSize = 11;
constexpr int kIconGap = 5;
constexpr qreal cornerRadius = 7;

// Both sizeHint() and paintEvent() use this font; measuring with another one would cut labels
// short or leave gaps.
QFont labelFont()
{
    QFont f;
    f.setPixelSize(12);
    f.setWeight(QFont::Medium);
    return f;
}

// Only white space starts a new word, and the white space itself is kept: "screen_shot FILE"
// becomes "Screen_shot File".
QString capitalizedWords(const QString& text)
{
    QString out;
    out.reserve(text.size());
    bool wordStart = true;
    for (const QChar c : text) {
        if (c.isSpace()) {
            wordStart = true;
            out += c;
            continue;
        }
        out += wordStart ? c.toUpper() : c.toLower();
        wordStart = false;
    }
    return out;
}

QPen stroke(const QColor& color, qreal width)
{
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

} // namespace

// ---- flow ----

FlowPlacement flow(const QList<QSizeF>& sizes, std::optional<qreal> maxWidth, qreal spacing)
{
    // Without a maximum width the limit is infinite, so everything stays in one row. With a limit
    // of 120, spacing 6 and widths 50, 60 and 40, all 20 high, the first two go to x 0 and 56. The
    // third would end at 122 + 40, so it starts a row at y 26, and the total is 120 by 46.
    const qreal limit = maxWidth.value_or(std::numeric_limits<qreal>::infinity());
    FlowPlacement placement;
    placement.positions.reserve(sizes.size());
    qreal x = 0; // width used in the current row
    qreal y = 0; // height of the finished rows
    qreal h = 0; // height of the current row
    for (const QSizeF& size : sizes) {
        // x already includes the gap after the previous item, so it is the left edge of the next
        // one. The x > 0 test lets an item wider than the limit stay in the row it starts, instead
        // of leaving an empty row above it.
        if (x > 0 && x + size.width() > limit) {
            y += h + spacing;
            x = 0;
            h = 0;
        }
        placement.positions << QPointF(x, y);
        x += size.width() + spacing;
        h = std::max(h, size.height());
    }
    placement.size = QSizeF(maxWidth ? *maxWidth : x, y + h);
    return placement;
}

// ---- FlowLayout ----

FlowLayout::FlowLayout(QWidget* parent, qreal spacing)
    : QLayout(parent)
    , m_flowSpacing(spacing)
{
    // The size and placement code below never reads the margins, so they have to stay zero.
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // The layout owns its items, and takeAt() gives each one up before it is deleted. The chips
    // themselves are not deleted here; they belong to their parent widget.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item)
{
    m_items << item;
    invalidate();
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    // Qt walks a layout by raising the index until it gets null, so an index past the end is a
    // normal call.
    return index >= 0 && index < m_items.size() ? m_items[index] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem* item = m_items.takeAt(index);
    invalidate();
    return item;
}

QList<QSizeF> FlowLayout::itemSizes() const
{
    QList<QSizeF> sizes;
    sizes.reserve(m_items.size());
    // A hidden chip counts as 0 by 0 but keeps its entry, because setGeometry() matches sizes and
    // positions to items by index.
    for (QLayoutItem* item : m_items)
        sizes << (item->isEmpty() ? QSizeF(0, 0) : QSizeF(item->sizeHint()));
    return sizes;
}

QSize FlowLayout::sizeHint() const
{
    // The preferred size is all chips in one row; wrapping comes in only through heightForWidth()
    // and setGeometry().
    const FlowPlacement one = flow(itemSizes(), std::nullopt, m_flowSpacing);
    return QSize(qCeil(one.size.width()), qCeil(one.size.height()));
}

QSize FlowLayout::minimumSize() const
{
    // Chips are never shrunk: the layout is at least as wide as its widest
    // and as high as its tallest; the height for a width comes from
    // heightForWidth().
    QSizeF largest;
    for (const QSizeF& size : itemSizes())
        largest = largest.expandedTo(size);
    return QSize(qCeil(largest.width()), qCeil(largest.height()));
}

int FlowLayout::heightForWidth(int width) const
{
    return qCeil(flow(itemSizes(), qreal(width), m_flowSpacing).size.height());
}

void FlowLayout::setGeometry(const QRect& rect)
{
    // The base class stores the rectangle that geometry() reports. Positions from flow() start at
    // 0,0, so the rectangle's top left corner is added to each below.
    QLayout::setGeometry(rect);
    const QList<QSizeF> sizes = itemSizes();
    const FlowPlacement placement = flow(sizes, qreal(rect.width()), m_flowSpacing);
    for (int i = 0; i < m_items.size(); ++i) {
        const QPointF at = QPointF(rect.topLeft()) + placement.positions[i];
        m_items[i]->setGeometry(QRect(at.toPoint(), sizes[i].toSize()));
    }
}

// ---- EvidenceOpener ----

EvidenceOpener EvidenceOpener::system()
{
    // open() treats an empty function here like a failed one, so a replacement opener may leave
    // either out.
    return EvidenceOpener{
        [](const QUrl& url) { return QDesktopServices::openUrl(url); },
        // The forwarding page keeps the token off the browser's command line.
        [](const QString& taskId) { return VantleAPI::shared().approvalsPageLaunchUrl(taskId); },
    };
}

// ---- EvidenceChip ----

EvidenceChip::EvidenceChip(const EvidenceItem& item, const QString& taskId, const QColor& foregroundColor,
                           QWidget* parent)
    : QAbstractButton(parent)
    , m_item(item)
    , m_taskId(taskId)
    , m_foreground(foregroundColor)
    , m_opener(EvidenceOpener::system())
{
    // Focus comes by Tab only, so clicking a chip does not take the keyboard from a field being
    // typed in.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setToolTip(PickerStyle::plainToolTip(toolTipText(item)));
    setAccessibleName(displayLabel());
    setAccessibleDescription(toolTipText(item));
    // The clicked signal also covers the space key on a focused chip, so keyboard and mouse take
    // the same path.
    connect(this, &QAbstractButton::clicked, this, &EvidenceChip::open);
}

QString EvidenceChip::displayLabel() const
{
    return displayLabel(m_item);
}

QString EvidenceChip::displayLabel(const EvidenceItem& item)
{
    // A label of nothing but spaces counts as missing: with kind "video" the chip then reads
    // "Video".
    if (item.label) {
        const QString trimmed = item.label->trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return capitalizedWords(item.kind);
}

// The names returned must match those tested in drawEvidenceSymbol(). Kinds are compared
// case-sensitively, and an unknown one gets the paper clip, which is the last branch there.
QString EvidenceChip::symbolName(const QString& kind)
{
    if (kind == QLatin1String("link"))
        return QStringLiteral("link");
    if (kind == QLatin1String("file"))
        return QStringLiteral("doc");
    if (kind == QLatin1String("image"))
        return QStringLiteral("photo");
    if (kind == QLatin1String("video"))
        return QStringLiteral("film");
    if (kind == QLatin1String("audio"))
        return QStringLiteral("waveform");
    if (kind == QLatin1String("text"))
        return QStringLiteral("text.quote");
    return QStringLiteral("paperclip");
}

std::optional<QUrl> EvidenceChip::linkUrl(const EvidenceItem& item)
{
    if (item.kind != QLatin1String("link"))
        return std::nullopt;
    const QUrl url(item.uri, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    if (url.host().isEmpty())
        return std::nullopt;
    return url;
}

QString EvidenceChip::toolTipText(const EvidenceItem& item)
{
    if (item.kind == QLatin1String("link")) {
        if (const auto url = linkUrl(item)) {
            // A very long address is cut short; its start names the site.
            constexpr qsizetype shownAddress = 160;
            // toDisplayString() leaves out a password held in the address.
            QString address = url->toDisplayString();
            if (address.size() > shownAddress)
                address = address.left(shownAddress) + QChar(0x2026);
            return QStringLiteral("Open ") + address + QStringLiteral(" in your browser");
        }
        return linkOnlyMessage;
    }
    return QStringLiteral("Open evidence in the authenticated Approvals preview");
}

void EvidenceChip::open()
{
    QUrl target;
    if (m_item.kind == QLatin1String("link")) {
        const auto url = linkUrl(m_item);
        if (!url) {
            fail(linkOnlyMessage);
            return;
        }
        target = *url;
    } else {
        // For kinds other than link the item's own uri is not used: the page is built from the
        // task id, at the time of the click. No function and no page both end in the same message.
        const auto page = m_opener.approvalsPage ? m_opener.approvalsPage(m_taskId) : std::nullopt;
        if (!page) {
            fail(noTokenMessage);
            return;
        }
        target = *page;
    }
    if (!m_opener.openUrl || !m_opener.openUrl(target)) {
        qCWarning(lcEvidence) << "the desktop could not open an evidence address";
        fail(openFailedMessage);
    }
}

void EvidenceChip::fail(const QString& message)
{
    // The message is stored before the signal, so a slot reads the new one.
    m_openError = message;
    Q_EMIT openErrorChanged();
    // A second failure while the alert is up changes its text instead of stacking another box.
    // This relies on m_alert turning null once the box has deleted itself.
    if (m_alert) {
        m_alert->setText(message);
        return;
    }
    // The box belongs to the window, not the chip, so it stays up if the chip is deleted
    // meanwhile; the connection to clearError() then simply ends.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Evidence could not be opened"), message,
                                QMessageBox::NoButton, window());
    // Plain text keeps markup characters in a message from being read as formatting.
    box->setTextFormat(Qt::PlainText);
    QPushButton* ok = box->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // However the alert goes away, the error goes with it.
    connect(box, &QDialog::finished, this, &EvidenceChip::clearError);
    m_alert = box;
    // open() returns at once, without waiting for an answer, which is why the box must delete
    // itself on close.
    box->open();
}

void EvidenceChip::clearError()
{
    if (!m_openError)
        return;
    m_openError.reset();
    Q_EMIT openErrorChanged();
}

void EvidenceChip::setForegroundColor(const QColor& color)
{
    if (color == m_foreground)
        return;
    // The colour has no part in sizeHint(), so a repaint is enough and no new layout is needed.
    m_foreground = color;
    update();
}

QSize EvidenceChip::sizeHint() const
{
    // Fractional advances: at scale 2 the text must still fit its chip.
    const QFontMetricsF metrics(labelFont());
    const QString label = displayLabel();
    // A label 40.3 wide gives 9 * 2 + 11 + 5 + 40.3 = 74.3, rounded up to 75, plus one spare
    // pixel: 76. An empty label drops the icon gap too, leaving 30.
    qreal width = kPadX * 2 + kIconSize;
    if (!label.isEmpty())
        width += kIconGap + metrics.horizontalAdvance(label);
    return QSize(qCeil(width) + 1, kPadY * 2 + std::max(qCeil(metrics.height()), kIconSize));
}

void EvidenceChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);

    QColor fill = m_foreground;
    // The fill is a faint tint of the foreground, so it follows the colour scheme: 7% of the
    // foreground's own alpha, 14% while pressed.
    fill.setAlphaF(0.07f * m_foreground.alphaF() * (isDown() ? 2.0f : 1.0f));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);

    QColor fg = m_foreground;
    fg.setAlphaF(0.85f * m_foreground.alphaF());
    const qreal midY = height() / 2.0;
    drawEvidenceSymbol(p, symbolName(m_item.kind), QRectF(kPadX, midY - kIconSize / 2.0, kIconSize, kIconSize), fg);

    const QString label = displayLabel();
    if (!label.isEmpty()) {
        p.setFont(labelFont());
        p.setPen(fg);
        const qreal x = kPadX + kIconSize + kIconGap;
        // The extra pixel keeps rounding from eliding a label that fits. In a chip 76 wide the
        // text starts at 25, so 76 - 25 - 9 + 1 = 43 is allowed for a label of 40.3.
        const QString shown = QFontMetricsF(labelFont()).elidedText(label, Qt::ElideRight, width() - x - kPadX + 1);
        p.drawText(QRectF(x, 0, width() - x - kPadX, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                   shown);
    }
    if (hasFocus()) {
        // The half-pixel inset puts the one-pixel focus ring on pixel centres and inside the chip,
        // where it is not clipped.
        p.setPen(stroke(fg, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    }
}

// ---- EvidenceWrap ----

EvidenceWrap::EvidenceWrap(const QList<EvidenceItem>& items, const QString& taskId, const QColor& foregroundColor,
                           QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new FlowLayout(this, 6);
    for (const EvidenceItem& item : items) {
        // Chips are children of the wrap and are deleted with it.
        auto* chip = new EvidenceChip(item, taskId, foregroundColor, this);
        chip->setObjectName(QStringLiteral("evidence-") + item.id);
        layout->addWidget(chip);
        m_chips << chip;
    }
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // A narrower wrap needs more rows, so the enclosing layout is told that the height depends on
    // the width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void EvidenceWrap::setForegroundColor(const QColor& color)
{
    for (EvidenceChip* chip : std::as_const(m_chips))
        chip->setForegroundColor(color);
}

void EvidenceWrap::setOpener(const EvidenceOpener& opener)
{
    // Reaches the chips made in the constructor; each starts with the system opener until this is
    // called.
    for (EvidenceChip* chip : std::as_const(m_chips))
        chip->setOpener(opener);
}

// ---- symbols ----

void drawEvidenceSymbol(QPainter& p, const QString& symbol, const QRectF& b, const QColor& color)
{
    // The pen, the brush and, for the link, the coordinate system change below; restore() gives
    // the caller's painter back as it was.
    p.save();
    const qreal w = b.width();
    // An 11 pixel box gives a line of 1.32; small boxes stop at 1.1 so the strokes stay visible.
    const qreal line = std::max<qreal>(1.1, w * 0.12);
    p.setPen(stroke(color, line));
    p.setBrush(Qt::NoBrush);
    // Half the line width comes off each side, since a stroke spreads equally to both sides of its
    // path.
    const QRectF r = b.adjusted(line / 2, line / 2, -line / 2, -line / 2);
    if (symbol == QLatin1String("link")) {
        // Two interlocking rounded links, slanted.
        p.translate(r.center());
        p.rotate(-45);
        // The origin is now the centre of the box. One link runs from -0.7 to 0.3 of lw and the
        // other from -0.3 to 0.7, so they overlap by 0.6 of it.
        const qreal lw = r.width() * 0.62, lh = r.height() * 0.38;
        p.drawRoundedRect(QRectF(-lw + lw * 0.3, -lh / 2, lw, lh), lh / 2, lh / 2);
        p.drawRoundedRect(QRectF(-lw * 0.3, -lh / 2, lw, lh), lh / 2, lh / 2);
    } else if (symbol == QLatin1String("doc")) {
        QPainterPath page;
        const qreal fold = r.width() * 0.35;
        const QRectF s(r.left() + r.width() * 0.12, r.top(), r.width() * 0.76, r.height());
        page.moveTo(s.left(), s.top());
        page.lineTo(s.right() - fold, s.top());
        page.lineTo(s.right(), s.top() + fold);
        page.lineTo(s.right(), s.bottom());
        page.lineTo(s.left(), s.bottom());
        page.closeSubpath();
        p.drawPath(page);
        // The outline cuts off the top right corner; these two lines draw the folded flap inside
        // the cut.
        p.drawLine(QPointF(s.right() - fold, s.top()), QPointF(s.right() - fold, s.top() + fold));
        p.drawLine(QPointF(s.right() - fold, s.top() + fold), QPointF(s.right(), s.top() + fold));
    } else if (symbol == QLatin1String("photo")) {
        const QRectF s(r.left(), r.top() + r.height() * 0.12, r.width(), r.height() * 0.76);
        p.drawRoundedRect(s, 1.5, 1.5);
        // The path stays open, so only the ridge line is drawn, from the left edge of the frame to
        // the right.
        QPainterPath hills;
        hills.moveTo(s.left(), s.bottom() - s.height() * 0.15);
        hills.lineTo(s.left() + s.width() * 0.38, s.top() + s.height() * 0.45);
        hills.lineTo(s.left() + s.width() * 0.62, s.top() + s.height() * 0.7);
        hills.lineTo(s.right(), s.top() + s.height() * 0.4);
        p.drawPath(hills);
    } else if (symbol == QLatin1String("film")) {
        const QRectF s(r.left() + r.width() * 0.1, r.top(), r.width() * 0.8, r.height());
        p.drawRoundedRect(s, 1.2, 1.2);
        p.drawLine(QPointF(s.left() + s.width() * 0.28, s.top()), QPointF(s.left() + s.width() * 0.28, s.bottom()));
        p.drawLine(QPointF(s.right() - s.width() * 0.28, s.top()), QPointF(s.right() - s.width() * 0.28, s.bottom()));
    } else if (symbol == QLatin1String("waveform")) {
        const qreal heights[] = {0.3, 0.7, 1.0, 0.55, 0.8, 0.35};
        // n must equal the number of heights above. Each bar stands in the middle of its sixth of
        // the width, the first at 1/12, and reaches equally far above and below the centre.
        const int n = 6;
        for (int i = 0; i < n; ++i) {
            const qreal x = r.left() + r.width() * (i + 0.5) / n;
            const qreal hh = r.height() * heights[i] / 2;
            p.drawLine(QPointF(x, r.center().y() - hh), QPointF(x, r.center().y() + hh));
        }
    } else if (symbol == QLatin1String("text.quote")) {
        p.drawLine(QPointF(r.left(), r.top() + r.height() * 0.15), QPointF(r.left(), r.bottom() - r.height() * 0.15));
        // Three text lines beside the quote bar; only the last, at 0.8, is a quarter shorter, like
        // the end of a paragraph.
        for (qreal f : {0.2, 0.5, 0.8})
            p.drawLine(QPointF(r.left() + r.width() * 0.3, r.top() + r.height() * f),
                       QPointF(r.right() - (f > 0.6 ? r.width() * 0.25 : 0), r.top() + r.height() * f));
    } else {
        // Paper clip: nested rounded loops.
        QPainterPath clip;
        const qreal cx = r.center().x();
        const qreal rw = r.width() * 0.26;
        clip.moveTo(cx + rw * 0.5, r.top() + r.height() * 0.3);
        clip.lineTo(cx + rw * 0.5, r.bottom() - r.height() * 0.25);
        // Each arc begins exactly where the line before it ended, so no stray joining line
        // appears. The negative sweep runs clockwise: this one around the bottom, the next over
        // the top.
        clip.arcTo(QRectF(cx - rw, r.bottom() - r.height() * 0.5, rw * 1.5, r.height() * 0.5), 0, -180);
        clip.lineTo(cx - rw, r.top() + r.height() * 0.2);
        clip.arcTo(QRectF(cx - rw, r.top(), rw * 2, r.height() * 0.4), 180, -180);
        clip.lineTo(cx + rw, r.bottom() - r.height() * 0.1);
        p.drawPath(clip);
    }
    p.restore();
}

} // namespace vantle
