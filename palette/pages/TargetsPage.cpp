/*
 * Shows the capture session's destinations in a one-column table, narrowed by the search text, and
 * turns a picked row into the chosen destination. Typing reaches filterTargets, which swaps the
 * model's rows, selects the first and reports the selection. Return, a double click and the button
 * end in choose, which stores the choice before it calls the chosen hook. The model's list is the
 * shared state: the delegate paints from a reference to it, and a selected row is looked up in it
 * by number. The constructor connects search and selection, so filtering does not depend on build.
 */
#include "palette/pages/TargetsPage.h"

#include "palette/look/BrindelColor.h"
#include "palette/destinations/Inventory.h"
#include "palette/look/KeyTableView.h"
#include "palette/look/PaletteControls.h"
#include "palette/destinations/ProviderMarks.h"
#include "palette/trip/CaptureSession.h"
#include "platform/Defaults.h"

#include <QAbstractTableModel>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QFrame>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cmath>

namespace vantle::palette {

namespace {

// Used by both the delegate's size hint and the table's fixed section size, so that the two
// heights agree.
constexpr int rowHeight = 30;

// The subtitle of a row: the website's host, or what the application is.
QString subtitle(const AppTarget& target)
{
    switch (target.kind) {
    case AppTarget::Kind::destination:
        return target.url.host().isEmpty() ? QStringLiteral("Website") : target.url.host();
    case AppTarget::Kind::running:
        return QStringLiteral("Running");
    case AppTarget::Kind::installed:
        return QStringLiteral("Application");
    }
    return {};
}

// One row: the mark, the name and the subtitle, over the selection's fill
// with its lime bar.
class TargetCellDelegate final : public QStyledItemDelegate {
public:
    // Keeps a reference, not a copy: setTargets assigns into the same list object, so new rows are
    // painted without telling the delegate. The list must live as long as the delegate paints.
    TargetCellDelegate(const QList<AppTarget>& targets, QColor ink, QObject* parent)
        : QStyledItemDelegate(parent), m_targets(targets), m_ink(std::move(ink)) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return {option.rect.width(), rowHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Cells are drawn from the list by row number, not through the model's data, so the row is
        // checked before at() is called.
        if (index.row() < 0 || index.row() >= m_targets.size())
            return;
        const AppTarget& target = m_targets.at(index.row());
        const QRect r = option.rect;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (option.state & QStyle::State_Selected) {
            // In a 30 pixel row the fill is 28 high, and the bar, 8 in from its top and bottom, is
            // 12.
            const QRectF fill = QRectF(r).adjusted(1, 1, -1, -1);
            painter->fillRect(fill, Palette::selected());
            painter->fillRect(QRectF(fill.left() + 2, fill.top() + 8, 3, fill.height() - 16), Palette::lime());
        }
        const QImage mark = ProviderMarks::forTarget(target);
        // QRect's centre is a whole number: for a 30 pixel row from 0 it is 14, so the mark spans
        // 5 to 24, with 5 pixels above it and 6 below.
        const QRectF image(r.left() + 8, r.center().y() - 9.5 + 0.5, 19, 19);
        painter->drawImage(image, mark);

        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPointSizeF(10);
        const QFontMetrics monoMetrics(mono);
        const QString sub = subtitle(target);
        // Eliding measures in fractions of a pixel: a box of the rounded
        // width would cut a host that fits.
        const int subWidth =
            std::min(int(std::ceil(QFontMetricsF(mono).horizontalAdvance(sub))) + 1, r.width() / 2);
        // The subtitle is placed first, in at most half the row, and the name gets what is left.
        // In a row 400 wide from 0 with an 80 pixel subtitle, right() is 399 and this box starts
        // at 308; the mark ends at 27, so the name starts at 36 and has 308 - 8 - 36 = 264 pixels.
        const QRect subRect(r.right() - 11 - subWidth, r.top(), subWidth, r.height());
        painter->setFont(mono);
        painter->setPen(Palette::lavender());
        painter->drawText(subRect, Qt::AlignVCenter | Qt::AlignRight,
                          monoMetrics.elidedText(sub, Qt::ElideRight, subRect.width()));

        const QFont title = brindelFont(14, QFont::Normal);
        const QFontMetrics titleMetrics(title);
        const int titleLeft = int(image.right()) + 9;
        // In a narrow row the difference can fall below zero; the name then gets a width of 0.
        const QRect titleRect(titleLeft, r.top(), std::max(0, subRect.left() - 8 - titleLeft), r.height());
        painter->setFont(title);
        painter->setPen(m_ink);
        painter->drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft,
                          titleMetrics.elidedText(target.name, Qt::ElideRight, titleRect.width()));
        painter->restore();
    }

private:
    const QList<AppTarget>& m_targets;
    QColor m_ink;
};

} // namespace

