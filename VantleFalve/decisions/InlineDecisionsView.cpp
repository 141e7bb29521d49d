/*
 * Draws the approvals area: a fixed header, two text banners and one content widget that is
 * swapped as the state changes. Clicks go to the presenter, whose changed() signal leads to
 * refreshShown(); that updates the header and either leaves the content standing or has
 * rebuildContent() replace it through the build methods. An open card and an unchanged list are
 * left standing, to keep typed text, scroll position and focus. The members for the shown kind,
 * the content widget, the card and the list key describe the same screen and have to change
 * together.
 */
#include "VantleFalve/decisions/InlineDecisionsView.h"

#include "VantleFalve/client/AppRenderMode.h"
#include "VantleFalve/decisions/DecisionCardParts.h"
#include "VantleFalve/decisions/DecisionView.h"
#include "VantleFalve/decisions/InlineDecisionsModel.h"
#include "VantleFalve/client/VantleAPIError.h"
#include "VantleFalve/look/DecisionColors.h"
#include "VantleFalve/look/PickerStyle.h"
#include "VantleFalve/look/SteadyControls.h"
#include "common/PlainLabel.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vantle {

namespace {

QFont headlineFont() { return PickerStyle::font(13, QFont::DemiBold); }
QFont captionFont() { return PickerStyle::font(10); }

void setSecondary(QLabel* label)
{
    // Starts from the label's own palette and replaces one role, the one a QLabel draws its text
    // with, so the others stay as they were.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, PickerStyle::secondary(palette));
    label->setPalette(palette);
}

QFrame* divider()
{
    // Created without a parent; the layout it is added to hands it to that layout's widget, which
    // then owns it.
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// A request's row: flat, its texts drawn by its labels. With the keyboard
// focus it is tinted and outlined in the accent colour, so that a row
// reached with Tab shows where the keyboard is.
class RequestRow final : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // The button is painted first and the tint over it. Child labels are painted after their
        // parent, so the row's texts stay on top of the tint.
        QPushButton::paintEvent(event);
        if (!hasFocus())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The theme is judged by the window colour's lightness: a near-black window gives a value
        // close to 0 and the first accent, a near-white one close to 1 and the second.
        const bool dark = palette().color(QPalette::Window).lightnessF() < 0.5;
        const QColor accent = dark ? Brand::purple() : Brand::accessiblePurple();
        QColor fill = accent;
        fill.setAlphaF(0.12f);
        painter.setPen(QPen(accent, 2));
        painter.setBrush(fill);
        // The pen is 2 wide and centred on the rectangle's edge. With an inset of 3 the line
        // covers 2 to 4 pixels from the row's border and is not cut off.
        painter.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), 8, 8);
    }
};

QString buttonText(const QString& text)
{
    // A button takes a single ampersand as the mark of a shortcut key and does not draw it. "R&D"
    // becomes "R&&D" here and appears as "R&D".
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

// The model is dereferenced for the presenter at once, so it must not be null, and it has to
// outlive the view. The content area is first filled by the refreshShown() call at the end.
InlineDecisionsView::InlineDecisionsView(InlineDecisionsModel* model, std::optional<QString> projectID,
                                         std::optional<QString> selectedTaskID, std::function<void()> onBack,
                                         std::function<void()> onChanged, QMap<QString, QString> projectNames,
                                         QWidget* parent, Clock* clock)
    : QWidget(parent)
    , m_model(model)
    , m_presenter(*model, std::move(projectID), std::move(onChanged), std::move(projectNames), clock)
    , m_selectedTaskID(std::move(selectedTaskID))
    , m_onBack(std::move(onBack))
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    steady::installDoubleClickGuard();
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    auto* header = new QWidget;
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(16, 16, 16, 16);
    auto* back = new QPushButton(QStringLiteral("Back"));
    back->setFlat(true);
    back->setObjectName(QStringLiteral("inline-decisions-back"));
    connect(back, &QPushButton::clicked, this, [this] { m_presenter.back(); });
    m_back = back;
    m_title = plainLabel(QString(), headlineFont());
    m_title->setWordWrap(false);
    auto* refresh = new QPushButton(QStringLiteral("Refresh"));
    refresh->setObjectName(QStringLiteral("inline-decisions-refresh"));
    connect(refresh, &QPushButton::clicked, this, [this] { m_presenter.reload(); });
    m_refresh = refresh;
    headerLayout->addWidget(back);
    headerLayout->addStretch(1);
    headerLayout->addWidget(m_title);
    headerLayout->addStretch(1);
    headerLayout->addWidget(refresh);
    m_layout->addWidget(header);
    m_layout->addWidget(divider());

    // Both banners start out hidden and empty; refreshShown() sets their text and visibility from
    // the presenter and the model.
    for (QLabel** banner : {&m_banner, &m_notice}) {
        *banner = plainLabel(QString(), captionFont());
        (*banner)->setContentsMargins(12, 12, 12, 12);
        setSecondary(*banner);
        (*banner)->hide();
        m_layout->addWidget(*banner);
    }

    connect(&m_presenter, &InlineDecisionsPresenter::changed, this, &InlineDecisionsView::refreshShown);
    // Set once the header and both banners exist, because refreshShown() uses them without
    // checking for null.
    m_built = true;
    refreshShown();
}

