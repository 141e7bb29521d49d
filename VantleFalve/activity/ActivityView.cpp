#include "VantleFalve/activity/ActivityView.h"

#include "VantleFalve/activity/ActivityRules.h"
#include "VantleFalve/activity/ActivitySymbols.h"
#include "VantleFalve/activity/ActivityViewModel.h"
#include "VantleFalve/activity/MarkView.h"
#include "VantleFalve/activity/ConnectionsView.h"
#include "VantleFalve/activity/NeedsYouDecisions.h"
#include "VantleFalve/client/AppRenderMode.h"
#include "VantleFalve/decisions/InlineDecisionsModel.h"
#include "VantleFalve/shell/PickerStyle.h"
#include "VantleFalve/shell/ProjectDisplay.h"
#include "platform/Clock.h"

#include <QAbstractButton>
#include <QDialog>
#include <QFontDatabase>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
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

namespace {

QColor withAlpha(QColor c, qreal alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}

QLabel* makeLabel(const QString& text, int px, QFont::Weight weight, QWidget* parent, bool wrap = false)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(PickerStyle::font(px, weight));
    label->setWordWrap(wrap);
    return label;
}

void setForeground(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

// "&" stays an ampersand in buttons and menus.
QString buttonText(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

// A plain, borderless text button.
QPushButton* plainButton(const QString& text, int px, QFont::Weight weight, QWidget* parent)
{
    auto* button = new QPushButton(buttonText(text), parent);
    button->setFlat(true);
    button->setFont(PickerStyle::font(px, weight));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 2px 0px; text-align: left; }"));
    return button;
}

// A bordered button in the platform's style.
QPushButton* borderedButton(const QString& text, int px, QWidget* parent)
{
    auto* button = new QPushButton(buttonText(text), parent);
    button->setFont(PickerStyle::font(px, QFont::Medium));
    return button;
}

// A widget that paints a rounded rectangle behind its children.
class RoundedBox final : public QWidget {
public:
    RoundedBox(QColor fill, qreal radius, QWidget* parent, QColor border = {})
        : QWidget(parent), m_fill(std::move(fill)), m_border(std::move(border)), m_radius(radius)
    {
    }
    void setColors(QColor fill, QColor border = {})
    {
        m_fill = std::move(fill);
        m_border = std::move(border);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(m_border.isValid() ? QPen(m_border, 1) : Qt::NoPen);
        painter.setBrush(m_fill);
        painter.drawRoundedRect(box, m_radius, m_radius);
    }

private:
    QColor m_fill;
    QColor m_border;
    qreal m_radius;
};

class Divider final : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), withAlpha(PickerStyle::primary(palette()), 0.12));
    }
};

// A symbol in its own small box.
class SymbolView final : public QWidget {
public:
    SymbolView(Symbol symbol, int size, QColor color, QWidget* parent)
        : QWidget(parent), m_symbol(symbol), m_color(std::move(color))
    {
        setFixedSize(size, size);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        ActivitySymbols::draw(painter, m_symbol, QRectF(rect()), m_color);
    }

private:
    Symbol m_symbol;
    QColor m_color;
};

// The image of the output sheet, scaled to fit and centred.
class FittedImage final : public QWidget {
public:
    FittedImage(QImage image, QWidget* parent) : QWidget(parent), m_image(std::move(image))
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (m_image.isNull())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QSizeF size = m_image.size();
        size.scale(QSizeF(rect().size()), Qt::KeepAspectRatio);
        QRectF target(QPointF(), size);
        target.moveCenter(QRectF(rect()).center());
        painter.drawImage(target, m_image);
    }

private:
    QImage m_image;
};

} // namespace

