/*
 * Measures, paints and activates the rows of a job list. The delegate owns no drawing code: it
 * asks the view for a row's height and hands painting back to it, so both use the view's fonts,
 * margins and caches. Heights come from contentHeightFor, to which rowHeight adds the gaps, and
 * paintRow repeats the same arithmetic to place the content; a change in one must be made in the
 * other. Painting also records the age label drawn for each job, which refreshAges compares with
 * the current time to repaint outdated cards. Clicks and keys meet in activateRow.
 */
#include "VantleFalve/activity/JobListView.h"

#include "VantleFalve/activity/ActivityRules.h"
#include "VantleFalve/activity/ActivitySymbols.h"
#include "VantleFalve/look/PickerStyle.h"
#include "platform/Clock.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

namespace vantle {

namespace rules = activityrules;
using Kind = JobListModel::Kind;

namespace {

// The card's inner geometry: 12 pt padding, the 7 pt dot, the 10 pt chevron
// and 10 pt between the three.
constexpr int kPad = 12;
constexpr int kDot = 7;
constexpr int kChevron = 10;
constexpr int kGap = 10;
constexpr int kLine = 6; // between the lines of a card
// Shared by measuring and by drawing text that is cut, so lines break at the same places in both.
constexpr int kWrap = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

QColor withAlpha(QColor c, qreal alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}

QFont titleFont() { return PickerStyle::font(13, QFont::DemiBold); }
QFont smallFont() { return PickerStyle::font(11, QFont::Normal); }
QFont statusFont() { return PickerStyle::font(11, QFont::Medium); }
QFont ageFont() { return PickerStyle::font(10, QFont::Normal); }

// Measuring and painting both take the font of a text row from here, which keeps the height right
// for what is drawn.
QFont fontOf(Kind kind)
{
    switch (kind) {
    case Kind::ShowAllWork: return PickerStyle::font(12, QFont::Medium);
    case Kind::Heading: return PickerStyle::font(12, QFont::DemiBold);
    case Kind::Text: return PickerStyle::font(12, QFont::Normal);
    case Kind::EmptyText: return PickerStyle::font(14, QFont::DemiBold);
    case Kind::Note: return smallFont();
    case Kind::Job: return titleFont();
    }
    return smallFont();
}

// The height of wrapped text at `width`, at most `maxLines` lines (0: all).
int wrappedHeight(const QFont& font, int width, const QString& text, int maxLines = 0)
{
    // The rectangle is far taller than the texts need, so width alone decides the wrapping; a
    // width below 1 is raised to 1.
    const QFontMetrics fm(font);
    const int h = fm.boundingRect(QRect(0, 0, std::max(1, width), 100000), kWrap, text).height();
    // The line limit is a pixel height: with a line spacing of 16, three lines allow at most 3 *
    // 16 + 2 = 50. Shorter text keeps its own height.
    return maxLines > 0 ? std::min(h, fm.lineSpacing() * maxLines + 2) : h;
}

// Wrapped text in `box`: centred on it as a label does when it fits, else its
// first lines, cut at the box's end.
void drawWrapped(QPainter& painter, const QRect& box, const QFont& font, const QString& text)
{
    painter.save();
    painter.setFont(font);
    if (wrappedHeight(font, box.width(), text) <= box.height()) {
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text);
    } else {
        // The text is drawn into a much taller box from the top, and the clip cuts what lies below
        // the real one. Intersecting keeps the clip the painter already had, and restore() brings
        // it back.
        painter.setClipRect(box, Qt::IntersectClip);
        painter.drawText(box.adjusted(0, 0, 0, 100000), kWrap, text);
    }
    painter.restore();
}

// The height, the painted card and rowTexts all ask this, so a next step takes up room exactly
// when it is drawn.
bool showsNextStep(const ActivityItem& item)
{
    return item.state == QLatin1String("failed") || item.state == QLatin1String("waiting");
}

// Paints the rows; the view measures them.
class CardDelegate final : public QStyledItemDelegate {
public:
    explicit CardDelegate(JobListView* view) : QStyledItemDelegate(view), m_view(view) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        // The viewport's width is used because the text wraps to it, so the height is valid for
        // that width alone.
        const int width = m_view->viewport()->width();
        return {width, m_view->rowHeight(index.row(), width)};
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The current row shows its ring only while the list itself has the keyboard focus.
        const bool focused = option.state.testFlag(QStyle::State_HasFocus) && m_view->hasFocus();
        m_view->paintRow(painter, option.rect, index.row(), focused);
    }

private:
    JobListView* m_view;
};

} // namespace