InlineDecisionsView::~InlineDecisionsView() = default;

void InlineDecisionsView::setProjectID(std::optional<QString> projectID)
{
    m_presenter.setProjectID(std::move(projectID));
}

void InlineDecisionsView::setProjectNames(QMap<QString, QString> names)
{
    m_presenter.setProjectNames(std::move(names));
}

void InlineDecisionsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored, and do not reload. A show made by the program does, and passes the same initial
    // request id again.
    if (!event->spontaneous())
        m_presenter.appear(m_selectedTaskID);
}

void InlineDecisionsView::refreshShown()
{
    if (!m_built)
        return;
    m_title->setText(m_presenter.title());
    // A button that waits leaves the focus on the list, not on the next
    // control (which Qt would scroll into view).
    if (!m_presenter.showsBack())
        steady::keepFocusFrom(m_back, this);
    m_back->setVisible(m_presenter.showsBack());
    steady::setEnabledInPlace(m_back, m_presenter.backEnabled(), this);
    steady::setEnabledInPlace(m_refresh, m_presenter.refreshEnabled(), this);
    const auto banner = m_presenter.refreshBanner();
    m_banner->setText(banner.value_or(QString()));
    m_banner->setVisible(banner.has_value());
    const auto& notice = m_model->dismissalNotice();
    m_notice->setText(notice.value_or(QString()));
    m_notice->setVisible(notice.has_value());

    const Content content = m_presenter.content();
    // The card keeps itself in step with its model: rebuilding it would
    // throw away the note field being typed in.
    if (content == Content::Card && m_shown == Content::Card && m_card
        && m_card->property("cardId").toString() == m_model->selectedTaskID().value_or(QString())) {
        // The card is present here, since content() answers Card only when the card model holds
        // one. The label is passed on by hand because it comes from the project names, which can
        // change while the card is open.
        m_card->setProjectLabel(m_presenter.projectLabel(*m_model->decision().shownCard()));
        return;
    }
    // The list is built again only when what it shows changed; a poll that
    // brings the same requests leaves it, its scroll position and its focus
    // alone.
    if (content == Content::List) {
        const QString key = listKey();
        if (m_shown == Content::List && m_content && key == m_listKey)
            return;
        m_listKey = key;
    }
    // Kinds other than the card and the list are built anew at each change, which is how their
    // buttons and texts pick up the new state.
    rebuildContent(content);
}

