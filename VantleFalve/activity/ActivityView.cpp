/*
 * Builds the Activity panel and keeps it current: header, project picker, section buttons, one
 * content area and a footer. Signals from the model and the decisions do not touch widgets; they
 * queue a single sync(), which reads both afresh and updates the parts in turn. The costlier parts
 * compare a string key of what they show with the key of last time and are left alone when it
 * matches, so whatever is newly shown must also enter a key. Clicks go the other way: they write
 * to the models or run a callback, and the display follows through the signals.
 */
#include "VantleFalve/activity/ActivityView.h"

#include "VantleFalve/activity/ActivityParts.h"
#include "VantleFalve/activity/ActivityRules.h"
#include "VantleFalve/activity/ActivitySymbols.h"
#include "VantleFalve/activity/ActivityViewModel.h"
#include "VantleFalve/activity/JobListView.h"
#include "VantleFalve/activity/MarkView.h"
#include "VantleFalve/activity/ConnectionsView.h"
#include "VantleFalve/activity/NeedsYouDecisions.h"
#include "VantleFalve/activity/OutputSheet.h"
#include "VantleFalve/client/AppRenderMode.h"
#include "VantleFalve/decisions/InlineDecisionsModel.h"
#include "VantleFalve/look/PickerStyle.h"
#include "VantleFalve/look/SteadyControls.h"
#include "VantleFalve/rules/ProjectDisplay.h"
#include "platform/Clock.h"

#include <QAbstractButton>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantle {

using ActivitySymbols::Symbol;
namespace rules = activityrules;

using namespace activityparts;

// Undoes a maximised or full-screen state. The reset waits for the next turn of the event loop, so
// the state is not changed again while its own change event is being handled. With the window as
// the timer's context, nothing runs if it is destroyed first.
void keepFixed(QWidget* window)
{
    const Qt::WindowStates state = window->windowState();
    // The reset causes another state change event; by then neither flag is set, so this test ends
    // the cycle.
    if (state & (Qt::WindowMaximized | Qt::WindowFullScreen))
        QTimer::singleShot(0, window, [window] {
            // The state is read again, as it may have moved since the timer was set. Only the two
            // flags are masked out, so a minimised window stays minimised.
            window->setWindowState(window->windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen));
        });
}

// The model and the decisions are used without a null check and must outlive the view. A null
// clock falls back to the system clock. All widgets are built before the signals are connected and
// sync() runs, because the sync functions use the header, picker, section and page pointers
// unchecked.
ActivityView::ActivityView(ActivityViewModel* model, InlineDecisionsModel* decisions, Callbacks callbacks,
                           Preview preview, bool isWindow, QWidget* parent, Clock* clock, const QImage& mark)
    : QWidget(parent)
    , m_model(model)
    , m_decisions(decisions)
    , m_callbacks(std::move(callbacks))
    , m_preview(std::move(preview))
    , m_isWindow(isWindow)
    , m_clock(clock ? clock : &Clock::system())
    , m_mark(mark)
{
    // 440 x 620 wherever there is room. On a screen too low for it the
    // surface is lower and the content area gives up height (its lists and
    // the decision card scroll), down to what the panel's parts need; only
    // below that does the whole panel scroll. The room of a scroll bar beside
    // it is taken up rather than left blank.
    setMinimumWidth(viewSize.width());
    // With a view width of 440 the panel may be 440 to 472 wide. The height has a ceiling here but
    // no floor.
    setMaximumSize(viewSize.width() + 32, viewSize.height());
    resize(viewSize);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    steady::installDoubleClickGuard();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The order of these calls is the order of the parts from top to bottom, since each one
    // appends to the same column.
    buildHeader(column);
    buildPicker(column);
    buildSections(column);
    // The gap and the rule under the section row go with it.
    m_sectionGap = new QWidget(this);
    m_sectionGap->setFixedHeight(12);
    column->addWidget(m_sectionGap);
    m_sectionDivider = new Divider(this);
    column->addWidget(m_sectionDivider);
    // Holds one widget at a time, put there by showContent(). Its stretch of 1 gives the content
    // all the height that the fixed parts leave over.
    m_contentSlot = new QVBoxLayout();
    m_contentSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_contentSlot, 1);
    column->addWidget(new Divider(this));
    buildFooter(column);

    // The Needs-you page stays while it is on screen: its decisions list
    // reloads each time it comes on screen and may hold a typed note.
    m_needsYouPage = new QWidget(this);
    // The page belongs to the view but sits in no layout until showContent() adds it. Hidden, it
    // does not show at the view's top left corner in the meantime.
    m_needsYouPage->hide();
    auto* page = new QVBoxLayout(m_needsYouPage);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    m_needsYouDecisions = new NeedsYouDecisions(m_decisions, m_clock, m_needsYouPage);
    page->addWidget(m_needsYouDecisions, 1);
    // Clearing the selection is enough to go back: selectedTaskIDChanged leads to a sync, which
    // brings back the picker and the section row.
    m_needsYouDecisions->setOnBack([this] { m_decisions->select(std::nullopt); });
    m_needsYouDecisions->setOnChanged([this] {
        if (m_callbacks.onRefresh)
            m_callbacks.onRefresh();
    });

    connect(m_model, &ActivityViewModel::changed, this, &ActivityView::scheduleSync);
    // The braced list needs pointers of one type, so a signal with other parameters has to be
    // connected on its own.
    for (auto signal : {&InlineDecisionsModel::cardsChanged, &InlineDecisionsModel::selectedTaskIDChanged,
                        &InlineDecisionsModel::navigationBlockedChanged, &InlineDecisionsModel::errorChanged})
        connect(m_decisions, signal, this, &ActivityView::scheduleSync);
    // Called directly, because the view is not visible yet and scheduleSync() would only mark it
    // stale. The texts and counts are thus there before the first show.
    sync();
}

ActivityView::~ActivityView() = default;

QDialog* ActivityView::outputSheet() const { return m_sheet; }

// Lightness runs from 0 to 255 and is split in the middle: a window colour of 40 counts as dark,
// one of 240 as light. The accent colour is chosen by this.
bool ActivityView::isDark() const { return palette().color(QPalette::Window).lightness() < 128; }