// The table's model: the destinations the search leaves, one row each.
class TargetsPage::Rows final : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_targets.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 1; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_targets.size())
            return {};
        const AppTarget& target = m_targets.at(index.row());
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return target.name;
        return {};
    }
    const QList<AppTarget>& targets() const { return m_targets; }
    void setTargets(QList<AppTarget> targets)
    {
        // The reset makes the view drop its selection and current row without a selectionChanged
        // signal, so filterTargets selects and reports again afterwards.
        beginResetModel();
        m_targets = std::move(targets);
        endResetModel();
    }

private:
    QList<AppTarget> m_targets;
};

TargetsPage::TargetsPage(Hooks hooks, Controls controls, const QColor& ink, QWidget* parent)
    : QWidget(parent), m_hooks(std::move(hooks)), m_controls(std::move(controls))
{
    m_search = named(new QLineEdit(this), "search");
    m_table = named(new KeyTableView(this), "table");
    m_model = new Rows(this);
    // Hidden before the model comes: a shown header measures its sections
    // whenever the columns change, which opens the bold face of the system
    // font, and the page shows neither header.
    m_table->horizontalHeader()->hide();
    m_table->verticalHeader()->hide();
    m_table->setModel(m_model);
    // A view does not take ownership of its delegate; the table is made its parent so that it is
    // freed with the table.
    m_table->setItemDelegate(new TargetCellDelegate(m_model->targets(), ink, m_table));
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(rowHeight);
    // setModel gives the table a new selection model, so this connection has to come after it.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { tableViewSelectionDidChange(); });
    // textChanged also fires for text set by code, so callers that must not refilter block the
    // field's signals.
    connect(m_search, &QLineEdit::textChanged, this, [this] { controlTextDidChange(); });
    m_use = pageCommand(this, QStringLiteral("Use destination"), [this] { chooseResult(); });
}

TargetsPage::~TargetsPage() = default;

int TargetsPage::rowCount() const
{
    return m_model->rowCount();
}

const QList<AppTarget>& TargetsPage::filteredTargets() const
{
    return m_model->targets();
}

// A second call would connect doubleClicked again, and one double click would then choose the
// destination twice. The control factories are called unchecked, so those used here have to be
// set.
void TargetsPage::build(QAction* openTarget, QAction* returnPrevious)
{
    m_search->setPlaceholderText(QStringLiteral("Find an app, agent or saved tool"));
    m_search->setFrame(false);
    m_search->setFont(m_controls.font(15));
    m_search->setClearButtonEnabled(false);
    m_search->setAccessibleName(QStringLiteral("Search destinations"));

    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setShowGrid(false);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setAlternatingRowColors(false);
    m_table->setFrameShape(QFrame::NoFrame);
    {
        // The rows lie on the window's own colour, not on a field's.
        QPalette colours = m_table->palette();
        colours.setColor(QPalette::Base, Palette::canvas());
        m_table->setPalette(colours);
    }
    m_table->setAccessibleName(QStringLiteral("Target"));
    m_table->onReturn = [this] { chooseResult(); };
    connect(m_table, &QAbstractItemView::doubleClicked, this, [this] { chooseResult(); });
    // The table gives up rows before anything else of the page is squeezed.
    m_table->setMinimumHeight(60);
    m_table->setMaximumHeight(165);
    m_table->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto* useButton = m_controls.actionButton(QStringLiteral("Use destination"), m_use, true);
    auto* falveNow = m_controls.actionButton(QStringLiteral("Falve now"), openTarget, false);
    auto* returnButton = m_controls.actionButton(QStringLiteral("Return"), returnPrevious, false);
    setPageContent(this, m_controls.stack({m_search, m_table, m_controls.row({useButton, falveNow, returnButton}, 6)}));
}