JobListView::JobListView(Clock* clock, Metrics metrics, QWidget* parent)
    : QListView(parent), m_clock(clock), m_metrics(metrics), m_model(new JobListModel(this))
{
    setModel(m_model);
    setItemDelegate(new CardDelegate(this));
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Row heights depend on the width, so a resize must lay the rows out again.
    setResizeMode(QListView::Adjust);
    // Uniform sizes would let the view apply one row's height to the rest, but cards and texts
    // differ.
    setUniformItemSizes(false);
    setSpacing(0);
    // Without tracking, move events come only while a button is held, and the hand cursor would
    // not follow the pointer.
    setMouseTracking(true);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(20);
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) { activateRow(index.row()); });
}

void JobListView::setStill(bool still)
{
    setVerticalScrollBarPolicy(still ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
}

QColor JobListView::secondary() const { return PickerStyle::secondary(palette()); }
// Lightness runs from 0 to 255: a window colour of 40 counts as dark, one of 240 as light.
bool JobListView::dark() const { return palette().color(QPalette::Window).lightness() < 128; }

// Rows out of range, kinds without an action and callbacks not set are ignored, so callers need
// not check first.
void JobListView::activateRow(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    const JobListModel::Row& r = m_model->row(row);
    if (r.kind == Kind::Job && m_onSelect)
        m_onSelect(r.item.id);
    else if (r.kind == Kind::ShowAllWork && m_onShowAll)
        m_onShowAll();
}

void JobListView::keyPressEvent(QKeyEvent* event)
{
    // Handled keys return before the base class sees them. Without a current row they pass through
    // to QListView like other keys.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)
        && currentIndex().isValid()) {
        activateRow(currentIndex().row());
        return;
    }
    QListView::keyPressEvent(event);
}

void JobListView::mouseMoveEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // -1 stands for no row under the pointer and equals no kind, so empty space gets the arrow.
    const int kind = index.isValid() ? index.data(JobListModel::KindRole).toInt() : -1;
    const bool clickable = kind == int(Kind::Job) || kind == int(Kind::ShowAllWork);
    viewport()->setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QListView::mouseMoveEvent(event);
}

void JobListView::changeEvent(QEvent* event)
{
    QListView::changeEvent(event);
    // Colours are looked up while painting, so a repaint is enough to show a new palette.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        viewport()->update();
}

// Looks for the height in three places: the row's own measure, then the shared table by text and
// width, then a real measurement. The first two avoid font work, and each result is written back
// to the row, so asking again at the same width is immediate. The width includes the side margins;
// the result leaves out the gaps between rows.
int JobListView::contentHeightFor(const JobListModel::Row& row, int width) const
{
    if (row.measuredWidth == width)
        return row.measuredHeight;
    const int w = width - 2 * m_metrics.margin;
    QString key;
    if (row.kind == Kind::Job) {
        const QString next = showsNextStep(row.item) ? row.item.nextStep() : QString();
        // A job's key holds only the title and next step, since its other lines have a fixed
        // height of one line. The separator keeps "ab" + "c" apart from "a" + "bc", and passing
        // both texts in one arg() call keeps a percent sign in a title from being taken for a
        // placeholder.
        key = QStringLiteral("J%1\x1f%2\x1f%3").arg(w).arg(row.item.title, next);
    } else {
        key = QStringLiteral("%1:%2\x1f%3").arg(int(row.kind)).arg(w).arg(row.text);
    }
    if (const auto it = m_heights.constFind(key); it != m_heights.constEnd()) {
        row.measuredWidth = width;
        row.measuredHeight = *it;
        return *it;
    }
    int h = 0;
    // Counts real measurements; answers from the row or the table return earlier.
    ++m_measurements;
    switch (row.kind) {
    case Kind::Job: {
        // The text column is what the padding, dot, chevron and two gaps leave over. At width 400
        // with margin 16, w is 368 and the column 368 - 24 - 7 - 10 - 20 = 307.
        const int column = w - 2 * kPad - kDot - kChevron - 2 * kGap;
        int c = wrappedHeight(titleFont(), column, row.item.title, 3);
        c += kLine + QFontMetrics(smallFont()).height();
        // Status and age share one line, so the taller font decides its height.
        c += kLine + std::max(QFontMetrics(statusFont()).height(), QFontMetrics(ageFont()).height());
        if (showsNextStep(row.item))
            c += kLine + wrappedHeight(smallFont(), column, row.item.nextStep(), 2);
        // The content counts as at least 12 high, so a card is never lower than 36.
        h = 2 * kPad + std::max({c, 12, kChevron});
        break;
    }
    case Kind::ShowAllWork:
        h = QFontMetrics(fontOf(row.kind)).height() + 4;
        break;
    case Kind::Heading:
        h = QFontMetrics(fontOf(row.kind)).height();
        break;
    case Kind::Text:
    case Kind::EmptyText:
    case Kind::Note:
        h = wrappedHeight(fontOf(row.kind), w, row.text);
        break;
    }
    // Texts no longer listed go now and then; never the list's own, which
    // would then all be measured again at the next layout.
    if (m_heights.size() > std::max<qsizetype>(20000, 3 * qsizetype(m_model->rowCount())))
        m_heights.clear();
    // Inserted after the clearing above, so the new height stays in the table.
    m_heights.insert(key, h);
    row.measuredWidth = width;
    row.measuredHeight = h;
    return h;
}

