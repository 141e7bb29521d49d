// The destination list of the palette: rebuilding it, filtering it by the
// search text, the target table (model, cells and selection) and turning a
// choice into the remembered destination.

#include "palette/app/AppDelegate.h"

#include "palette/look/BrindelColor.h"
#include "palette/destinations/Inventory.h"
#include "palette/look/PaletteControls.h"
#include "palette/destinations/ProviderMarks.h"
#include "platform/Defaults.h"
#include "platform/X11Workspace.h"

#include <QAbstractTableModel>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cmath>

namespace vantle::palette {

namespace {

constexpr int rowHeight = 30;

// The rows of the target table: the filtered targets, one column.
class TargetTableModel final : public QAbstractTableModel {
public:
    TargetTableModel(const QList<AppTarget>& targets, QObject* parent)
        : QAbstractTableModel(parent), m_targets(targets) {}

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
    void reload()
    {
        beginResetModel();
        endResetModel();
    }

private:
    const QList<AppTarget>& m_targets;
};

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
    TargetCellDelegate(const QList<AppTarget>& targets, QColor ink, QObject* parent)
        : QStyledItemDelegate(parent), m_targets(targets), m_ink(std::move(ink)) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return {option.rect.width(), rowHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (index.row() < 0 || index.row() >= m_targets.size())
            return;
        const AppTarget& target = m_targets.at(index.row());
        const QRect r = option.rect;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (option.state & QStyle::State_Selected) {
            const QRectF fill = QRectF(r).adjusted(1, 1, -1, -1);
            painter->fillRect(fill, Palette::selected());
            painter->fillRect(QRectF(fill.left() + 2, fill.top() + 8, 3, fill.height() - 16), Palette::lime());
        }
        const QImage mark = ProviderMarks::forTarget(target);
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
        const QRect subRect(r.right() - 11 - subWidth, r.top(), subWidth, r.height());
        painter->setFont(mono);
        painter->setPen(Palette::lavender());
        painter->drawText(subRect, Qt::AlignVCenter | Qt::AlignRight,
                          monoMetrics.elidedText(sub, Qt::ElideRight, subRect.width()));

        const QFont title = brindelFont(14, QFont::Normal);
        const QFontMetrics titleMetrics(title);
        const int titleLeft = int(image.right()) + 9;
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

Workspace& AppDelegate::workspace()
{
    if (!m_workspace) {
        m_ownWorkspace = std::make_unique<X11Workspace>();
        m_workspace = m_ownWorkspace.get();
    }
    return *m_workspace;
}

void AppDelegate::setWorkspace(Workspace* workspace)
{
    m_workspace = workspace;
    inventory.reset();
}

void AppDelegate::wireTargets()
{
    auto* model = new TargetTableModel(filteredTargets, this);
    m_targetModel = model;
    table->setModel(model);
    table->setItemDelegate(new TargetCellDelegate(filteredTargets, ink, table));
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(rowHeight);
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { tableViewSelectionDidChange(); });
    connect(search, &QLineEdit::textChanged, this, [this] { controlTextDidChange(search); });

    inboxClientOf = [](const AppTarget& target) { return inboxClient(target); };
    syncRowOf = [this](const AppTarget& target) { syncRow(target); };
    filterTargetsOf = [this] { filterTargets(); };
    chooseTarget = [this](const AppTarget& target) { choose(target); };

    bindAction(QStringLiteral("chooseResult"), [this] { chooseResult(); });
    bindAction(QStringLiteral("brindelFalve"), [this] { brindelFalve(); });
    bindAction(QStringLiteral("openOnly"), [this] { openTarget(false); });
    bindAction(QStringLiteral("copyOpen"), [this] { openTarget(true); });
    bindAction(QStringLiteral("browserChanged"), [this] { browserChanged(); });
    bindAction(QStringLiteral("saveSite"), [this] { saveSite(); });
    bindAction(QStringLiteral("removeSite"), [this] { removeSite(); });
    bindAction(QStringLiteral("importText"), [this] { importText(); });
    bindAction(QStringLiteral("openOriginalActivity"), [this] { openOriginalActivity(); });
}

void AppDelegate::refreshTargets()
{
    if (!inventory)
        inventory = std::make_shared<Inventory>(workspace());
    const QStringList saved = defaults().stringList(QStringLiteral("savedSites")).value_or(QStringList());
    QList<AppTarget> all = inventory->targets() + TargetRules::linkTargets(saved);
    TargetRules::placeNativeApps(all);
    allTargets = all;
    filterTargets();
}

void AppDelegate::filterTargets()
{
    filteredTargets = TargetRules::filter(allTargets, search->text());
    if (auto* model = static_cast<TargetTableModel*>(m_targetModel))
        model->reload();
    if (!filteredTargets.isEmpty() && table->model()) {
        const QModelIndex first = table->model()->index(0, 0);
        table->selectionModel()->select(first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        table->setCurrentIndex(first);
    }
    tableViewSelectionDidChange();
}

void AppDelegate::controlTextDidChange(QObject*)
{
    filterTargets();
}

std::optional<AppTarget> AppDelegate::selectedTarget() const
{
    if (!table->selectionModel())
        return std::nullopt;
    const QModelIndexList rows = table->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return std::nullopt;
    const int row = rows.first().row();
    if (row < 0 || row >= filteredTargets.size())
        return std::nullopt;
    return filteredTargets.at(row);
}

void AppDelegate::tableViewSelectionDidChange()
{
    const auto route = routeForSelection();
    CommandButton* prompt = selectedAI();
    if (route)
        prompt->setText(QStringLiteral("Prompt ") + route->first);
    // A button that no page holds is never shown as a window of its own.
    prompt->setVisible(route.has_value() && prompt->parentWidget());
}

void AppDelegate::chooseResult()
{
    if (const auto target = selectedTarget())
        choose(*target);
}

void AppDelegate::choose(const AppTarget& target)
{
    chosenURL = target.url;
    defaults().setString(QStringLiteral("brindelDestination"), target.identity());
    displayHome();
}

void AppDelegate::syncRow(const AppTarget& target)
{
    if (!search->text().isEmpty()) {
        const QSignalBlocker quiet(search);
        search->clear();
        filterTargets();
    }
    for (qsizetype row = 0; row < filteredTargets.size(); ++row) {
        if (filteredTargets.at(row).url == target.url) {
            const QModelIndex index = table->model()->index(int(row), 0);
            table->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            table->setCurrentIndex(index);
            table->scrollTo(index);
            return;
        }
    }
}

std::optional<QUrl> AppDelegate::webURL(const QString& text)
{
    return TargetRules::webURL(text);
}

std::optional<QString> AppDelegate::inboxClient(const AppTarget& target)
{
    return TargetRules::inboxClient(target);
}

} // namespace vantle::palette