// The event is only observed; the result of the base class is returned, so the sheet still handles
// its own state change.
bool ActivityView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_sheet && event->type() == QEvent::WindowStateChange)
        keepFixed(m_sheet);
    return QWidget::eventFilter(watched, event);
}

// A new palette has a new cache key, so the queued sync finds different look keys and colours the
// parts again.
void ActivityView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        scheduleSync();
}

// Merges a burst of changes into one pass: if three signals arrive in one turn of the event loop,
// the first sets the flag and the timer, and the other two return early. Setters called in a row
// therefore show only their end result.
void ActivityView::scheduleSync()
{
    // A hidden view does nothing until it is shown again, and holds no jobs
    // of a report that is held packed.
    if (!isVisible()) {
        // The stale mark makes the next showEvent() sync. The job rows are dropped only when the
        // model holds no decoded report itself, as they would otherwise keep its jobs in memory.
        m_stale = true;
        if (!m_model->holdsDecodedResponse())
            releaseJobList();
        return;
    }
    if (m_syncQueued)
        return;
    m_syncQueued = true;
    // The flag is tested again because flushSync() or showEvent() may have synced in the meantime;
    // the timer then has nothing left to do.
    QTimer::singleShot(0, this, [this] {
        if (m_syncQueued)
            sync();
    });
}

// Brings the view up to date at once instead of on the next turn of the event loop. A timer
// already queued finds its flag cleared and does nothing. A stale view that is hidden stays stale.
void ActivityView::flushSync()
{
    if (m_syncQueued || (m_stale && isVisible()))
        sync();
}

// Syncs before the base class handles the event, so the panel does not appear with old content. Qt
// already counts the widget as visible here, which lets syncSheet() present a waiting sheet.
void ActivityView::showEvent(QShowEvent* event)
{
    if (m_stale)
        sync();
    QWidget::showEvent(event);
}

// Both flags are cleared first, so a change signalled during the pass queues another pass instead
// of being lost.
void ActivityView::sync()
{
    m_syncQueued = false;
    m_stale = false;
    ++m_syncCount;
    syncHeader();
    syncPicker();
    syncSections();
    syncContent();
    syncSheet();
}

// The preview's section is handed over only in a preview render; in normal use the rule sees no
// override. effectiveSelection() works the same way for the selected job.
ActivitySection ActivityView::effectiveSection() const
{
    return rules::effectiveSection(m_model->section(),
                                   AppRenderMode::isPreviewRender() ? m_preview.section : std::nullopt);
}

std::optional<QString> ActivityView::effectiveSelection() const
{
    return rules::effectiveSelection(m_model->selectedItemID(),
                                     AppRenderMode::isPreviewRender() ? m_preview.selectedItemID : std::nullopt);
}

// --- header ---

void ActivityView::buildHeader(QVBoxLayout* column)
{
    auto* row = new QHBoxLayout();
    row->setContentsMargins(16, 14, 16, 12);
    row->setSpacing(10);
    row->addWidget(new MarkView(m_mark, 25, this), 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(1);
    titles->addWidget(makeLabel(QStringLiteral("vantle"), 17, QFont::Bold, this));
    auto* subtitle = makeLabel(QStringLiteral("Your work, in one place"), 11, QFont::Normal, this);
    // The object name is how syncHeader() finds the labels to colour, so no pointer to them is
    // kept. A label with this name must be a direct child of the view or lie within the picker row
    // to be found.
    subtitle->setObjectName(QStringLiteral("secondary"));
    titles->addWidget(subtitle);
    row->addLayout(titles);
    row->addStretch(1);
    m_pin = new QToolButton(this);
    m_pin->setAutoRaise(true);
    m_pin->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_pin->setFont(PickerStyle::font(11, QFont::Medium));
    m_pin->setCursor(Qt::PointingHandCursor);
    // The branches must stay in step with those in syncHeader(), which choose the button's text: a
    // window that has onKeepVisible toggles the pin, and otherwise the button opens the window, if
    // there is a callback for it.
    connect(m_pin, &QToolButton::clicked, this, [this] {
        if (m_isWindow && m_callbacks.onKeepVisible)
            m_callbacks.onKeepVisible();
        else if (m_callbacks.onOpenWindow)
            m_callbacks.onOpenWindow();
    });
    row->addWidget(m_pin, 0, Qt::AlignVCenter);
    column->addLayout(row);
}

void ActivityView::syncHeader()
{
    // The palette and the pinned state are what this function tracks, so a sync that moved neither
    // leaves the labels and the icon alone.
    const QString key = paletteKey() + QLatin1Char('|') + QString::number(m_model->keepVisible());
    if (key == m_headerKey)
        return;
    m_headerKey = key;
    // Only direct children are searched, which covers the header's subtitle and the footer's note.
    // The picker's title lies inside its box and is coloured by the second loop.
    for (QLabel* label : findChildren<QLabel*>(QStringLiteral("secondary"), Qt::FindDirectChildrenOnly))
        setForeground(label, PickerStyle::secondary(palette()));
    for (QLabel* label : m_pickerRow->findChildren<QLabel*>(QStringLiteral("secondary")))
        setForeground(label, PickerStyle::secondary(palette()));
    const QColor text = PickerStyle::primary(palette());
    // Three cases: a window that can be pinned offers "Keep visible" or "Unpin"; otherwise, if a
    // window can be opened, the button offers that; with neither callback it is hidden.
    if (m_isWindow && m_callbacks.onKeepVisible) {
        const bool pinned = m_model->keepVisible();
        m_pin->setText(pinned ? QStringLiteral("Unpin") : QStringLiteral("Keep visible"));
        m_pin->setIcon(ActivitySymbols::icon(pinned ? Symbol::PinFill : Symbol::Pin, text, 12));
        m_pin->setToolTip(QStringLiteral("Keep this panel above other windows"));
        m_pin->show();
    } else if (m_callbacks.onOpenWindow) {
        m_pin->setText(QStringLiteral("Keep visible"));
        m_pin->setIcon(ActivitySymbols::icon(Symbol::Pin, text, 12));
        m_pin->setToolTip(QStringLiteral("Keep this panel open while you work"));
        m_pin->show();
    } else {
        m_pin->hide();
    }
}

// isHidden() is true only after an explicit hide, so the text can be read before the panel itself
// is shown. A button hidden by syncHeader() gives an empty string.
QString ActivityView::pinText() const { return m_pin->isVisible() || !m_pin->isHidden() ? m_pin->text() : QString(); }

// --- project picker ---

void ActivityView::buildPicker(QVBoxLayout* column)
{
    auto* box = new RoundedBox(palette().color(QPalette::Base), 9, this);
    m_pickerRow = box;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(10, 10, 10, 10);
    auto* title = makeLabel(QStringLiteral("Project"), 12, QFont::Medium, box);
    title->setObjectName(QStringLiteral("secondary"));
    row->addWidget(title);
    // A preview render makes only one of the two choosers. m_chooser then stays null, and
    // syncPicker() and projectChooserText() tell the cases apart by that.
    if (AppRenderMode::isPreviewRender()) {
        // A still picture of the chooser: always "All projects".
        m_staticChooser = makeLabel(QStringLiteral("All projects"), 12, QFont::DemiBold, box);
        row->addWidget(m_staticChooser, 1);
        row->addWidget(new SymbolView(Symbol::ChevronDown, 10, PickerStyle::primary(palette()), box));
    } else {
        m_chooser = new QPushButton(box);
        m_chooser->setFlat(true);
        m_chooser->setFont(PickerStyle::font(12, QFont::DemiBold));
        m_chooser->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        m_chooser->setAccessibleName(QStringLiteral("Choose project"));
        m_chooser->setCursor(Qt::PointingHandCursor);
        m_chooser->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; padding: 0px; }"));
        auto* menu = new QMenu(m_chooser);
        // The menu is filled each time it opens, so it needs no sync of its own when the projects
        // change. Without clear() the entries of earlier openings would pile up.
        connect(menu, &QMenu::aboutToShow, this, [this, menu] {
            menu->clear();
            menu->addAction(QStringLiteral("All projects"), this, [this] { chooseProject(std::nullopt); });
            for (const ActivityProject& project : m_model->availableProjects()) {
                // The id is copied, because the action may be triggered long after the loop's
                // reference to the project has ended.
                const QString id = project.id;
                menu->addAction(buttonText(ProjectLabels::name(project.name, project.id)), this,
                                [this, id] { chooseProject(id); });
            }
        });
        m_chooser->setMenu(menu);
        row->addWidget(m_chooser, 1);
    }
    auto* outer = new QHBoxLayout();
    outer->setContentsMargins(16, 0, 16, 0);
    outer->addWidget(box);
    column->addLayout(outer);
}