// Joins what the list displays into one string, so that two lists can be compared cheaply.
// Anything new that buildList() or buildRow() takes from the state has to be added here, or a
// change in it will not reach the screen. The folded state of the earlier group is left out,
// because its toggle updates the widgets directly.
QString InlineDecisionsView::listKey() const
{
    const QDateTime now = m_presenter.now();
    const auto projectID = m_presenter.projectID();
    // Without a project filter a control character stands in for the id, so that case differs from
    // a filter with an empty id.
    QString key = projectID.value_or(QStringLiteral("\x1f"));
    // Rows and the clearing button are enabled or disabled when built, so a change of the blocked
    // state must lead to a new list.
    key += m_model->navigationBlocked() ? QStringLiteral("|b") : QStringLiteral("|o");
    key += QLatin1Char('|') + m_presenter.clearingTitle().value_or(QString());
    // Control characters separate the fields, so ordinary title text does not run into its
    // neighbours. One current request "a" titled "Fix", labelled "General", in project "p1" with
    // nothing to clear gives "p1|o|c", then the three fields with their separators, then "h".
    const auto add = [&](const QList<ApprovalCard>& cards, QChar part) {
        key += part;
        for (const ApprovalCard& card : cards)
            key += QLatin1Char('\x1e') + card.id + QLatin1Char('\x1f') + card.title + QLatin1Char('\x1f')
                   + m_presenter.projectLabel(card);
    };
    // The two groups carry different letters, so a request that grows old and moves from one to
    // the other changes the key even though its texts do not.
    add(m_model->currentCards(projectID, now), QLatin1Char('c'));
    add(m_model->historyCards(projectID, now), QLatin1Char('h'));
    return key;
}

// Works in three steps: note the place and focus in the old list, swap the widgets, then restore
// both in the new one. The first step has to come before the old content is hidden, and the last
// after the new content is in the layout.
void InlineDecisionsView::rebuildContent(Content content)
{
    // A list built again over one already shown keeps its place: the first
    // request in sight stays where it was (a request added or gone above it
    // does not shift the rows), and the focus stays on the same row or button.
    int scrolled = -1;
    QStringList anchors; // the requests from the first in sight on, in order
    int anchorOffset = 0;
    QString focusKey;
    if (m_shown == Content::List && content == Content::List && m_content) {
        // In a preview render the list has no scroll area. The cast then gives null, the position
        // stays at -1 and nothing is scrolled back.
        if (auto* scroll = qobject_cast<QScrollArea*>(m_content.data())) {
            scrolled = scroll->verticalScrollBar()->value();
            bool first = true;
            for (QWidget* row : rowsInOrder(scroll->widget())) {
                const int top = row->mapTo(scroll->widget(), QPoint()).y();
                // Skips rows wholly above the visible part. Scrolled to 150 with rows 70 high,
                // those at 0 and 70 end by 140 and are passed over; the one at 140 ends at 210 and
                // is the first in sight.
                if (top + row->height() <= scrolled)
                    continue;
                // Zero or negative for a row cut by the upper edge: 140 - 150 gives -10.
                if (first)
                    anchorOffset = top - scrolled;
                first = false;
                anchors << row->property("cardId").toString();
            }
        }
        QWidget* focus = QApplication::focusWidget();
        // The object name tells buttons apart and the card id tells rows apart. A button without a
        // card id simply has nothing after the bar.
        if (focus && m_content->isAncestorOf(focus))
            focusKey = focus->objectName() + QLatin1Char('|') + focus->property("cardId").toString();
    }
    if (m_content) {
        // The old content may hold the button whose click led here; the
        // focus in it waits on the view rather than moving on.
        steady::keepFocusFrom(m_content, this);
        m_layout->removeWidget(m_content);
        m_content->hide();
        // Deleted later, not at once, because a click handler of a button inside this widget may
        // still be running.
        m_content->deleteLater();
    }
    // The card view was part of the old content, so the pointer must not outlive it. buildCard()
    // sets it again when a card is shown.
    m_card = nullptr;
    m_shown = content;
    QWidget* widget = nullptr;
    switch (content) {
    case Content::Outcome: widget = buildOutcome(); break;
    case Content::Confirmation: widget = buildConfirmation(); break;
    case Content::Changed: widget = buildChanged(); break;
    case Content::Card: widget = buildCard(); break;
    case Content::Progress: widget = buildProgress(); break;
    case Content::Error: widget = buildError(); break;
    case Content::ReviewRequest:
    case Content::NoLongerWaiting: widget = buildDetailFallback(content); break;
    case Content::List: widget = buildList(); break;
    case Content::NoApprovals: {
        widget = buildCentredText(QStringLiteral("No approvals waiting"));
        break;
    }
    }
    widget->setObjectName(QStringLiteral("inline-decisions-content"));
    m_content = widget;
    m_layout->addWidget(widget, 1);
    widget->setVisible(true); // at once, not after the layout's queued show
    // At position 0 there is nothing to restore, as a new list starts at the top.
    if (scrolled > 0) {
        if (auto* scroll = qobject_cast<QScrollArea*>(widget)) {
            // Positions of the new rows are wrong until the layouts have run, which would normally
            // wait for the event loop. They are run now, so that the list does not first appear at
            // the top and then jump.
            m_layout->activate();
            if (QLayout* inner = scroll->widget()->layout())
                inner->activate();
            // Gives the list the height its wrapped texts need at the viewport's width, but no
            // less than the viewport. With a viewport of 400 by 300 and a needed height of 900 it
            // becomes 400 by 900.
            scroll->widget()->resize(scroll->viewport()->width(),
                                     std::max(scroll->viewport()->height(),
                                              scroll->widget()->heightForWidth(scroll->viewport()->width())));
            // The scroll bar limits a value to its range, and the new bar's range may not be up to
            // date yet. In the same example it becomes 0 to 600.
            scroll->verticalScrollBar()->setRange(0, std::max(0, scroll->widget()->height()
                                                                  - scroll->viewport()->height()));
            // Used as it stands if none of the noted requests is left in the new list.
            int value = scrolled;
            const QList<QWidget*> rows = rowsInOrder(scroll->widget());
            // Takes the first noted request that still exists. If the topmost one has gone, the
            // next takes its place on the screen.
            for (const QString& id : anchors) {
                const auto it = std::find_if(rows.cbegin(), rows.cend(), [&id](const QWidget* row) {
                    return row->property("cardId").toString() == id;
                });
                if (it != rows.cend()) {
                    // With the offset of -10 from above, a row pushed from 140 to 210 by a new
                    // request gives 210 + 10 = 220, so it sits as far from the upper edge as
                    // before.
                    value = (*it)->mapTo(scroll->widget(), QPoint()).y() - anchorOffset;
                    break;
                }
            }
            scroll->verticalScrollBar()->setValue(value);
        }
    }
    // Done last, when the replacement is visible and in place. If no widget matches, the focus
    // stays where it was put when the old content was removed.
    if (!focusKey.isEmpty()) {
        for (QWidget* candidate : widget->findChildren<QWidget*>()) {
            if (candidate->objectName() + QLatin1Char('|') + candidate->property("cardId").toString() == focusKey) {
                candidate->setFocus(Qt::OtherFocusReason);
                break;
            }
        }
    }
}

