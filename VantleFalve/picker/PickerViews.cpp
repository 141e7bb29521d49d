/*
 * Draws the picker's search field, project list, empty state and status line, all from the state
 * held in FalveViewModel. Its change signals make the widgets refresh or repaint, and painting
 * reads the current values back from it. Input goes the other way: clicks on rows set the view
 * model's selected index, while keys in the search field call functions the owner installs. The
 * highlighted row is the view model's index alone, because the list widget's own selection is
 * switched off. Preview renders leave out the clicks, the scroll animation, the scroll bar and the
 * spinner's timer.
 */
#include "VantleFalve/picker/PickerViews.h"
#include "VantleFalve/client/VantleAPIError.h"

#include "VantleFalve/client/AppRenderMode.h"
#include "VantleFalve/picker/FalveViewModel.h"
#include "VantleFalve/look/PickerStyle.h"
#include "VantleFalve/rules/ProjectDisplay.h"
#include "platform/TimingLog.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>

namespace vantle {

// ---- SearchField ---------------------------------------------------------

SearchField::SearchField(QWidget* parent)
    : QLineEdit(parent)
{
    setFrame(false);
    setFont(PickerStyle::font(20));
    setPlaceholderText(searchPlaceholder);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette pal = palette();
    // With the base transparent the field paints no box of its own, and what lies behind it shows
    // through.
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::PlaceholderText, PickerStyle::secondary(pal));
    setPalette(pal);
    setAccessibleName(QStringLiteral("Search projects"));
}

void SearchField::changeEvent(QEvent* event)
{
    // The placeholder follows the text colour, which the field inherits and
    // which changes with the panel's or the desktop's colours.
    if (event->type() == QEvent::PaletteChange) {
        const QColor placeholder = PickerStyle::secondary(palette());
        // setPalette() below raises PaletteChange again; this comparison ends the recursion once
        // the colour is in place.
        if (palette().color(QPalette::PlaceholderText) != placeholder) {
            QPalette pal = palette();
            pal.setColor(QPalette::PlaceholderText, placeholder);
            setPalette(pal);
        }
    }
    QLineEdit::changeEvent(event);
}

// Takes the keys that steer the picker before the line edit sees them; whatever breaks out of the
// switch is handled as ordinary text editing.
void SearchField::keyPressEvent(QKeyEvent* event)
{
    // Arrows on the numeric keypad carry KeypadModifier; without masking it they would not count
    // as plain and would move the text cursor.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool plain = mods == Qt::NoModifier;
    // The key is accepted even when no handler is set, so it does not travel on to the parent
    // widget.
    const auto call = [event](const std::function<void()>& fn) {
        if (fn)
            fn();
        event->accept();
    };
    switch (event->key()) {
    case Qt::Key_Up:
        if (plain)
            return call(onMoveUp);
        break;
    case Qt::Key_Down:
        if (plain)
            return call(onMoveDown);
        break;
    case Qt::Key_Left:
    case Qt::Key_Right:
        // Plain Left and Right step through the destinations, by -1 or +1, instead of moving the
        // cursor. With Shift or Ctrl they keep their editing meaning.
        if (plain) {
            if (onCycleDestination)
                onCycleDestination(event->key() == Qt::Key_Left ? -1 : +1);
            event->accept();
            return;
        }
        break;
    // Modifiers are not looked at here or for Escape: Ctrl+Return submits just as Return does.
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return call(onSubmit);
    case Qt::Key_Escape:
        return call(onCancel);
    default:
        break;
    }
    QLineEdit::keyPressEvent(event);
}

// ---- SearchPreviewText ---------------------------------------------------

SearchPreviewText::SearchPreviewText(FalveViewModel* viewModel, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // QWidget::update has several overloads; qOverload<>() picks the one without arguments, which
    // repaints the whole widget.
    connect(viewModel, &FalveViewModel::searchTextChanged, this, qOverload<>(&QWidget::update));
}

QString SearchPreviewText::shownText() const
{
    return m_viewModel->searchText().isEmpty() ? searchPlaceholder : m_viewModel->searchText();
}

void SearchPreviewText::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(PickerStyle::font(20));
    // The same test as in shownText(), so the placeholder's words and its dimmer colour go
    // together.
    p.setPen(m_viewModel->searchText().isEmpty() ? PickerStyle::secondary(palette()) : PickerStyle::primary(palette()));
    const QString text = p.fontMetrics().elidedText(shownText(), Qt::ElideRight, width());
    p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
}