// One of the three section buttons: the title, two spaces and the count.
class SectionButton final : public QAbstractButton {
public:
    SectionButton(ActivitySection section, QWidget* parent) : QAbstractButton(parent), m_section(section)
    {
        setFont(PickerStyle::font(12, QFont::DemiBold));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(QFontMetrics(font()).height() + 18);
    }
    ActivitySection section() const { return m_section; }
    void setState(int count, bool current, const QColor& accent)
    {
        setText(rawValue(m_section) + QStringLiteral("  ") + QString::number(count));
        setAccessibleName(rawValue(m_section) + QStringLiteral(", ") + QString::number(count)
                          + QStringLiteral(" items"));
        m_current = current;
        m_accent = accent;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_current) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(withAlpha(m_accent, 0.16));
            painter.drawRoundedRect(QRectF(rect()), 7, 7);
        }
        painter.setPen(m_current ? m_accent : PickerStyle::secondary(palette()));
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
    QSize sizeHint() const override
    {
        return {QFontMetrics(font()).horizontalAdvance(text()) + 8, QFontMetrics(font()).height() + 18};
    }

private:
    ActivitySection m_section;
    bool m_current = false;
    QColor m_accent;
};

namespace {

// A job card: the whole rounded card is one button.
class TaskCard final : public QAbstractButton {
public:
    TaskCard(QColor color, QWidget* parent) : QAbstractButton(parent), m_color(std::move(color))
    {
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    }
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }
    bool hasHeightForWidth() const override { return layout() && layout()->hasHeightForWidth(); }
    int heightForWidth(int w) const override { return layout() ? layout()->totalHeightForWidth(w) : -1; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(withAlpha(m_color, 0.25), 1));
        painter.setBrush(withAlpha(m_color, 0.08));
        painter.drawRoundedRect(box, 11, 11);
        if (hasFocus()) {
            painter.setPen(QPen(withAlpha(m_color, 0.6), 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 10, 10);
        }
    }

private:
    QColor m_color;
};

class Dot final : public QWidget {
public:
    Dot(QColor color, QWidget* parent) : QWidget(parent), m_color(std::move(color))
    {
        setFixedSize(7, 12);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawEllipse(QRectF(0, 5, 7, 7));
    }

private:
    QColor m_color;
};

} // namespace

QImage ActivityView::loadMark() { return ConnectionsView::loadMark(); }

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
    setFixedSize(viewSize);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildHeader(column);
    buildPicker(column);
    buildSections(column);
    column->addSpacing(12);
    column->addWidget(new Divider(this));
    m_contentSlot = new QVBoxLayout();
    m_contentSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_contentSlot, 1);
    column->addWidget(new Divider(this));
    buildFooter(column);

    // The Needs-you page stays while it is on screen: its decisions list
    // reloads each time it comes on screen and may hold a typed note.
    m_needsYouPage = new QWidget(this);
    m_needsYouPage->hide();
    auto* page = new QVBoxLayout(m_needsYouPage);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    m_needsYouDecisions = new NeedsYouDecisions(m_decisions, m_clock, m_needsYouPage);
    page->addWidget(m_needsYouDecisions, 1);
    m_needsYouDecisions->setOnBack([this] { m_decisions->select(std::nullopt); });
    m_needsYouDecisions->setOnChanged([this] {
        if (m_callbacks.onRefresh)
            m_callbacks.onRefresh();
    });

    connect(m_model, &ActivityViewModel::changed, this, &ActivityView::scheduleSync);
    for (auto signal : {&InlineDecisionsModel::cardsChanged, &InlineDecisionsModel::selectedTaskIDChanged,
                        &InlineDecisionsModel::navigationBlockedChanged, &InlineDecisionsModel::errorChanged})
        connect(m_decisions, signal, this, &ActivityView::scheduleSync);
    sync();
}

ActivityView::~ActivityView() = default;

bool ActivityView::isDark() const { return palette().color(QPalette::Window).lightness() < 128; }

void ActivityView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        scheduleSync();
}

void ActivityView::scheduleSync()
{
    if (m_syncQueued)
        return;
    m_syncQueued = true;
    QTimer::singleShot(0, this, [this] { sync(); });
}