// Switches the project and leaves any open job or request, which may not belong to it. No key
// means all projects.
void ActivityView::chooseProject(const std::optional<QString>& key)
{
    // The row is disabled while navigation is blocked, but only from the next sync on. This test
    // also covers a click or an open menu before that.
    if (m_decisions->navigationBlocked())
        return;
    m_model->setShowOnlyBlocked(false);
    m_model->setProjectFilter(key);
    m_model->setSelectedItemID(std::nullopt);
    m_decisions->select(std::nullopt);
}

void ActivityView::syncPicker()
{
    // The box keeps the colour it was given, so it is set again when the palette has moved.
    if (const QString look = paletteKey(); look != m_pickerLook) {
        m_pickerLook = look;
        static_cast<RoundedBox*>(m_pickerRow)->setColors(palette().color(QPalette::Base));
    }
    steady::setEnabledInPlace(m_pickerRow, !m_decisions->navigationBlocked(), this);
    if (!m_chooser)
        return;
    QString name = QStringLiteral("All projects");
    if (const auto& filter = m_model->projectFilter()) {
        if (const auto server = m_model->projectName(*filter))
            name = ProjectLabels::name(*server, *filter);
    }
    // In a button's text a single "&" marks a shortcut key, hence buttonText().
    // projectChooserText() turns the pair back into one.
    m_chooser->setText(buttonText(name));
}

QString ActivityView::projectChooserText() const
{
    if (m_staticChooser)
        return m_staticChooser->text();
    // Gives the name as the user sees it: a button text of "R&&D" is returned as "R&D". text()
    // returns a copy, so the button keeps its own.
    return m_chooser->text().replace(QStringLiteral("&&"), QStringLiteral("&"));
}

// --- sections ---

void ActivityView::buildSections(QVBoxLayout* column)
{
    auto* box = new RoundedBox(palette().color(QPalette::Base), 9, this);
    m_sectionRow = box;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(4);
    // This list fixes the order from left to right, and sectionTexts() returns the texts in the
    // same order.
    for (ActivitySection section : {ActivitySection::needsYou, ActivitySection::working, ActivitySection::finished}) {
        auto* button = new SectionButton(section, box);
        connect(button, &QAbstractButton::clicked, this, [this, section] { chooseSection(section); });
        row->addWidget(button);
        m_sectionButtons.append(button);
    }
    auto* outer = new QHBoxLayout();
    outer->setContentsMargins(16, 12, 16, 0);
    outer->addWidget(box);
    column->addLayout(outer);
}

// Also runs for the section already shown, so a second click on it closes an open job or request
// and ends the "only blocked" view.
void ActivityView::chooseSection(ActivitySection section)
{
    if (m_decisions->navigationBlocked())
        return;
    m_model->setShowOnlyBlocked(false);
    m_model->setSection(section);
    m_model->setSelectedItemID(std::nullopt);
    m_decisions->select(std::nullopt);
}