// ---- HairlineDivider -----------------------------------------------------

HairlineDivider::HairlineDivider(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void HairlineDivider::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Worked out at each paint, so the line follows a palette change without handling the event.
    QColor c = PickerStyle::primary(palette());
    c.setAlphaF(0.09f);
    p.fillRect(rect(), c);
}

// ---- ProjectListModel ----------------------------------------------------

ProjectListModel::ProjectListModel(FalveViewModel* viewModel, QObject* parent)
    : QAbstractListModel(parent)
    , m_viewModel(viewModel)
{
    refresh();
}

int ProjectListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: a valid parent is one of the rows, and rows have no children. Qt's models
    // expect 0 for it.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ProjectListModel::data(const QModelIndex& index, int role) const
{
    // Rows come from the copy taken by the last refresh(), so an index is checked against that
    // copy and not against the view model's present list.
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const FalveProject& project = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
    case DisplayNameRole:
        return m_viewModel->displayName(project);
    case ShortPathRole:
        return project.shortPath();
    case VersionLabelRole:
        // The label depends on the current time, so it is made anew at each request and not stored
        // with the row.
        return compactVersionLabel(project, m_viewModel->now());
    case SelectedRole:
        // Read live from the view model: a moved selection needs a repaint but no reset of the
        // rows.
        return index.row() == m_viewModel->selectedIndex();
    case IdRole:
        return project.id;
    default:
        return {};
    }
}

// Takes the filtered projects over as a full reset. The rows must change between the begin and end
// calls, so that attached views drop their old indexes and count again.
void ProjectListModel::refresh()
{
    beginResetModel();
    m_rows = m_viewModel->filteredProjects();
    endResetModel();
}

// ---- ProjectRowDelegate --------------------------------------------------

namespace {
// Rows span the list's visible width, with or without a scroll bar.
int rowWidth(const QStyleOptionViewItem& option)
{
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget))
        return view->viewport()->width();
    // Reached when the option names no item view, where the rectangle given is the only width
    // known.
    return option.rect.width();
}
} // namespace

QSize ProjectRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // The gap between rows is part of each row's height; paint() takes half of it off at the top
    // and half at the bottom.
    return QSize(rowWidth(option), rowHeight + rowSpacing);
}

namespace {
// Enough for the rows of a long list; past it the caches start again.
constexpr qsizetype rowTextCacheLimit = 1024;

// Builds the cache key from everything that decides the result. The width is written with 17
// significant digits, enough to tell any two doubles apart, so a slightly different width cannot
// fetch a text cut for another. The defaults of -1 serve advance(), where neither width nor mode
// matters.
QString rowTextKey(const QFont& font, const QString& text, qreal width = -1, int mode = -1)
{
    return font.key() + QLatin1Char('|') + QString::number(width, 'g', 17) + QLatin1Char('|') + QString::number(mode)
        + QLatin1Char('|') + text;
}
} // namespace

// Measures a text once per font and remembers the width, as rows are painted over and over with
// the same labels.
qreal ProjectRowDelegate::advance(const QFont& font, const QString& text) const
{
    const QString key = rowTextKey(font, text);
    if (const auto it = m_advances.constFind(key); it != m_advances.cend())
        return *it;
    // Checked before the insert, so the insert cannot take the cache past the limit: at 1024
    // entries it is emptied and the new one becomes its first.
    if (m_advances.size() >= rowTextCacheLimit)
        m_advances.clear();
    const qreal w = QFontMetricsF(font).horizontalAdvance(text);
    m_advances.insert(key, w);
    return w;
}

// Shortens a text to a width, remembered like the widths in advance(). Width and mode are in the
// key, so resizing the list makes new entries instead of reusing old cuts.
QString ProjectRowDelegate::elided(const QFont& font, const QString& text, Qt::TextElideMode mode,
                                   qreal width) const
{
    const QString key = rowTextKey(font, text, width, int(mode));
    if (const auto it = m_elided.constFind(key); it != m_elided.cend())
        return *it;
    if (m_elided.size() >= rowTextCacheLimit)
        m_elided.clear();
    const QString cut = QFontMetricsF(font).elidedText(text, mode, width);
    m_elided.insert(key, cut);
    return cut;
}