QList<QWidget*> InlineDecisionsView::rowsInOrder(QWidget* list)
{
    // Rows of a folded group of earlier requests are not in sight.
    QList<QWidget*> rows;
    // Visibility is asked relative to the list, so the answer also holds while the list itself is
    // not yet on the screen.
    for (QWidget* row : list->findChildren<QWidget*>(QStringLiteral("inline-decisions-row")))
        if (row->isVisibleTo(list))
            rows << row;
    // The search returns widgets in the order of the object tree, so they are sorted by height on
    // the page. Rows sit inside nested containers, which is why their positions are mapped to the
    // list before being compared.
    std::stable_sort(rows.begin(), rows.end(), [list](const QWidget* a, const QWidget* b) {
        return a->mapTo(list, QPoint()).y() < b->mapTo(list, QPoint()).y();
    });
    return rows;
}

QWidget* InlineDecisionsView::buildCentredText(const QString& text)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    QLabel* label = plainLabel(text, font());
    label->setAlignment(Qt::AlignCenter);
    setSecondary(label);
    layout->addStretch(1);
    layout->addWidget(label);
    layout->addStretch(1);
    return box;
}

QWidget* InlineDecisionsView::buildProgress()
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    auto* bar = new QProgressBar;
    // An equal minimum and maximum of 0 make Qt show a moving busy bar without a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(120);
    layout->addStretch(1);
    layout->addWidget(bar, 0, Qt::AlignCenter);
    layout->addStretch(1);
    return box;
}