void ActivityView::syncSections()
{
    if (const QString look = paletteKey(); look != m_sectionLook) {
        m_sectionLook = look;
        static_cast<RoundedBox*>(m_sectionRow)->setColors(palette().color(QPalette::Base));
    }
    steady::setEnabledInPlace(m_sectionRow, !m_decisions->navigationBlocked(), this);
    // Points into the report held by the model, so it is meant for this pass only. It is null
    // while there is no report.
    const ActivityResponse* response = m_model->response() ? &*m_model->response() : nullptr;
    // Counted on each pass, since the current cards depend on the time as well as on the project
    // and can change without a new report.
    const int cards = int(m_decisions->currentCards(m_model->projectFilter(), m_clock->now()).size());
    // The counts are taken again only when the report or the project moved.
    const QString key = QString::number(m_model->reportRevision()) + QLatin1Char('|') + QString::number(bool(response))
                        + QLatin1Char('|') + m_model->projectFilter().value_or(QStringLiteral("\x1f"))
                        + QLatin1Char('|') + QString::number(cards);
    if (key != m_countsKey) {
        m_countsKey = key;
        m_counts = rules::sectionCounts(response, m_model->projectFilter(), cards);
    }
    const rules::SectionCounts counts = m_counts;
    const QColor accent = rules::accentColor(isDark());
    const ActivitySection shown = effectiveSection();
    for (SectionButton* button : m_sectionButtons) {
        const int n = button->section() == ActivitySection::needsYou ? counts.needsYou
                      : button->section() == ActivitySection::working ? counts.working
                                                                      : counts.finished;
        // Set on each pass, unlike the counts: the chosen section and the accent colour can change
        // while the counts stay the same.
        button->setState(n, button->section() == shown, accent);
    }
}

QStringList ActivityView::sectionTexts() const
{
    QStringList texts;
    for (SectionButton* button : m_sectionButtons)
        texts << button->text();
    return texts;
}

// --- content area ---

QString ActivityView::paletteKey() const
{
    // Qt gives a palette a new cache key when its content is changed. Placed in the keys of the
    // parts, it makes them take up new colours, though their data is the same.
    return QString::number(palette().cacheKey());
}

// Replaces the widget in the content area and decides what becomes of the old one. The Needs-you
// page and the job list are only hidden and used again; anything else is deleted, so a caller must
// pass a newly built widget or one of those two.
void ActivityView::showContent(QWidget* widget)
{
    if (m_content == widget)
        return;
    if (m_content) {
        // The focus in what goes waits on the panel, rather than moving on
        // to the next control (and scrolling it into view).
        steady::keepFocusFrom(m_content, this);
        m_contentSlot->removeWidget(m_content);
        m_content->hide();
        if (m_content != m_needsYouPage && m_content != m_jobList) {
            // syncContent() reads the scroll position through this pointer, so it must not outlive
            // the area it points to.
            if (m_content == m_scroll)
                m_scroll = nullptr;
            // Deleted from the event loop and not at once, so a handler of that widget that is
            // still running can finish.
            m_content->deleteLater();
        }
    }
    m_content = widget;
    m_contentSlot->addWidget(m_content);
    m_content->show();
}

void ActivityView::syncContent()
{
    const ActivityResponse* response = m_model->response() ? &*m_model->response() : nullptr;
    const bool preview = AppRenderMode::isPreviewRender();
    // The choice of screen is left to rules::contentCase(), which gets plain values only. This
    // function then builds what was chosen.
    rules::ContentInputs inputs;
    inputs.effectiveSection = effectiveSection();
    inputs.previewRender = preview;
    inputs.previewSelects = m_preview.selectedItemID.has_value();
    inputs.modelSelects = m_model->selectedItemID().has_value();
    inputs.connectionError = m_model->connectionError().has_value();
    inputs.response = response;
    inputs.now = m_clock->now();
    const rules::ContentCase shown = rules::contentCase(inputs);

    // An open request takes the height of the picker and the section row:
    // its card needs it to show what approving does without a cramped
    // scroll, and both rows only lead away from it, as "Back" does.
    const bool requestOpen = shown == rules::ContentCase::NeedsYou && m_decisions->selectedTaskID().has_value();
    // The focus is taken out before the rows are hidden, as Qt would otherwise pass it on to
    // another control when the focused one disappears.
    if (requestOpen) {
        steady::keepFocusFrom(m_pickerRow, this);
        steady::keepFocusFrom(m_sectionRow, this);
    }
    m_pickerRow->setVisible(!requestOpen);
    m_sectionRow->setVisible(!requestOpen);
    m_sectionGap->setVisible(!requestOpen);
    m_sectionDivider->setVisible(!requestOpen);

    const std::optional<QString> selection = effectiveSelection();
    // Remembers the opened technical details for one job only. They stay open while that job is
    // rebuilt, and are closed again after the user has gone back or on to another job.
    if (!selection || *selection != m_detailsOpenFor)
        m_detailsOpenFor.clear();

    // Each screen is built again only when what it shows changed.
    const QString look = paletteKey();
    switch (shown) {
    case rules::ContentCase::NeedsYou:
        showContent(m_needsYouPage);
        syncNeedsYou();
        // Matches no key of the other screens, so whichever comes next is put in place of this
        // page. The page has its own keys in syncNeedsYou().
        m_contentKey = QStringLiteral("needs");
        return;
    case rules::ContentCase::ConnectionError: {
        // The error text is part of the key, so a different error replaces the message, while the
        // same error found again leaves it standing.
        const QString key = QStringLiteral("error|") + look + QLatin1Char('|') + *m_model->connectionError();
        if (key != m_contentKey)
            showContent(buildMessage(QStringLiteral("Could not check your work"), *m_model->connectionError()));
        m_contentKey = key;
        return;
    }
    case rules::ContentCase::Stale: {
        const QString key = QStringLiteral("stale|") + look;
        if (key != m_contentKey)
            showContent(buildMessage(QStringLiteral("Updates have stopped"),
                                     QStringLiteral("Refresh before relying on these statuses.")));
        m_contentKey = key;
        return;
    }
    case rules::ContentCase::Checking: {
        const QString key = QStringLiteral("checking|") + look;
        if (key != m_contentKey) {
            auto* box = new QWidget(this);
            auto* layout = new QVBoxLayout(box);
            layout->addStretch(1);
            auto* bar = new QProgressBar(box);
            // An equal minimum and maximum turn the bar into a busy indicator without a
            // percentage.
            bar->setRange(0, 0);
            bar->setTextVisible(false);
            bar->setFixedWidth(120);
            layout->addWidget(bar, 0, Qt::AlignHCenter);
            auto* label = makeLabel(QStringLiteral("Checking your work\u2026"), 12, QFont::Normal, box);
            layout->addWidget(label, 0, Qt::AlignHCenter);
            layout->addStretch(1);
            showContent(box);
        }
        m_contentKey = key;
        return;
    }
    case rules::ContentCase::Jobs:
        break;
    }

    if (!selection) {
        // Relies on contentCase() choosing Jobs only when there is a report; the pointer is not
        // tested here or for the detail below.
        syncJobList(*response);
        return;
    }

    // The detail of one job: built again when the job or its decision moved.
    const std::optional<ActivityItem> item = response->item(*selection);
    // The "See decision" button needs more than an approval id: the job must require the user, and
    // its card must be among the current ones for the chosen project. Otherwise the button would
    // lead to nothing.
    bool seeDecision = false;
    if (item && item->approval_task_id && item->requiresUserAction()) {
        for (const ApprovalCard& card : m_decisions->currentCards(m_model->projectFilter(), m_clock->now()))
            seeDecision = seeDecision || card.id == *item->approval_task_id;
    }
    // The job's data is not part of this key but is compared separately. An equal key with a
    // different item therefore means the same job with news, and that is when the scroll position
    // is kept.
    const QString key = QStringLiteral("detail|") + look + QLatin1Char('|') + *selection + QLatin1Char('|')
                        + QString::number(seeDecision) + QLatin1Char('|') + (preview ? QStringLiteral("still") : QString());
    if (key == m_contentKey && item == m_detailItem)
        return;
    const bool sameJob = m_contentKey == key;
    // Read before showContent() runs, because that call drops the old scroll area and clears the
    // pointer.
    const int scrollValue = sameJob && m_scroll ? m_scroll->verticalScrollBar()->value() : 0;
    m_contentKey = key;
    m_detailItem = item;
    QWidget* detail = buildJobContent(*response, *selection, item, seeDecision);
    // The still picture shows the detail directly, without a scroll area around it.
    if (preview) {
        showContent(detail);
        return;
    }
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    detail->setAutoFillBackground(false);
    // The scroll area takes ownership of the detail, so both are deleted together when the content
    // changes.
    scroll->setWidget(detail);
    steady::nameScrollArea(scroll, QStringLiteral("Job details"));
    showContent(scroll);
    m_scroll = scroll;
    // A scroll bar limits a value to its range, so the detail gets its full size before the old
    // position is set.
    if (scrollValue > 0) {
        detail->adjustSize();
        scroll->verticalScrollBar()->setValue(scrollValue);
    }
}

