#pragma once
// The agent inbox page's state: the staged requests as the last listing gave
// them, one row each (the page's request picker shows them), and the request
// whose reply may be carried back into the field its text was staged from.

#include "palette/routes/Inbox.h"
#include "palette/trip/FieldAnchor.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>

#include <optional>

namespace vantle::palette {

class InboxRecords final : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    // One row's title: the request's first characters, its client and status.
    static QString title(const InboxRecord& record);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const QList<InboxRecord>& records() const { return m_records; }
    std::optional<InboxRecord> at(int row) const;
    // A new listing. The rows are rebuilt only when their titles change, so
    // that an open pop-up over them stays put; otherwise the records are
    // updated in place. True when the rows were rebuilt.
    bool setRecords(const QList<InboxRecord>& records);

    // The request whose reply goes back into the field it was staged from.
    std::optional<QString> awaitedRequest() const;
    std::optional<FieldAnchor> awaitedOrigin() const;
    void awaitReply(const QString& request, const FieldAnchor& origin);
    void forgetAwaitedReply();

private:
    QList<InboxRecord> m_records;
    struct Awaited {
        QString request;
        FieldAnchor origin;
    };
    std::optional<Awaited> m_awaited;
};

} // namespace vantle::palette