QWidget* InlineDecisionsView::buildError()
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setSpacing(12);
    QLabel* text = plainLabel(m_presenter.errorBody(), font());
    text->setAlignment(Qt::AlignCenter);
    auto* retry = new QPushButton(QStringLiteral("Try again"));
    retry->setObjectName(QStringLiteral("inline-decisions-try-again"));
    connect(retry, &QPushButton::clicked, this, [this] { m_presenter.reload(); });
    layout->addStretch(1);
    layout->addWidget(text);
    layout->addWidget(retry, 0, Qt::AlignCenter);
    layout->addStretch(1);
    return box;
}

QWidget* InlineDecisionsView::buildRow(const ApprovalCard& card)
{
    auto* row = new QWidget;
    auto* rowLayout = new QVBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);

    auto* button = new RequestRow;
    button->setFlat(true);
    button->setObjectName(QStringLiteral("inline-decisions-row"));
    // rowsInOrder() finds rows by the object name, and rebuildContent() reads this id to restore
    // scroll position and focus. Both have to stay on the button, not on the wrapper around it.
    button->setProperty("cardId", card.id);
    button->setEnabled(!m_model->navigationBlocked());
    button->setCursor(Qt::PointingHandCursor);
    // The button's text is drawn by its labels: a screen reader hears them.
    button->setAccessibleName(card.title + QStringLiteral(", ") + m_presenter.projectLabel(card));
    auto* label = new QHBoxLayout(button);
    label->setContentsMargins(16, 16, 16, 16);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    QLabel* title = plainLabel(card.title, PickerStyle::font(14, QFont::DemiBold));
    QLabel* project = plainLabel(m_presenter.projectLabel(card), captionFont());
    setSecondary(project);
    texts->addWidget(title);
    texts->addWidget(project);
    label->addLayout(texts, 1);
    QLabel* chevron = plainLabel(QStringLiteral("\u203A"), PickerStyle::font(16));
    setSecondary(chevron);
    label->addWidget(chevron);
    // The labels cover most of the button. Without this they would be the widgets under the mouse,
    // and the button would not get hover and clicks directly.
    for (QLabel* part : {title, project, chevron})
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The labels wrap: the row's height follows from its width through the
    // layout (a push button's own policy would fix it at one text line). The
    // labels' size hints guess a narrower width than the row's and would give
    // a one-line title a second line's height.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    button->setSizePolicy(policy);
    // The card is captured by value, since the reference belongs to the caller's list, which is
    // gone by the time of a click.
    connect(button, &QPushButton::clicked, this, [this, card] { m_presenter.select(card); });

    rowLayout->addWidget(button);
    rowLayout->addWidget(divider());
    return row;
}