void ActivityView::sync()
{
    m_syncQueued = false;
    syncHeader();
    syncPicker();
    syncSections();
    syncContent();
    syncSheet();
}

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
    subtitle->setObjectName(QStringLiteral("secondary"));
    titles->addWidget(subtitle);
    row->addLayout(titles);
    row->addStretch(1);
    m_pin = new QToolButton(this);
    m_pin->setAutoRaise(true);
    m_pin->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_pin->setFont(PickerStyle::font(11, QFont::Medium));
    m_pin->setCursor(Qt::PointingHandCursor);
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
    for (QLabel* label : findChildren<QLabel*>(QStringLiteral("secondary")))
        setForeground(label, PickerStyle::secondary(palette()));
    const QColor text = PickerStyle::primary(palette());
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
        connect(menu, &QMenu::aboutToShow, this, [this, menu] {
            menu->clear();
            menu->addAction(QStringLiteral("All projects"), this, [this] { chooseProject(std::nullopt); });
            for (const ActivityProject& project : m_model->availableProjects()) {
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

void ActivityView::chooseProject(const std::optional<QString>& key)
{
    if (m_decisions->navigationBlocked())
        return;
    m_model->setShowOnlyBlocked(false);
    m_model->setProjectFilter(key);
    m_model->setSelectedItemID(std::nullopt);
    m_decisions->select(std::nullopt);
}

void ActivityView::syncPicker()
{
    static_cast<RoundedBox*>(m_pickerRow)->setColors(palette().color(QPalette::Base));
    m_pickerRow->setEnabled(!m_decisions->navigationBlocked());
    if (!m_chooser)
        return;
    QString name = QStringLiteral("All projects");
    if (const auto& filter = m_model->projectFilter()) {
        if (const auto server = m_model->projectName(*filter))
            name = ProjectLabels::name(*server, *filter);
    }
    m_chooser->setText(buttonText(name));
}

QString ActivityView::projectChooserText() const
{
    if (m_staticChooser)
        return m_staticChooser->text();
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
    static_cast<RoundedBox*>(m_sectionRow)->setColors(palette().color(QPalette::Base));
    m_sectionRow->setEnabled(!m_decisions->navigationBlocked());
    const ActivityResponse* response = m_model->response() ? &*m_model->response() : nullptr;
    const int cards = int(m_decisions->currentCards(m_model->projectFilter(), m_clock->now()).size());
    const rules::SectionCounts counts = rules::sectionCounts(response, m_model->projectFilter(), cards);
    const QColor accent = rules::accentColor(isDark());
    const ActivitySection shown = effectiveSection();
    for (SectionButton* button : m_sectionButtons) {
        const int n = button->section() == ActivitySection::needsYou ? counts.needsYou
                      : button->section() == ActivitySection::working ? counts.working
                                                                      : counts.finished;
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

void ActivityView::syncContent()
{
    const ActivityResponse* response = m_model->response() ? &*m_model->response() : nullptr;
    const bool preview = AppRenderMode::isPreviewRender();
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
    m_pickerRow->setVisible(!requestOpen);
    m_sectionRow->setVisible(!requestOpen);

    // The scroll position is kept while the same screen is rebuilt.
    const QString key = QString::number(int(shown)) + QLatin1Char('|') + QString::number(int(effectiveSection()))
                        + QLatin1Char('|') + effectiveSelection().value_or(QString()) + QLatin1Char('|')
                        + m_model->projectFilter().value_or(QString()) + QLatin1Char('|')
                        + QString::number(m_model->showOnlyBlocked());
    const int scrollValue = m_scroll && key == m_contentKey ? m_scroll->verticalScrollBar()->value() : 0;
    if (!effectiveSelection() || *effectiveSelection() != m_detailsOpenFor)
        m_detailsOpenFor.clear();

    if (shown == rules::ContentCase::NeedsYou && m_content == m_needsYouPage) {
        syncNeedsYou();
        m_contentKey = key;
        return;
    }
    if (m_content) {
        m_contentSlot->removeWidget(m_content);
        m_content->hide();
        if (m_content != m_needsYouPage)
            m_content->deleteLater();
    }
    m_scroll = nullptr;

    switch (shown) {
    case rules::ContentCase::NeedsYou:
        syncNeedsYou();
        m_content = m_needsYouPage;
        break;
    case rules::ContentCase::ConnectionError:
        m_content = buildMessage(QStringLiteral("Could not check your work"), *m_model->connectionError());
        break;
    case rules::ContentCase::Stale:
        m_content = buildMessage(QStringLiteral("Updates have stopped"),
                                 QStringLiteral("Refresh before relying on these statuses."));
        break;
    case rules::ContentCase::Checking: {
        auto* box = new QWidget(this);
        auto* layout = new QVBoxLayout(box);
        layout->addStretch(1);
        auto* bar = new QProgressBar(box);
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedWidth(120);
        layout->addWidget(bar, 0, Qt::AlignHCenter);
        auto* label = makeLabel(QStringLiteral("Checking your work\u2026"), 12, QFont::Normal, box);
        layout->addWidget(label, 0, Qt::AlignHCenter);
        layout->addStretch(1);
        m_content = box;
        break;
    }
    case rules::ContentCase::Jobs:
        if (preview) {
            m_content = buildJobContent(*response);
        } else {
            m_scroll = new QScrollArea(this);
            m_scroll->setFrameShape(QFrame::NoFrame);
            m_scroll->setWidgetResizable(true);
            m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            m_scroll->viewport()->setAutoFillBackground(false);
            QWidget* jobs = buildJobContent(*response);
            jobs->setAutoFillBackground(false);
            m_scroll->setWidget(jobs);
            m_content = m_scroll;
        }
        break;
    }
    m_contentKey = key;
    m_contentSlot->addWidget(m_content);
    m_content->show();
    if (m_scroll && scrollValue > 0) {
        m_scroll->widget()->adjustSize();
        m_scroll->verticalScrollBar()->setValue(scrollValue);
    }
}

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

void ActivityView::syncNeedsYou()
{
    QMap<QString, QString> names;
    for (const auto& [id, name] : m_model->projectNames())
        names.insert(id, name);
    m_needsYouDecisions->configure(m_model->projectFilter(), m_decisions->selectedTaskID(), names);

    // The blockers row and the help list below it are rebuilt each time.
    if (m_needsYouExtras) {
        m_needsYouPage->layout()->removeWidget(m_needsYouExtras);
        m_needsYouExtras->deleteLater();
    }
    auto* box = new QWidget(m_needsYouPage);
    m_needsYouExtras = box;
    m_needsYouPage->layout()->addWidget(box);
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    const ActivityResponse* response = m_model->response() ? &*m_model->response() : nullptr;
    const QList<ActivityItem> items = rules::projectItems(response, m_model->projectFilter());
    if (m_decisions->selectedTaskID())
        return;

    const QList<ActivityItem> blocked = rules::blockedItems(items);
    if (!blocked.isEmpty()) {
        auto* row = new QHBoxLayout();
        row->setContentsMargins(12, 12, 12, 12);
        auto* text = makeLabel(rules::blockersText(blocked.size()), 11, QFont::Normal, box);
        setForeground(text, PickerStyle::secondary(palette()));
        row->addWidget(text);
        row->addStretch(1);
        auto* see = borderedButton(QStringLiteral("See blockers"), 11, box);
        see->setFont(PickerStyle::font(11, QFont::DemiBold));
        connect(see, &QPushButton::clicked, this, [this] {
            m_model->setShowOnlyBlocked(true);
            m_model->setSection(ActivitySection::working);
        });
        row->addWidget(see);
        stack->addLayout(row);
    }

    const QList<ActivityItem> access = rules::accessItems(items);
    if (!access.isEmpty()) {
        auto* scroll = new QScrollArea(box);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setMaximumHeight(180);
        scroll->viewport()->setAutoFillBackground(false);
        auto* list = new QWidget();
        list->setAutoFillBackground(false);
        auto* column = new QVBoxLayout(list);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(10);
        column->addWidget(makeLabel(QStringLiteral("Help needed"), 12, QFont::DemiBold, list));
        for (const ActivityItem& item : access)
            column->addWidget(taskCard(item, list));
        scroll->setWidget(list);
        stack->addWidget(scroll);
    }
}

// --- jobs ---

QWidget* ActivityView::taskCard(const ActivityItem& item, QWidget* parent)
{
    const QColor color = rules::color(rules::stateColor(item), isDark(), PickerStyle::secondary(palette()));
    auto* card = new TaskCard(color, parent);
    const QString project = rules::projectLabel(item);
    const QString status = item.displayStatus();
    card->setAccessibleName(item.title + QStringLiteral(", ") + project + QStringLiteral(", ") + status
                            + QStringLiteral(". Show details"));
    const QString id = item.id;
    connect(card, &QAbstractButton::clicked, this, [this, id] { m_model->setSelectedItemID(id); });

    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    row->addWidget(new Dot(color, card), 0, Qt::AlignTop);
    auto* column = new QVBoxLayout();
    column->setSpacing(6);
    auto* title = makeLabel(item.title, 13, QFont::DemiBold, card, true);
    title->setMaximumHeight(QFontMetrics(title->font()).lineSpacing() * 3 + 2);
    column->addWidget(title);
    auto* meta = makeLabel(project + QStringLiteral(" \u00b7 ") + item.assistantName(), 11, QFont::Normal, card);
    setForeground(meta, PickerStyle::secondary(palette()));
    column->addWidget(meta);
    auto* statusRow = new QHBoxLayout();
    statusRow->addWidget(makeLabel(status, 11, QFont::Medium, card));
    statusRow->addStretch(1);
    auto* updated = makeLabel(item.updatedLabel(m_clock->now()), 10, QFont::Normal, card);
    setForeground(updated, PickerStyle::secondary(palette()));
    statusRow->addWidget(updated);
    column->addLayout(statusRow);
    if (item.state == QLatin1String("failed") || item.state == QLatin1String("waiting")) {
        auto* next = makeLabel(item.nextStep(), 11, QFont::Normal, card, true);
        next->setMaximumHeight(QFontMetrics(next->font()).lineSpacing() * 2 + 2);
        setForeground(next, PickerStyle::secondary(palette()));
        column->addWidget(next);
    }
    row->addLayout(column, 1);
    auto* chevron = new SymbolView(Symbol::ChevronRight, 10, PickerStyle::secondary(palette()), card);
    row->addWidget(chevron, 0, Qt::AlignTop);
    for (QLabel* label : card->findChildren<QLabel*>())
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return card;
}

QWidget* ActivityView::buildJobContent(const ActivityResponse& response)
{
    auto* box = new QWidget(this);
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(12);
    const std::optional<QString> selected = effectiveSelection();
    if (!selected) {
        buildJobList(response, stack);
    } else {
        auto* back = plainButton(QStringLiteral("Back"), 12, QFont::Medium, box);
        back->setIcon(ActivitySymbols::icon(Symbol::ChevronLeft, rules::accentColor(isDark()), 12));
        setForeground(back, rules::accentColor(isDark()));
        connect(back, &QPushButton::clicked, this, [this] { m_model->setSelectedItemID(std::nullopt); });
        stack->addWidget(back, 0, Qt::AlignLeft);
        if (const auto item = response.item(*selected))
            buildDetail(*item, stack);
        else
            stack->addWidget(makeLabel(
                QStringLiteral("This job is no longer in the recent list. Go back to see current work."), 13,
                QFont::Normal, box, true));
    }
    stack->addStretch(1);
    return box;
}

QWidget* ActivityView::buildJobList(const ActivityResponse& response, QVBoxLayout* stack)
{
    QWidget* box = stack->parentWidget();
    const rules::ListContent list =
        rules::listContent(response, m_model->projectFilter(), effectiveSection(), m_model->showOnlyBlocked());
    if (list.showAllWork) {
        auto* all = plainButton(QStringLiteral("Show all work"), 12, QFont::Medium, box);
        setForeground(all, rules::accentColor(isDark()));
        connect(all, &QPushButton::clicked, this, [this] { m_model->setShowOnlyBlocked(false); });
        stack->addWidget(all, 0, Qt::AlignLeft);
    }
    auto* intro = makeLabel(list.introduction, 12, QFont::Normal, box, true);
    setForeground(intro, PickerStyle::secondary(palette()));
    stack->addWidget(intro);
    if (list.emptyText) {
        stack->addSpacing(16);
        stack->addWidget(makeLabel(*list.emptyText, 14, QFont::DemiBold, box, true));
    }
    for (const ActivityItem& item : list.jobs)
        stack->addWidget(taskCard(item, box));
    if (list.truncationNote) {
        auto* note = makeLabel(*list.truncationNote, 11, QFont::Normal, box, true);
        setForeground(note, PickerStyle::secondary(palette()));
        stack->addWidget(note);
    }
    return box;
}

void ActivityView::buildDetail(const ActivityItem& item, QVBoxLayout* stack)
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

    if (item.approval_task_id && item.requiresUserAction()) {
        const QString taskId = *item.approval_task_id;
        bool listed = false;
        for (const ApprovalCard& card : m_decisions->currentCards(m_model->projectFilter(), m_clock->now()))
            listed = listed || card.id == taskId;
        if (listed) {
            auto* see = borderedButton(QStringLiteral("See decision"), 12, box);
            see->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 6px; "
                                              "padding: 5px 12px; }")
                                   .arg(accent.name()));
            connect(see, &QPushButton::clicked, this, [this, taskId] {
                m_model->setSelectedItemID(std::nullopt);
                m_model->setSection(ActivitySection::needsYou);
                m_decisions->select(taskId);
            });
            stack->addWidget(see, 0, Qt::AlignLeft);
        }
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
    auto* disclosure = new QToolButton(box);
    disclosure->setAutoRaise(true);
    disclosure->setCheckable(true);
    disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    disclosure->setFont(PickerStyle::font(11, QFont::Normal));
    disclosure->setText(QStringLiteral("Files and technical details"));
    const bool open = m_detailsOpenFor == item.id;
    disclosure->setChecked(open);
    disclosure->setIcon(
        ActivitySymbols::icon(open ? Symbol::ChevronDown : Symbol::ChevronRight, PickerStyle::primary(palette()), 10));
    stack->addSpacing(4);
    stack->addWidget(disclosure, 0, Qt::AlignLeft);
    QWidget* details = buildTechnicalDetails(item);
    details->setParent(box);
    details->setVisible(open);
    stack->addWidget(details);
    const QString id = item.id;
    connect(disclosure, &QToolButton::toggled, this, [this, disclosure, details, id](bool on) {
        m_detailsOpenFor = on ? id : QString();
        details->setVisible(on);
        disclosure->setIcon(ActivitySymbols::icon(on ? Symbol::ChevronDown : Symbol::ChevronRight,
                                                  PickerStyle::primary(palette()), 10));
    });
}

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
    for (const ActivityDependency& dependency : item.dependencies.value_or(QList<ActivityDependency>{}))
        line(dependency.summary());
    if (const auto url = item.chatURL()) {
        auto* chat = borderedButton(QStringLiteral("Open helper chat"), 11, box);
        const QUrl target = *url;
        connect(chat, &QPushButton::clicked, this, [this, target] {
            if (m_callbacks.onChat)
                m_callbacks.onChat(target);
        });
        column->addWidget(chat, 0, Qt::AlignLeft);
    }
    for (const ActivityOutput& output : item.outputs) {
        if (output.asset_id) {
            auto* open = borderedButton(QStringLiteral("Open file: ") + output.label, 11, box);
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
    connections->setObjectName(QStringLiteral("activity-connections"));
    // The identifier for UI automation is the accessible name (as in the
    // Connections window); the visible text stays readable as the description.
    connections->setAccessibleName(QStringLiteral("activity-connections"));
    connections->setAccessibleDescription(QStringLiteral("Connections"));
    connect(connections, &QPushButton::clicked, this, [this] {
        if (m_callbacks.onConnections)
            m_callbacks.onConnections();
    });
    row->addWidget(connections);
    row->addStretch(1);
    auto* updates = makeLabel(QStringLiteral("Updates from VANTLE"), 10, QFont::Normal, this);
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
    if (AppRenderMode::isPreviewRender())
        return;
    const auto& title = m_model->outputTitle();
    if (!title) {
        if (m_sheet && m_sheet->isVisible())
            m_sheet->hide();
        return;
    }
    if (!isVisible())
        return; // only the view on screen presents the sheet
    if (!m_sheet) {
        m_sheet = new QDialog(this, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        m_sheet->setWindowModality(Qt::WindowModal);
        m_sheet->setFixedSize(520, 420);
        m_sheet->setWindowTitle(QStringLiteral("Output"));
        auto* column = new QVBoxLayout(m_sheet);
        column->setContentsMargins(18, 18, 18, 18);
        column->setSpacing(12);
        auto* header = new QHBoxLayout();
        m_sheetTitle = makeLabel(QString(), 15, QFont::DemiBold, m_sheet);
        header->addWidget(m_sheetTitle, 1);
        auto* done = borderedButton(QStringLiteral("Done"), 12, m_sheet);
        connect(done, &QPushButton::clicked, m_sheet, &QDialog::reject);
        header->addWidget(done);
        column->addLayout(header);
        column->addWidget(new Divider(m_sheet));
        m_sheetBody = new QWidget(m_sheet);
        new QVBoxLayout(m_sheetBody);
        m_sheetBody->layout()->setContentsMargins(0, 0, 0, 0);
        column->addWidget(m_sheetBody, 1);
        // Dismissed by "Done", Escape or the window manager: the sheet is gone.
        connect(m_sheet, &QDialog::finished, this, [this] { m_model->setOutputTitle(std::nullopt); });
    }
    m_sheetTitle->setText(title->isEmpty() ? QStringLiteral("Output") : *title);
    QLayout* body = m_sheetBody->layout();
    while (QLayoutItem* old = body->takeAt(0)) {
        if (QWidget* w = old->widget())
            w->deleteLater();
        delete old;
    }
    if (m_model->loadingOutput()) {
        auto* bar = new QProgressBar(m_sheetBody);
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        body->addWidget(bar);
        body->addWidget(makeLabel(QStringLiteral("Loading output\u2026"), 12, QFont::Normal, m_sheetBody));
        static_cast<QVBoxLayout*>(body)->addStretch(1);
    } else if (const auto& error = m_model->outputError()) {
        auto* text = makeLabel(*error, 12, QFont::Normal, m_sheetBody, true);
        setForeground(text, PickerStyle::secondary(palette()));
        body->addWidget(text);
        static_cast<QVBoxLayout*>(body)->addStretch(1);
    } else if (!m_model->outputImage().isNull()) {
        body->addWidget(new FittedImage(m_model->outputImage(), m_sheetBody));
    } else {
        auto* text = new QPlainTextEdit(m_sheetBody);
        text->setReadOnly(true);
        text->setPlainText(m_model->outputText().value_or(QString()));
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPixelSize(12);
        text->setFont(mono);
        body->addWidget(text);
    }
    if (!m_sheet->isVisible())
        m_sheet->show();
}

} // namespace vantle