// Shows the list of jobs, creating it on first use and keeping it from then on. Rows are replaced
// only when the key moves, and the user's place is held if the screen is still the same one.
void ActivityView::syncJobList(const ActivityResponse& response)
{
    if (!m_jobList) {
        m_jobList = new JobListView(m_clock, {16, 12}, this);
        steady::nameScrollArea(m_jobList, QStringLiteral("Jobs"));
        m_jobList->hide();
        m_jobList->setStill(AppRenderMode::isPreviewRender());
        m_jobList->setOnSelect([this](const QString& id) { m_model->setSelectedItemID(id); });
        m_jobList->setOnShowAll([this] { m_model->setShowOnlyBlocked(false); });
    }
    showContent(m_jobList);
    // The screen part names what is listed; the key adds the report's revision. With no filter,
    // section value 1, the flag off and revision 7 the key is "list||1|0|7". Revision 8 changes
    // the key but not the screen, so the place is kept; another section starts at the top.
    const QString screen = QStringLiteral("list|") + m_model->projectFilter().value_or(QString()) + QLatin1Char('|')
                           + QString::number(int(effectiveSection())) + QLatin1Char('|')
                           + QString::number(m_model->showOnlyBlocked());
    const QString key = screen + QLatin1Char('|') + QString::number(m_model->reportRevision());
    if (key == m_contentKey) {
        // Nothing the list shows changed but the time: the ages in sight follow it.
        m_jobList->refreshAges();
        return;
    }
    // Compared before the old key is overwritten in the next step.
    const bool sameScreen = m_contentKey.startsWith(screen + QLatin1Char('|'));
    m_contentKey = key;

    // Filled by listContent() with places in response.items, which setJobRows() receives along
    // with those items.
    QList<qsizetype> positions;
    rules::ListContent list = rules::listContent(response, m_model->projectFilter(), effectiveSection(),
                                                 m_model->showOnlyBlocked(), &positions);
    // The rows appear as "Show all work", introduction, empty text and copied jobs, then the jobs
    // named by position, then the truncation note. The first and the last ones appear only when
    // the rules supply them.
    QList<JobListModel::Row> head;
    if (list.showAllWork)
        head.append({JobListModel::Kind::ShowAllWork, QStringLiteral("Show all work"), {}});
    head.append({JobListModel::Kind::Text, list.introduction, {}});
    if (list.emptyText)
        head.append({JobListModel::Kind::EmptyText, *list.emptyText, {}});
    // "Show all work" lists copies of its few jobs; a section names its jobs
    // by their places in the report, so that an unchanged job is not copied.
    for (ActivityItem& item : list.jobs)
        head.append({JobListModel::Kind::Job, {}, std::move(item)});
    QList<JobListModel::Row> tail;
    if (list.truncationNote)
        tail.append({JobListModel::Kind::Note, *list.truncationNote, {}});

    // The user's place: the first job in sight stays where it was.
    const auto released = std::exchange(m_releasedPlace, std::nullopt);
    // A pair of the job's id and the height of its top edge in the viewport. A place saved by
    // releaseJobList() comes first, since the emptied list has none to offer. It was taken out
    // just above, so it serves once and is dropped if the screen changed.
    std::optional<std::pair<QString, int>> anchor;
    if (sameScreen)
        anchor = released ? released : firstJobInSight();
    // Read before the rows are replaced; it is the fallback when the anchor job is gone or the top
    // row was no job.
    const int scrollValue = m_jobList->verticalScrollBar()->value();
    m_jobList->jobs()->setJobRows(std::move(head), response.items, positions, std::move(tail));
    if (!sameScreen) {
        m_jobList->scrollToTop();
        return;
    }
    if (anchor && !anchor->first.isEmpty()) {
        const auto& held = m_jobList->jobs()->rows();
        for (int i = 0; i < held.size(); ++i) {
            if (held.at(i).kind == JobListModel::Kind::Job && held.at(i).item.id == anchor->first) {
                // The new rows must be laid out first, or visualRect() would not give their real
                // position.
                m_jobList->layoutNow();
                const QRect rect = m_jobList->visualRect(m_jobList->jobs()->index(i));
                // Scrolls by the distance the job has moved. If its top was at -10 and is now at
                // 54 with the bar at 100, the new value is 100 + 54 + 10 = 164, which brings the
                // top back to -10.
                m_jobList->verticalScrollBar()->setValue(m_jobList->verticalScrollBar()->value() + rect.top()
                                                         - anchor->second);
                return;
            }
        }
    }
    m_jobList->verticalScrollBar()->setValue(scrollValue);
}

