// The agent inbox page's records and awaited reply (see the header).
#include "palette/pages/InboxRecords.h"

#include "palette/routes/ProjectContext.h"

namespace vantle::palette {

QString InboxRecords::title(const InboxRecord& record)
{
    return ProjectContext::firstCharacters(record.id, 10) + QStringLiteral("\u2026  ") + record.client
           + QStringLiteral("  /  ") + record.status;
}

int InboxRecords::rowCount(const QModelIndex& parent) const
{
    // The list is flat, so a valid parent, which is one of its rows, has no children.
    return parent.isValid() ? 0 : int(m_records.size());
}

QVariant InboxRecords::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_records.size())
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return title(m_records.at(index.row()));
    return {};
}

std::optional<InboxRecord> InboxRecords::at(int row) const
{
    // A row of -1, which a combo box gives when nothing is selected, yields no record, as does a
    // row past the end after a shorter listing.
    if (row < 0 || row >= m_records.size())
        return std::nullopt;
    return m_records.at(row);
}

bool InboxRecords::setRecords(const QList<InboxRecord>& records)
{
    // Titles are compared row by row until the first difference. A new status changes the title
    // and so rebuilds the rows, while a change in a field outside the title takes the in-place
    // path below.
    bool sameRows = records.size() == m_records.size();
    for (qsizetype i = 0; sameRows && i < records.size(); ++i)
        sameRows = title(records.at(i)) == title(m_records.at(i));
    if (!sameRows) {
        beginResetModel();
        m_records = records;
        endResetModel();
        return true;
    }
    // Sizes are equal here and two empty lists compare equal, so a difference means at least one
    // row and the last index is 0 or more.
    if (records != m_records) {
        m_records = records;
        Q_EMIT dataChanged(index(0), index(int(m_records.size()) - 1));
    }
    return false;
}

std::optional<QString> InboxRecords::awaitedRequest() const
{
    return m_awaited ? std::optional<QString>(m_awaited->request) : std::nullopt;
}

std::optional<FieldAnchor> InboxRecords::awaitedOrigin() const
{
    return m_awaited ? std::optional<FieldAnchor>(m_awaited->origin) : std::nullopt;
}

void InboxRecords::awaitReply(const QString& request, const FieldAnchor& origin)
{
    m_awaited = Awaited{request, origin};
}

void InboxRecords::forgetAwaitedReply()
{
    m_awaited.reset();
}

} // namespace vantle::palette