QWidget* InlineDecisionsView::buildList()
{
    // One instant is used for both groups, so the age limit between them cannot move while the
    // list is being built.
    const QDateTime now = m_presenter.now();
    const auto projectID = m_presenter.projectID();
    auto* stack = new QWidget;
    auto* layout = new QVBoxLayout(stack);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (const ApprovalCard& card : m_model->currentCards(projectID, now))
        layout->addWidget(buildRow(card));

    const QList<ApprovalCard> earlier = m_model->historyCards(projectID, now);
    if (!earlier.isEmpty()) {
        auto* group = new QWidget;
        auto* groupLayout = new QVBoxLayout(group);
        groupLayout->setContentsMargins(16, 16, 16, 16);
        groupLayout->setSpacing(0);
        auto* toggle = new QToolButton;
        toggle->setObjectName(QStringLiteral("inline-decisions-earlier"));
        toggle->setText(InlineDecisionsPresenter::earlierTitle(earlier.size()));
        toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        toggle->setAutoRaise(true);
        toggle->setCheckable(true);
        // The state is kept in the view, so a group the user opened is still open after the list
        // is rebuilt.
        toggle->setChecked(m_earlierExpanded);
        toggle->setArrowType(m_earlierExpanded ? Qt::DownArrow : Qt::RightArrow);
        groupLayout->addWidget(toggle);

        auto* inner = new QWidget;
        auto* innerLayout = new QVBoxLayout(inner);
        innerLayout->setContentsMargins(0, 0, 0, 0);
        innerLayout->setSpacing(0);
        QLabel* explain = plainLabel(QStringLiteral("Older or age unknown \u00B7 still awaiting a decision"),
                                     captionFont());
        explain->setContentsMargins(0, 6, 0, 6);
        setSecondary(explain);
        innerLayout->addWidget(explain);
        if (const auto clearing = m_presenter.clearingTitle()) {
            auto* clear = new QPushButton(buttonText(*clearing));
            clear->setObjectName(QStringLiteral("inline-decisions-clearing"));
            clear->setEnabled(!m_model->navigationBlocked());
            connect(clear, &QPushButton::clicked, this, [this] { m_presenter.beginClearing(); });
            innerLayout->addWidget(clear, 0, Qt::AlignLeft);
            QLabel* note = plainLabel(QStringLiteral("Only requests created over 7 days ago in this project. You "
                                                     "will see the exact list before cancelling."),
                                      captionFont());
            setSecondary(note);
            innerLayout->addWidget(note);
        }
        for (const ApprovalCard& card : earlier)
            innerLayout->addWidget(buildRow(card));
        inner->setVisible(m_earlierExpanded);
        groupLayout->addWidget(inner);
        // Connected after the initial state is set, so building does not trigger it. The two
        // captured widgets belong to the same group and are destroyed with it. Folding goes past
        // the presenter and causes no rebuild.
        connect(toggle, &QToolButton::toggled, this, [this, toggle, inner](bool on) {
            m_earlierExpanded = on;
            toggle->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
            inner->setVisible(on);
        });
        layout->addWidget(group);
    }
    layout->addStretch(1);

    // A preview render gets the bare list, without a scroll area around it.
    if (AppRenderMode::isPreviewRender())
        return stack;
    auto* scroll = new QScrollArea;
    // The list follows the viewport's width, so long titles wrap instead of needing the horizontal
    // scroll bar that is turned off below.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(stack);
    steady::nameScrollArea(scroll, QStringLiteral("Requests"));
    return scroll;
}

QWidget* InlineDecisionsView::buildOutcome()
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setSpacing(12);
    QLabel* result = plainLabel(m_model->result().value_or(QString()), headlineFont());
    result->setAlignment(Qt::AlignCenter);
    auto* back = new QPushButton(QStringLiteral("Back to approvals"));
    back->setObjectName(QStringLiteral("inline-decisions-back-to-approvals"));
    connect(back, &QPushButton::clicked, this, [this] { m_presenter.backToApprovals(); });
    layout->addStretch(1);
    layout->addWidget(result);
    layout->addWidget(back, 0, Qt::AlignCenter);
    layout->addStretch(1);
    return box;
}