// Lays a row out from the right: the version label first, then name and path in the room it
// leaves. The painter is shared with the view's other rows, hence the save and restore around
// everything.
void ProjectRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::TextAntialiasing);
    // The widget's palette is preferred, so the text follows the colours of the view it is painted
    // in.
    const QPalette& pal = option.widget ? option.widget->palette() : option.palette;
    QRectF row(option.rect.left(), option.rect.top(), rowWidth(option), option.rect.height());
    // Insets the highlight from the row's rectangle. With the rectangle starting at 0 in a
    // viewport 680 wide, the highlight runs from 8 to 672 and the content below from 18 to 662.
    row.adjust(8, rowSpacing / 2.0, -8, -rowSpacing / 2.0);
    if (index.data(ProjectListModel::SelectedRole).toBool()) {
        QColor fill = PickerStyle::accent();
        fill.setAlphaF(0.18f);
        p->setPen(Qt::NoPen);
        p->setBrush(fill);
        p->drawRoundedRect(row, 8, 8);
    }
    const QRectF content = row.adjusted(10, 0, -10, 0);

    qreal textRight = content.right();
    const QString version = index.data(ProjectListModel::VersionLabelRole).toString();
    if (!version.isEmpty()) {
        const QFont small = PickerStyle::font(11);
        const qreal w = advance(small, version);
        p->setFont(small);
        p->setPen(PickerStyle::secondary(pal));
        p->drawText(QRectF(content.right() - w, content.top(), w, content.height()),
                    Qt::AlignVCenter | Qt::AlignRight | Qt::TextSingleLine, version);
        // Keeps 12 points between the label and the other texts. With the content ending at 662
        // and a label 50 wide, the label starts at 612 and name and path end at 600. Without a
        // label they may use the full width.
        textRight = content.right() - w - 12;
    }
    // Held at 0, as a long label in a narrow list would otherwise give a negative width.
    const qreal textWidth = qMax<qreal>(0, textRight - content.left());

    const QFont nameFont = PickerStyle::font(14, QFont::DemiBold);
    const QFont pathFont = PickerStyle::font(12);
    const QFontMetricsF nameMetrics(nameFont);
    const QFontMetricsF pathMetrics(pathFont);
    // Name, one point of space and path are centred as one block, so the pair stays in the middle
    // whatever the fonts' heights.
    const qreal blockHeight = nameMetrics.height() + 1 + pathMetrics.height();
    const qreal top = content.top() + (content.height() - blockHeight) / 2;

    p->setFont(nameFont);
    p->setPen(PickerStyle::primary(pal));
    const QString name =
        elided(nameFont, index.data(ProjectListModel::DisplayNameRole).toString(), Qt::ElideRight, textWidth);
    p->drawText(QRectF(content.left(), top, textWidth, nameMetrics.height()),
                Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, name);

    p->setFont(pathFont);
    p->setPen(PickerStyle::secondary(pal));
    // Cut in the middle, unlike the name, so both the start of the path and its last folder stay
    // readable.
    const QString path =
        elided(pathFont, index.data(ProjectListModel::ShortPathRole).toString(), Qt::ElideMiddle, textWidth);
    p->drawText(QRectF(content.left(), top + nameMetrics.height() + 1, textWidth, pathMetrics.height()),
                Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, path);
    p->restore();
}

// ---- EmptyProjectsView ---------------------------------------------------

EmptyProjectsView::EmptyProjectsView(QWidget* parent)
    : QWidget(parent)
{
}

void EmptyProjectsView::setHasAnyProjects(bool any)
{
    if (any == m_hasAnyProjects)
        return;
    m_hasAnyProjects = any;
    update();
}

void EmptyProjectsView::setLoadError(const std::optional<QString>& error)
{
    if (error == m_loadError)
        return;
    m_loadError = error;
    update();
}

// The order of the tests matters. If there are projects at all, the list is empty because of the
// search, and that is said even when a load error is also set. The error counts only when there is
// nothing to search.
QString EmptyProjectsView::text() const
{
    if (m_hasAnyProjects)
        return QStringLiteral("No matching projects");
    if (m_loadError) {
        // The footer holds the whole failure; this says what it means.
        return VantleAPIError::meansUnreachable(*m_loadError) ? QStringLiteral("Can't reach the VANTLE server")
                                                             : QStringLiteral("Projects could not be loaded");
    }
    return QStringLiteral("No projects yet");
}