// Looks just inside the top left corner. The top is negative when the row is partly scrolled out.
// A row that is not a job may be found too, so the caller tests for an empty id.
std::optional<std::pair<QString, int>> ActivityView::firstJobInSight() const
{
    const QModelIndex top = m_jobList->indexAt(QPoint(1, 1));
    if (!top.isValid())
        return std::nullopt;
    return std::pair(top.data(JobListModel::JobIdRole).toString(), m_jobList->visualRect(top).top());
}

// Empties the list while the view is hidden, in a way that lets the next sync fill it again at the
// same place.
void ActivityView::releaseJobList()
{
    // Also protects the saved place: further changes while hidden find the list empty and do not
    // overwrite it.
    if (!m_jobList || m_jobList->jobs()->rowCount() == 0)
        return;
    // Only while the list is the content: its key still names the list, and
    // when it is built again the place comes back.
    if (m_contentKey.startsWith(QLatin1String("list|"))) {
        m_releasedPlace = firstJobInSight();
        // Only the revision at the end is replaced: "list||1|0|7" becomes "list||1|0|released".
        // The next sync sees a different key, so it fills the list, but the same screen, so it
        // returns to the saved place.
        m_contentKey = m_contentKey.left(m_contentKey.lastIndexOf(QLatin1Char('|')) + 1) + QStringLiteral("released");
    }
    m_jobList->jobs()->setRows({});
}

// Used for the connection error and for stopped updates. The box goes to showContent(), which
// deletes it when another screen follows. "Try again" only asks for a refresh; the message goes
// once a sync chooses another screen.
QWidget* ActivityView::buildMessage(const QString& title, const QString& detail)
{
    auto* box = new QWidget(this);
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(10);
    stack->addWidget(makeLabel(title, 17, QFont::Bold, box, true));
    auto* text = makeLabel(detail, 12, QFont::Normal, box, true);
    setForeground(text, PickerStyle::secondary(palette()));
    stack->addWidget(text);
    auto* retry = borderedButton(QStringLiteral("Try again"), 12, box);
    connect(retry, &QPushButton::clicked, this, [this] {
        if (m_callbacks.onRefresh)
            m_callbacks.onRefresh();
    });
    stack->addWidget(retry, 0, Qt::AlignLeft);
    stack->addStretch(1);
    return box;
}

// --- Needs you ---

void ActivityView::buildNeedsYouExtras()
{
    m_needsYouExtras = new QWidget(m_needsYouPage);
    // Added without a stretch below the decisions, which have one, so this part takes only the
    // height it needs.
    m_needsYouPage->layout()->addWidget(m_needsYouExtras);
    auto* stack = new QVBoxLayout(m_needsYouExtras);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    m_blockersRow = new QWidget(m_needsYouExtras);
    auto* row = new QHBoxLayout(m_blockersRow);
    row->setContentsMargins(12, 12, 12, 12);
    m_blockersText = makeLabel(QString(), 11, QFont::Normal, m_blockersRow);
    row->addWidget(m_blockersText);
    row->addStretch(1);
    auto* see = borderedButton(QStringLiteral("See blockers"), 11, m_blockersRow);
    see->setFont(PickerStyle::font(11, QFont::DemiBold));
    // Does not go through chooseSection(), which would clear the "only blocked" flag that is set
    // here.
    connect(see, &QPushButton::clicked, this, [this] {
        m_model->setShowOnlyBlocked(true);
        m_model->setSection(ActivitySection::working);
    });
    row->addWidget(see);
    stack->addWidget(m_blockersRow);

    // Never taller than 180 pt; more jobs scroll inside it.
    m_helpList = new JobListView(m_clock, {16, 10}, m_needsYouExtras);
    steady::nameScrollArea(m_helpList, QStringLiteral("Help needed"));
    m_helpList->setOnSelect([this](const QString& id) { m_model->setSelectedItemID(id); });
    stack->addWidget(m_helpList);
}

// Works with two keys: the first decides whether the decisions are configured again, and the
// second adds the palette for the blockers row and the help list. A change of colours alone leaves
// the decisions untouched.
void ActivityView::syncNeedsYou()
{
    // The catalog revision is included because the project names are passed on too, and they can
    // change while the filter and the report do not.
    const QString configKey = m_model->projectFilter().value_or(QStringLiteral("\x1f")) + QLatin1Char('|')
                              + m_decisions->selectedTaskID().value_or(QStringLiteral("\x1f")) + QLatin1Char('|')
                              + QString::number(m_model->catalogRevision()) + QLatin1Char('|')
                              + QString::number(m_model->reportRevision());
    if (configKey != m_needsYouConfigKey) {
        QMap<QString, QString> names;
        for (const auto& [id, name] : m_model->projectNames())
            names.insert(id, name);
        m_needsYouDecisions->configure(m_model->projectFilter(), m_decisions->selectedTaskID(), names);
        m_needsYouConfigKey = configKey;
    }
    if (!m_needsYouExtras)
        buildNeedsYouExtras();

    // The blockers row and the help list, built again only when they change.
    const QString key = configKey + QLatin1Char('|') + paletteKey();
    if (key == m_needsYouExtrasKey) {
        // Nothing moved but the time, so only the displayed ages are renewed.
        m_helpList->refreshAges();
        return;
    }
    m_needsYouExtrasKey = key;
    const ActivityResponse* response = m_model->response() ? &*m_model->response() : nullptr;
    // An open request gets the whole page, and without a report there is nothing to list. The rows
    // are emptied as well as hidden, so no copies of jobs are kept.
    if (m_decisions->selectedTaskID() || !response) {
        m_blockersRow->hide();
        m_helpList->hide();
        m_helpList->jobs()->setRows({});
        return;
    }
    // Narrowed to the chosen project first, so the blockers text and the help list speak of the
    // same jobs.
    const QList<ActivityItem> items = rules::projectItems(response, m_model->projectFilter());
    const QList<ActivityItem> blocked = rules::blockedItems(items);
    m_blockersText->setText(rules::blockersText(blocked.size()));
    setForeground(m_blockersText, PickerStyle::secondary(palette()));
    m_blockersRow->setVisible(!blocked.isEmpty());

    const QList<ActivityItem> access = rules::accessItems(items);
    if (access.isEmpty()) {
        m_helpList->hide();
        m_helpList->jobs()->setRows({});
        return;
    }
    QList<JobListModel::Row> rows;
    // One more than the jobs, for the heading row.
    rows.reserve(access.size() + 1);
    rows.append({JobListModel::Kind::Heading, QStringLiteral("Help needed"), {}});
    for (const ActivityItem& item : access)
        rows.append({JobListModel::Kind::Job, {}, item});
    m_helpList->jobs()->setRows(std::move(rows));
    // Measured after the rows are set, since the height depends on them.
    m_helpList->setFixedHeight(m_helpList->contentHeight(180, viewSize.width()));
    m_helpList->show();
}