// The gap above a row belongs to that row. With margin 16 and spacing 12, three rows add 16, 12
// and 12 above and 16 below the last; a single row gets the margin on both sides.
int JobListView::rowHeight(int row, int width) const
{
    const JobListModel::Row& r = m_model->row(row);
    int h = contentHeightFor(r, width);
    h += row == 0 ? m_metrics.margin : m_metrics.spacing;
    if (r.kind == Kind::EmptyText)
        h += 16;
    if (row == m_model->rowCount() - 1)
        h += m_metrics.margin;
    return h;
}

int JobListView::contentHeight(int cap, int width) const
{
    int total = 0;
    // With a cap of 500 and rows of 200, the sum goes 200, 400, 600 and stops; the result is 500,
    // and later rows are not measured. An empty list gives 0.
    for (int row = 0; row < m_model->rowCount() && total < cap; ++row)
        total += rowHeight(row, width);
    return std::min(total, cap);
}

void JobListView::paintRow(QPainter* painter, const QRect& rect, int row, bool focused) const
{
    const JobListModel::Row& r = m_model->row(row);
    const int width = rect.width();
    // The same gaps rowHeight adds above the content, so the content starts where the layout left
    // room for it.
    const int top = rect.top() + (row == 0 ? m_metrics.margin : m_metrics.spacing)
                    + (r.kind == Kind::EmptyText ? 16 : 0);
    const int left = rect.left() + m_metrics.margin;
    const int w = width - 2 * m_metrics.margin;
    const QColor primary = PickerStyle::primary(palette());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    switch (r.kind) {
    case Kind::ShowAllWork:
    case Kind::Heading:
    case Kind::Text:
    case Kind::EmptyText:
    case Kind::Note: {
        const QFont font = fontOf(r.kind);
        painter->setFont(font);
        QColor pen = primary;
        if (r.kind == Kind::Text || r.kind == Kind::Note)
            pen = secondary();
        else if (r.kind == Kind::ShowAllWork)
            pen = rules::accentColor(dark());
        painter->setPen(pen);
        const int h = contentHeightFor(r, width);
        const int y = r.kind == Kind::ShowAllWork ? top + 2 : top;
        drawWrapped(*painter, QRect(left, y, w, h), font, r.text);
        break;
    }
    case Kind::Job: {
        const ActivityItem& item = r.item;
        const int h = contentHeightFor(r, width);
        const QColor color = rules::color(rules::stateColor(item), dark(), secondary());
        // Half a pixel inwards puts the 1 px outline on pixel centres, so it stays sharp and
        // inside the card's area.
        const QRectF box = QRectF(left, top, w, h).adjusted(0.5, 0.5, -0.5, -0.5);
        painter->setPen(QPen(withAlpha(color, 0.25), 1));
        painter->setBrush(withAlpha(color, 0.08));
        painter->drawRoundedRect(box, 11, 11);
        // The ring is drawn 1 px inside the outline with a radius smaller by 1, so the two curves
        // run side by side.
        if (focused) {
            painter->setPen(QPen(withAlpha(color, 0.6), 1.5));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(box.adjusted(1, 1, -1, -1), 10, 10);
        }
        painter->setPen(Qt::NoPen);
        painter->setBrush(color);
        painter->drawEllipse(QRectF(left + kPad, top + kPad + 5, kDot, kDot));
        ActivitySymbols::draw(*painter, ActivitySymbols::Symbol::ChevronRight,
                              QRectF(left + w - kPad - kChevron, top + kPad, kChevron, kChevron), secondary());

        const int x = left + kPad + kDot + kGap;
        // Must equal the column in contentHeightFor; another width would wrap the title
        // differently from the height reserved for it.
        const int column = w - 2 * kPad - kDot - kChevron - 2 * kGap;
        int y = top + kPad;
        painter->setFont(titleFont());
        painter->setPen(primary);
        // The same limit of three lines as in the measurement; drawWrapped cuts a longer title at
        // the end of this box.
        const int titleH = wrappedHeight(titleFont(), column, item.title, 3);
        drawWrapped(*painter, QRect(x, y, column, titleH), titleFont(), item.title);
        y += titleH + kLine;

        const QFontMetrics small(smallFont());
        painter->setFont(smallFont());
        painter->setPen(secondary());
        const QString meta = rules::projectLabel(item) + QStringLiteral(" \u00b7 ") + item.assistantName();
        // Project and assistant stay on one line, shortened at the end, because the card's height
        // allows for one.
        painter->drawText(QRect(x, y, column, small.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          small.elidedText(meta, Qt::ElideRight, column));
        y += small.height() + kLine;

        const int statusH = std::max(QFontMetrics(statusFont()).height(), QFontMetrics(ageFont()).height());
        const QString age = item.updatedLabel(m_clock->now());
        // Keeps the record from growing with each job ever shown. A label lost here costs one
        // extra repaint, since refreshAges treats an unrecorded job as outdated.
        if (m_paintedAges.size() > 2000)
            m_paintedAges.clear();
        m_paintedAges.insert(item.id, age);
        painter->setFont(ageFont());
        // Where a label as wide as the text would stand at the right end.
        const int ageWidth = QFontMetrics(ageFont()).boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft, age).width();
        painter->drawText(QRect(x + column - ageWidth, y, ageWidth, statusH), Qt::AlignLeft | Qt::AlignVCenter, age);
        painter->setFont(statusFont());
        painter->setPen(primary);
        // The status gets what the age leaves, less a gap of 6: in a column of 307 with an age 60
        // wide, 241. If the age takes the whole line, the width is held at 0 rather than going
        // negative.
        painter->drawText(QRect(x, y, std::max(0, column - ageWidth - 6), statusH), Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(statusFont()).elidedText(item.displayStatus(), Qt::ElideRight,
                                                                 std::max(0, column - ageWidth - 6)));
        y += statusH + kLine;

        if (showsNextStep(item)) {
            const int nextH = wrappedHeight(smallFont(), column, item.nextStep(), 2);
            painter->setPen(secondary());
            drawWrapped(*painter, QRect(x, y, column, nextH), smallFont(), item.nextStep());
        }
        break;
    }
    }
    painter->restore();
}