void TargetsPage::filterTargets()
{
    m_model->setTargets(TargetRules::filter(m_hooks.session->targets(), m_search->text()));
    if (m_model->rowCount() > 0) {
        const QModelIndex first = m_model->index(0, 0);
        m_table->selectionModel()->select(first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_table->setCurrentIndex(first);
    }
    // Called by hand because an empty result selects nothing and so sends no signal. With rows
    // left, the hook runs for the selection above and again here, so it has to bear repeated
    // calls.
    tableViewSelectionDidChange();
}

QString TargetsPage::searchText() const
{
    return m_search->text();
}

// Until filterTargets is called, the table keeps the rows of the old text.
void TargetsPage::setSearchQuietly(const QString& text)
{
    const QSignalBlocker quiet(m_search);
    m_search->setText(text);
}

// Refilters through textChanged, which a field that is already empty does not send.
void TargetsPage::clearSearch()
{
    m_search->clear();
}

void TargetsPage::focusSearch()
{
    m_search->setFocus(Qt::OtherFocusReason);
}

bool TargetsPage::searchHasFocus() const
{
    return m_search->hasFocus();
}

void TargetsPage::controlTextDidChange()
{
    filterTargets();
}

std::optional<AppTarget> TargetsPage::selectedTarget() const
{
    const int row = selectedRow();
    if (row < 0 || row >= m_model->rowCount())
        return std::nullopt;
    return m_model->targets().at(row);
}

int TargetsPage::selectedRow() const
{
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TargetsPage::tableViewSelectionDidChange()
{
    if (m_hooks.selectionChanged)
        m_hooks.selectionChanged();
}

void TargetsPage::chooseResult()
{
    if (const auto target = selectedTarget())
        choose(*target);
}

// The identity is remembered and the URL handed to the session first, so that both are in place
// when the chosen hook runs. defaults, session and chosen are used unchecked and must be set;
// selectionChanged may be empty.
void TargetsPage::choose(const AppTarget& target)
{
    m_hooks.defaults->setString(QStringLiteral("brindelDestination"), target.identity());
    m_hooks.session->setChosenURL(target.url);
    m_hooks.chosen(target);
}

// Sets the current index besides the selection, since the arrow keys move from the current one.
// row has to lie between 0 and rowCount() - 1; index() gives an invalid index for others.
void TargetsPage::selectRow(int row)
{
    const QModelIndex index = m_model->index(row, 0);
    m_table->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_table->setCurrentIndex(index);
    m_table->scrollTo(index);
}

void TargetsPage::syncRow(const AppTarget& target)
{
    // The field is cleared with its signals blocked and the refilter called once by hand;
    // unblocked, the clearing would refilter as well.
    if (!m_search->text().isEmpty()) {
        const QSignalBlocker quiet(m_search);
        m_search->clear();
        filterTargets();
    }
    const QList<AppTarget>& rows = m_model->targets();
    // Rows are matched by URL alone and the first match wins. With no match the selection stays:
    // the first row after a cleared search, otherwise the row selected before.
    for (qsizetype row = 0; row < rows.size(); ++row) {
        if (rows.at(row).url == target.url) {
            selectRow(int(row));
            return;
        }
    }
}

} // namespace vantle::palette