// --- jobs ---

QWidget* ActivityView::buildJobContent(const ActivityResponse&, const QString& selected,
                                      const std::optional<ActivityItem>& item, bool seeDecision)
{
    // The job is known by its item alone here; the id matters only to the caller, for its key.
    Q_UNUSED(selected);
    auto* box = new QWidget(this);
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(12);
    auto* back = plainButton(QStringLiteral("Back"), 12, QFont::Medium, box);
    back->setIcon(ActivitySymbols::icon(Symbol::ChevronLeft, rules::accentColor(isDark()), 12));
    setForeground(back, rules::accentColor(isDark()));
    // Only clears the selection; the sync that follows finds none and shows the list again.
    connect(back, &QPushButton::clicked, this, [this] { m_model->setSelectedItemID(std::nullopt); });
    stack->addWidget(back, 0, Qt::AlignLeft);
    if (item)
        buildDetail(*item, stack, seeDecision);
    else
        stack->addWidget(makeLabel(
            QStringLiteral("This job is no longer in the recent list. Go back to see current work."), 13,
            QFont::Normal, box, true));
    stack->addStretch(1);
    return box;
}

// Appends the job's details to a layout that the caller has already set on a widget, as that
// widget becomes the parent of what is made here. Colours are fixed while building, which is why
// the caller's key includes the palette.
void ActivityView::buildDetail(const ActivityItem& item, QVBoxLayout* stack, bool seeDecision)
{
    QWidget* box = stack->parentWidget();
    const QColor accent = rules::accentColor(isDark());
    const QColor secondary = PickerStyle::secondary(palette());
    stack->addWidget(makeLabel(item.title, 18, QFont::Bold, box, true));
    auto* meta = makeLabel(rules::projectLabel(item) + QStringLiteral(" \u00b7 ") + item.assistantName()
                               + QStringLiteral(" \u00b7 ") + item.displayStatus(),
                           12, QFont::Normal, box, true);
    setForeground(meta, secondary);
    stack->addWidget(meta);

    auto* next = new RoundedBox(withAlpha(accent, 0.1), 9, box);
    auto* nextColumn = new QVBoxLayout(next);
    nextColumn->setContentsMargins(12, 12, 12, 12);
    nextColumn->setSpacing(5);
    nextColumn->addWidget(makeLabel(item.requiresUserAction() ? QStringLiteral("What you can do")
                                                              : QStringLiteral("What happens next"),
                                    12, QFont::DemiBold, next));
    nextColumn->addWidget(makeLabel(item.nextStep(), 13, QFont::Normal, next, true));
    stack->addWidget(next);

    if (seeDecision) {
        // seeDecision is true only if syncContent() matched a card with this id, so the optional
        // has a value. It is copied because the click comes after this function has returned.
        const QString taskId = *item.approval_task_id;
        auto* see = borderedButton(QStringLiteral("See decision"), 12, box);
        see->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 6px; "
                                          "padding: 5px 12px; }")
                               .arg(accent.name()));
        // Leaves the job, changes the section and opens the request. As syncs are queued, the
        // steps between are not shown one by one.
        connect(see, &QPushButton::clicked, this, [this, taskId] {
            m_model->setSelectedItemID(std::nullopt);
            m_model->setSection(ActivitySection::needsYou);
            m_decisions->select(taskId);
        });
        stack->addWidget(see, 0, Qt::AlignLeft);
    }

    if (rules::showsLatestUpdate(item)) {
        auto* update = makeLabel(item.latest_update, 12, QFont::Normal, box, true);
        update->setTextInteractionFlags(Qt::TextSelectableByMouse);
        stack->addWidget(update);
    }

    if (item.governance && item.governance->verdict) {
        stack->addWidget(makeLabel(item.governance->verdictLabel().value_or(QStringLiteral("Lead's assessment")), 12,
                                   QFont::DemiBold, box));
        stack->addWidget(makeLabel(item.governance->verdict->summary, 12, QFont::Normal, box, true));
    }

    // "Files and technical details", closed until opened.
    auto* disclosure = new DisclosureButton(box);
    disclosure->setAutoRaise(true);
    disclosure->setCheckable(true);
    disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    disclosure->setFont(PickerStyle::font(11, QFont::Normal));
    disclosure->setText(QStringLiteral("Files and technical details"));
    // Restores the open state after a rebuild, so a new report does not close the details while
    // they are being read.
    const bool open = m_detailsOpenFor == item.id;
    disclosure->setChecked(open);
    disclosure->setIcon(
        ActivitySymbols::icon(open ? Symbol::ChevronDown : Symbol::ChevronRight, PickerStyle::primary(palette()), 10));
    stack->addSpacing(4);
    stack->addWidget(disclosure, 0, Qt::AlignLeft);
    QWidget* details = buildTechnicalDetails(item);
    // Gives the parentless box an owner. Qt hides a widget when its parent changes, so the
    // visibility is set after this.
    details->setParent(box);
    details->setVisible(open);
    stack->addWidget(details);
    const QString id = item.id;
    // Connected after setChecked(), so restoring the state does not run it. It updates the widgets
    // in place, as the open state is in no key and would not cause a rebuild.
    connect(disclosure, &QToolButton::toggled, this, [this, disclosure, details, id](bool on) {
        m_detailsOpenFor = on ? id : QString();
        details->setVisible(on);
        disclosure->setIcon(ActivitySymbols::icon(on ? Symbol::ChevronDown : Symbol::ChevronRight,
                                                  PickerStyle::primary(palette()), 10));
    });
}