void EmptyProjectsView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    constexpr qreal iconBox = 30;
    const qreal top = 6 + 48; // the list's own padding, then the space above
    PickerIcons::drawEmptyFolder(p, QRectF((width() - iconBox) / 2, top, iconBox, iconBox),
                                 PickerStyle::tertiary(palette()));
    const QFont f = PickerStyle::font(13);
    p.setFont(f);
    p.setPen(PickerStyle::secondary(palette()));
    p.drawText(QRectF(0, top + iconBox + 6, width(), QFontMetricsF(f).height()), Qt::AlignCenter, text());
}

// ---- ProjectListView -----------------------------------------------------

namespace {

class PickerListView final : public QListView {
public:
    explicit PickerListView(QWidget* parent)
        : QListView(parent)
    {
        // 6 above the first row and below the last: half the row gap is
        // already part of each row.
        const int pad = 6 - ProjectRowDelegate::rowSpacing / 2;
        // setViewportMargins() is protected in Qt's scroll area, so it has to be called from a
        // subclass.
        setViewportMargins(0, pad, 0, pad);
    }

protected:
    // The first paint with rows after each show is a timing mark: how long
    // the hot key takes to show projects.
    void showEvent(QShowEvent* event) override
    {
        m_rowsPaintPending = true;
        QListView::showEvent(event);
    }
    void paintEvent(QPaintEvent* event) override
    {
        QListView::paintEvent(event);
        // A paint without rows leaves the mark pending, so the time is taken when projects appear
        // and once per show.
        if (m_rowsPaintPending && model() && model()->rowCount() > 0) {
            m_rowsPaintPending = false;
            timing::mark("picker rows painted");
        }
    }

private:
    bool m_rowsPaintPending = false;
};

} // namespace