QWidget* InlineDecisionsView::buildConfirmation()
{
    // The reference is used only while building. The button handlers do not capture it, as the
    // model's list may change before a click.
    const QList<ApprovalCard>& items = m_model->dismissItems();
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    layout->addWidget(plainLabel(InlineDecisionsPresenter::cancelHeadline(items.size()), headlineFont()));
    QLabel* caption = plainLabel(
        QStringLiteral("No work will run. The requests remain in history. This does not approve them."),
        captionFont());
    setSecondary(caption);
    layout->addWidget(caption);

    auto* list = new QWidget;
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(5);
    for (const ApprovalCard& card : items)
        listLayout->addWidget(plainLabel(QStringLiteral("\u2022 ") + m_presenter.projectLabel(card)
                                             + QStringLiteral(" \u00B7 ") + card.title,
                                         PickerStyle::font(12)));
    listLayout->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(list);
    steady::nameScrollArea(scroll, QStringLiteral("Requests to cancel"));
    layout->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    auto* keep = new QPushButton(QStringLiteral("Keep requests"));
    keep->setObjectName(QStringLiteral("inline-decisions-keep"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel selected requests"));
    cancel->setObjectName(QStringLiteral("inline-decisions-cancel-selected"));
    // Both buttons are fixed at the state found here. When submitting starts or ends, the model's
    // signal leads to a rebuild, and that is what disables or enables them.
    for (QPushButton* button : {keep, cancel})
        button->setEnabled(!m_model->isSubmitting());
    connect(keep, &QPushButton::clicked, this, [this] { m_presenter.keepRequests(); });
    connect(cancel, &QPushButton::clicked, this, [this] { m_presenter.confirmDismiss(); });
    buttons->addWidget(keep);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    return box;
}

QWidget* InlineDecisionsView::buildChanged()
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setSpacing(12);
    QLabel* text = plainLabel(m_presenter.changedHeadline(), font());
    text->setAlignment(Qt::AlignCenter);
    text->setObjectName(QStringLiteral("inline-decisions-changed-headline"));
    layout->addStretch(1);
    layout->addWidget(text);
    // Read once and used twice: for the explanation below the headline and for the note box, so
    // the two agree.
    const bool unknown = m_presenter.outcomeUnknown();
    if (unknown) {
        QLabel* outcome = plainLabel(VantleAPIError::outcomeUnknown().errorDescription(), captionFont());
        outcome->setAlignment(Qt::AlignCenter);
        outcome->setObjectName(QStringLiteral("inline-decisions-outcome-unknown"));
        setSecondary(outcome);
        layout->addWidget(outcome);
    }
    if (const QString& note = m_presenter.unsentNote(); !note.isEmpty())
        layout->addWidget(decisioncard::unsentNoteBox(note, QStringLiteral("inline-decisions"), font(), captionFont(),
                                                      PickerStyle::secondary(palette()), nullptr, unknown));
    // Offered only while the request is still listed. The handler gets the card from the current
    // list, and select() then brings the kept note back unless the outcome is unknown.
    if (const auto card = m_presenter.listedSelectedCard()) {
        auto* review = new QPushButton(QStringLiteral("Review updated request"));
        review->setObjectName(QStringLiteral("inline-decisions-review-updated"));
        connect(review, &QPushButton::clicked, this, [this, card = *card] { m_presenter.select(card); });
        layout->addWidget(review, 0, Qt::AlignCenter);
    }
    layout->addStretch(1);
    return box;
}

QWidget* InlineDecisionsView::buildCard()
{
    // Only valid for Content::Card, where the shown card is not null. Copied because the dismiss
    // handler needs it later.
    const ApprovalCard card = *m_model->decision().shownCard();
    DecisionView::Callbacks callbacks;
    callbacks.onApprove = [this] { m_presenter.submit(std::nullopt); };
    // The note is read at the click, so it holds what has been typed since the card was built.
    callbacks.onSendBack = [this] { m_presenter.submit(m_model->decision().note()); };
    callbacks.onDismiss = [this, card] { m_presenter.beginDismissOne(card); };
    // A function that does nothing, not an unset one: calling an empty std::function throws.
    callbacks.onOpenApprovalsPage = [] {};
    callbacks.onClose = [this] { m_presenter.closeCard(); };
    DecisionView::Options options;
    options.embedded = true;
    options.previewOnly = AppRenderMode::isPreviewRender();
    options.projectLabel = m_presenter.projectLabel(card);
    auto* view = new DecisionView(&m_model->decision(), std::move(callbacks), std::move(options));
    // refreshShown() compares this id with the selection to decide whether the card can stay, so
    // opening another request builds a new view.
    view->setProperty("cardId", card.id);
    m_card = view;
    return view;
}

QWidget* InlineDecisionsView::buildDetailFallback(Content content)
{
    if (content == Content::NoLongerWaiting)
        return buildCentredText(InlineDecisionsPresenter::noLongerWaitingText);
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    auto* review = new QPushButton(QStringLiteral("Review request"));
    review->setObjectName(QStringLiteral("inline-decisions-review"));
    // The request is looked up again at the click, not captured. If it has left the list by then,
    // the click does nothing.
    connect(review, &QPushButton::clicked, this, [this] {
        if (const auto card = m_presenter.listedSelectedCard())
            m_presenter.select(*card);
    });
    layout->addStretch(1);
    layout->addWidget(review, 0, Qt::AlignCenter);
    layout->addStretch(1);
    return box;
}

} // namespace vantle