// Returns a box without a parent, which the caller must adopt. Rows for missing data are left out,
// except for the worker, who is then given as "Not assigned".
QWidget* ActivityView::buildTechnicalDetails(const ActivityItem& item)
{
    auto* box = new QWidget();
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(8);
    auto line = [&](const QString& text) {
        auto* label = makeLabel(text, 11, QFont::Normal, box, true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(label);
    };
    line(QStringLiteral("Worker: ") + item.agent.value_or(QStringLiteral("Not assigned")));
    if (const auto& governance = item.governance) {
        line(QStringLiteral("Lead: ") + governance->lead);
        if (const QStringList fixes = governance->selectedFixes(); !fixes.isEmpty())
            line(QStringLiteral("Selected fixes: ") + fixes.join(QStringLiteral("; ")));
        if (const QStringList findings = governance->notSelectedFindings(); !findings.isEmpty())
            line(QStringLiteral("Not selected: ") + findings.join(QStringLiteral("; ")));
        if (governance->hold_reason && !governance->hold_reason->isEmpty())
            line(*governance->hold_reason);
    }
    // A job without a dependency list is treated like one with an empty list and adds no lines.
    for (const ActivityDependency& dependency : item.dependencies.value_or(QList<ActivityDependency>{}))
        line(dependency.summary());
    if (const auto url = item.chatURL()) {
        auto* chat = borderedButton(QStringLiteral("Open helper chat"), 11, box);
        // Copied into the handler, since the optional ends with this block.
        const QUrl target = *url;
        connect(chat, &QPushButton::clicked, this, [this, target] {
            if (m_callbacks.onChat)
                m_callbacks.onChat(target);
        });
        column->addWidget(chat, 0, Qt::AlignLeft);
    }
    for (const ActivityOutput& output : item.outputs) {
        // Only an output with an asset id can be opened and gets a button; another is listed by
        // its label as selectable text.
        if (output.asset_id) {
            auto* open = borderedButton(QStringLiteral("Open file: ") + output.label, 11, box);
            // The output is captured by value, because the item it came from may have been
            // replaced by the time of the click.
            connect(open, &QPushButton::clicked, this, [this, output] {
                if (m_callbacks.onOutput)
                    m_callbacks.onOutput(output);
            });
            column->addWidget(open, 0, Qt::AlignLeft);
        } else {
            line(output.label);
        }
    }
    return box;
}

// --- footer ---

void ActivityView::buildFooter(QVBoxLayout* column)
{
    auto* row = new QHBoxLayout();
    row->setContentsMargins(16, 12, 16, 12);
    auto* falve = plainButton(QStringLiteral("Switch AI app"), 11, QFont::Medium, this);
    connect(falve, &QPushButton::clicked, this, [this] {
        if (m_callbacks.onFalve)
            m_callbacks.onFalve();
    });
    row->addWidget(falve);
    row->addSpacing(8);
    auto* connections = plainButton(QStringLiteral("Connections"), 11, QFont::Medium, this);
    // The identifier for UI automation; a screen reader hears the text.
    connections->setObjectName(QStringLiteral("activity-connections"));
    connect(connections, &QPushButton::clicked, this, [this] {
        if (m_callbacks.onConnections)
            m_callbacks.onConnections();
    });
    row->addWidget(connections);
    row->addStretch(1);
    auto* updates = makeLabel(QStringLiteral("Updates from VANTLE"), 10, QFont::Normal, this);
    // With this name and the view as its parent, the label is coloured by syncHeader() along with
    // the subtitle.
    updates->setObjectName(QStringLiteral("secondary"));
    updates->setToolTip(QStringLiteral("Shows recent jobs reported to VANTLE, not every chat. Earlier jobs remain saved."));
    row->addWidget(updates);
    auto* refresh = new QToolButton(this);
    refresh->setAutoRaise(true);
    refresh->setObjectName(QStringLiteral("activity-refresh"));
    refresh->setAccessibleName(QStringLiteral("Refresh"));
    refresh->setIcon(ActivitySymbols::icon(Symbol::Refresh, PickerStyle::primary(palette()), 12));
    refresh->setToolTip(QStringLiteral("Refresh work and decisions"));
    connect(refresh, &QToolButton::clicked, this, [this] {
        if (m_callbacks.onRefresh)
            m_callbacks.onRefresh();
    });
    row->addWidget(refresh);
    column->addLayout(row);
}

// --- output sheet ---

void ActivityView::syncSheet()
{
    // The sheet follows the model's output title: a title presents it, no title dismisses it. A
    // preview render opens no sheet.
    if (AppRenderMode::isPreviewRender())
        return;
    const auto& title = m_model->outputTitle();
    if (!title) {
        if (m_sheet)
            m_sheet->dismiss();
        return;
    }
    if (!isVisible())
        return; // only the view on screen presents the sheet
    if (!m_sheet) {
        // A maximised or full-screen state of the fixed-size sheet is undone.
        m_sheet = new OutputSheet(m_model, this);
        m_sheet->installEventFilter(this);
        // Dismissed by "Done", Escape or the window manager: the sheet is gone.
        connect(m_sheet, &QDialog::finished, this, [this] { m_model->setOutputTitle(std::nullopt); });
    }
    // Runs on each sync while a title is set, so the sheet also receives a new title or new
    // colours while it is open.
    m_sheet->present(*title, paletteKey(), PickerStyle::secondary(palette()));
}

} // namespace vantle