// Stacks the list and the empty state, then wires them to the view model. Connections to the view
// model's signals are made in preview renders too; only the mouse handlers are left out there.
ProjectListView::ProjectListView(FalveViewModel* viewModel, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_model(new ProjectListModel(viewModel, this))
    , m_list(new PickerListView(this))
    , m_empty(new EmptyProjectsView(this))
    , m_stack(new QStackedLayout(this))
{
    const bool preview = AppRenderMode::isPreviewRender();
    m_list->setModel(m_model);
    // A view does not own its delegate; the list as parent is what deletes it.
    m_list->setItemDelegate(new ProjectRowDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    // Clicking a row must not take the keyboard from the search field, which handles the arrows
    // and Return.
    m_list->setFocusPolicy(Qt::NoFocus);
    // The delegate paints the highlight from SelectedRole; a selection kept by Qt as well could
    // differ from the view model's index.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    // Lets the view measure one row for all. This holds because the delegate's sizeHint() does not
    // depend on the row.
    m_list->setUniformItemSizes(true);
    // Makes the scroll bar count in pixels, not rows, which the eased scrolling needs to be
    // smooth.
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(preview ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    m_list->setAutoFillBackground(false);
    m_list->viewport()->setAutoFillBackground(false);
    // No style sheet here: a widget with one takes the application's palette
    // instead of its parent's, so the rows would keep stale colours when the
    // panel's palette or the desktop's colours change.
    m_list->setAttribute(Qt::WA_TranslucentBackground);
    m_list->setAccessibleName(QStringLiteral("Projects"));

    m_scrollAnimation = new QPropertyAnimation(m_list->verticalScrollBar(), "value", this);
    m_scrollAnimation->setDuration(120);
    m_scrollAnimation->setEasingCurve(QEasingCurve::OutCubic);

    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_list);
    m_stack->addWidget(m_empty);

    if (!preview) {
        connect(m_list, &QAbstractItemView::clicked, this,
                [this](const QModelIndex& index) { m_viewModel->setSelectedIndex(index.row()); });
        connect(m_list, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
            // Selected first, since performFalve() is given no row of its own.
            m_viewModel->setSelectedIndex(index.row());
            m_viewModel->performFalve();
        });
    }
    connect(viewModel, &FalveViewModel::projectsChanged, this, &ProjectListView::refresh);
    connect(viewModel, &FalveViewModel::searchTextChanged, this, &ProjectListView::refresh);
    connect(viewModel, &FalveViewModel::loadErrorChanged, this, &ProjectListView::refresh);
    connect(viewModel, &FalveViewModel::selectedIndexChanged, this, &ProjectListView::selectionMoved);
    // The view model may hold projects already, so the first state is read here and not left to a
    // signal.
    refresh();
}

bool ProjectListView::showsEmptyState() const
{
    return m_stack->currentWidget() == m_empty;
}

// Runs for a new project list, a new search text and a changed load error alike. The rows are
// renewed first, because the choice of page depends on their count.
void ProjectListView::refresh()
{
    m_model->refresh();
    const bool empty = m_model->rowCount() == 0;
    // Asks for the unfiltered list: this is how the empty state tells a search without matches
    // from having no projects.
    m_empty->setHasAnyProjects(!m_viewModel->projects().isEmpty());
    m_empty->setLoadError(m_viewModel->loadError());
    m_stack->setCurrentWidget(empty ? static_cast<QWidget*>(m_empty) : m_list);
}

void ProjectListView::selectionMoved()
{
    // Both the old and the new row change their look, and with Qt's selection off nothing else
    // would repaint them.
    m_list->viewport()->update();
    if (AppRenderMode::isPreviewRender())
        return;
    const int row = m_viewModel->selectedIndex();
    // The index may lie outside the rows held here, for instance when there are none; then there
    // is nothing to scroll to.
    if (row < 0 || row >= m_model->rowCount())
        return;
    // Centre the row, easing there over 0.12 s.
    QScrollBar* bar = m_list->verticalScrollBar();
    // While an earlier scroll is still running, its target counts as the starting point. With a
    // scroll from 0 to 100 now at 40 and a new target of 144, the bar goes to 100 at once and
    // eases from there to 144, so quick key presses do not fall behind.
    const int from = m_scrollAnimation->state() == QAbstractAnimation::Running
        ? m_scrollAnimation->endValue().toInt()
        : bar->value();
    m_scrollAnimation->stop();
    // The view is left to work out the centred position: it jumps there, the value is read from
    // the bar, and the bar is put back before anything is painted. The animation must be stopped
    // by then, or it would go on writing its own values.
    m_list->scrollTo(m_model->index(row), QAbstractItemView::PositionAtCenter);
    const int to = bar->value();
    // Nothing to ease; scrollTo() has already left the bar at the target.
    if (to == from)
        return;
    bar->setValue(from);
    m_scrollAnimation->setStartValue(from);
    m_scrollAnimation->setEndValue(to);
    m_scrollAnimation->start();
}

// ---- StatusOrHintView ----------------------------------------------------

namespace {
constexpr int spinnerSize = 12;
constexpr int spinnerGap = 6;
QFont statusFont() { return PickerStyle::font(11); }
} // namespace

StatusOrHintView::StatusOrHintView(FalveViewModel* viewModel, QString fullHint, QString shortHint, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_fullHint(std::move(fullHint))
    , m_shortHint(std::move(shortHint))
    , m_spin(new QTimer(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_spin->setInterval(80);
    connect(m_spin, &QTimer::timeout, this, [this] {
        // Twelve steps of 80 ms make one turn in 960 ms; after 11 the phase returns to 0.
        m_phase = (m_phase + 1) % 12;
        update();
    });
    connect(viewModel, &FalveViewModel::busyChanged, this, &StatusOrHintView::modelChanged);
    connect(viewModel, &FalveViewModel::resultMessageChanged, this, &StatusOrHintView::modelChanged);
    connect(viewModel, &FalveViewModel::loadErrorChanged, this, &StatusOrHintView::modelChanged);
    // Takes over the present state, as the view model may be busy or hold a message already.
    modelChanged();
}

// Brings timer, tooltip and picture in line with the view model after any of the three signals.
// Starting a timer that runs already begins its interval again but keeps the phase, so the spinner
// does not jump back.
void StatusOrHintView::modelChanged()
{
    if (m_viewModel->busy() && !AppRenderMode::isPreviewRender())
        m_spin->start();
    else
        m_spin->stop();
    // The line is cut to its width; hovering it shows the whole result or
    // error, as plain text (never read as markup).
    const std::optional<QString> message =
        m_viewModel->resultMessage() ? m_viewModel->resultMessage() : m_viewModel->loadError();
    // An empty message clears the tooltip, so a stale one cannot outlive the result it belonged
    // to.
    setToolTip(message && !message->isEmpty() ? plainTextToolTip(*message) : QString());
    update();
}

// Wraps the text by hand and returns it as minimal markup. Line breaks in the message are kept,
// and each paragraph is filled word by word.
QString StatusOrHintView::plainTextToolTip(const QString& text)
{
    // Lines of at most about 80 characters, broken between words; Qt's own
    // wrapping of a rich-text tooltip would make a narrow column of a short
    // message.
    constexpr qsizetype width = 80;
    QStringList lines;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QString line;
        for (const QString& word : paragraph.split(QLatin1Char(' '))) {
            // The 1 is the space before the word. A line of 75 characters takes a word of 4, which
            // makes 80, but not one of 5, which makes 81. A word longer than 80 is not split and
            // gets a line to itself.
            if (!line.isEmpty() && line.size() + 1 + word.size() > width) {
                lines << line;
                line.clear();
            }
            line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
        }
        // Also adds the empty line of an empty paragraph, so blank lines in the message survive.
        lines << line;
    }
    // Escaped after the wrapping, so a < counts as one character and not as the four of its
    // entity, and before the tags are added, which must stay markup.
    for (QString& line : lines)
        line = line.toHtmlEscaped();
    // The paragraph tag makes Qt read the tooltip as rich text and decode the entities;
    // white-space:pre keeps it from wrapping the lines again.
    return QStringLiteral("<p style='white-space:pre'>") + lines.join(QStringLiteral("<br>")) + QStringLiteral("</p>");
}

bool StatusOrHintView::showsSpinner() const
{
    return m_viewModel->busy();
}

// A result hides a load error, in the same order as in shownText(), so the error colour goes with
// the error's text alone.
bool StatusOrHintView::showsError() const
{
    return !m_viewModel->resultMessage() && m_viewModel->loadError();
}

QString StatusOrHintView::shownText() const
{
    if (const auto result = m_viewModel->resultMessage())
        return *result;
    if (const auto error = m_viewModel->loadError())
        return *error;
    // The spinner takes 12 + 6 = 18 pixels. At a width of 300 a hint of 290 is shown in full when
    // idle, but while busy just 282 are left and the short hint replaces it.
    const int available = width() - (showsSpinner() ? spinnerSize + spinnerGap : 0);
    return QFontMetrics(statusFont()).horizontalAdvance(m_fullHint) <= available ? m_fullHint : m_shortHint;
}

// Counts the spinner's room even when none is shown, so the wanted size does not change when work
// starts or ends.
QSize StatusOrHintView::sizeHint() const
{
    const QFontMetrics fm(statusFont());
    return QSize(fm.horizontalAdvance(m_shortHint) + spinnerSize + spinnerGap, qMax(fm.height(), spinnerSize));
}

// Lets a layout squeeze the line down to the spinner's width; paintEvent() cuts the text to
// whatever is left.
QSize StatusOrHintView::minimumSizeHint() const
{
    return QSize(spinnerSize, qMax(QFontMetrics(statusFont()).height(), spinnerSize));
}

void StatusOrHintView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFont f = statusFont();
    const QFontMetrics fm(f);
    const bool spinner = showsSpinner();
    const int reserved = spinner ? spinnerSize + spinnerGap : 0;
    // Even the short hint may be too wide, so the text is cut once more; the qMax keeps the width
    // from going negative in a very narrow widget.
    const QString text = fm.elidedText(shownText(), Qt::ElideRight, qMax(0, width() - reserved));
    const int textWidth = fm.horizontalAdvance(text);
    // Spinner and text are placed as one block against the right edge. At a width of 200 with a
    // text of 100, the spinner starts at 82 and the text at 100, ending at 200.
    int x = width() - textWidth - reserved;
    if (spinner) {
        PickerIcons::drawSpinner(p, QRectF(x, (height() - spinnerSize) / 2.0, spinnerSize, spinnerSize),
                                 PickerStyle::secondary(palette()), m_phase);
        x += reserved;
    }
    p.setFont(f);
    p.setPen(showsError() ? PickerStyle::errorText() : PickerStyle::secondary(palette()));
    p.drawText(QRect(x, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
}

} // namespace vantle