void JobListView::refreshAges()
{
    const QRect area = viewport()->rect();
    // Read once, so all rows are compared against the same moment.
    const QDateTime now = m_clock->now();
    // Walks down from the topmost row in sight and stops below the viewport, so the cost depends
    // on the rows shown, not on the length of the list. An empty list gives an invalid index and
    // no pass.
    for (QModelIndex index = indexAt(area.topLeft()); index.isValid(); index = index.siblingAtRow(index.row() + 1)) {
        const QRect rect = visualRect(index);
        if (rect.top() > area.bottom())
            break;
        const JobListModel::Row& row = m_model->row(index.row());
        if (row.kind != Kind::Job)
            continue;
        const auto painted = m_paintedAges.constFind(row.item.id);
        // Labels are compared as text, so a card is repainted when its wording changes, not
        // whenever time has passed.
        if (painted == m_paintedAges.constEnd() || *painted != row.item.updatedLabel(now))
            viewport()->update(rect);
    }
}

QStringList JobListView::rowTexts(int row) const
{
    const JobListModel::Row& r = m_model->row(row);
    if (r.kind != Kind::Job)
        return {r.text};
    const ActivityItem& item = r.item;
    // These are the full texts; the painted card may shorten or cut them to fit.
    QStringList texts{item.title, rules::projectLabel(item) + QStringLiteral(" \u00b7 ") + item.assistantName(),
                      item.displayStatus(), item.updatedLabel(m_clock->now())};
    if (showsNextStep(item))
        texts << item.nextStep();
    return texts;
}

} // namespace vantle
