#pragma once
// The packet under review on the context page: what it is assembled from
// (the captured source, the task line, the route statistics, references and
// a project folder), the packet the context packet script last built from
// it, and the revision that drops what an older assembly or reading answers.

#include <QObject>
#include <QString>
#include <QUuid>
#include <QVariant>
#include <QVariantMap>

namespace vantle::palette {

class ContextPacket final : public QObject {
    Q_OBJECT
    // What the next assembly is made from.
    Q_PROPERTY(QVariantMap source READ source NOTIFY sourceChanged)
    // The packet as last built; empty while there is none.
    Q_PROPERTY(QString packet READ packet NOTIFY packetChanged)
public:
    using QObject::QObject;

    const QVariantMap& source() const { return m_source; }
    void setSource(const QVariantMap& source);
    // One part of the source ("task", "references", "project", …).
    void setPart(const QString& key, const QVariant& value);
    void removePart(const QString& key);

    const QString& packet() const { return m_packet; }
    void setPacket(const QString& packet);

    // The revision now; a new one makes every older one stale.
    const QUuid& revision() const { return m_revision; }
    QUuid newRevision();
    bool isCurrent(const QUuid& revision) const { return m_revision == revision; }

    // A new revision with neither source nor packet.
    void clear();

Q_SIGNALS:
    void sourceChanged();
    void packetChanged(const QString& packet);

private:
    QVariantMap m_source;
    QString m_packet;
    QUuid m_revision = QUuid::createUuid();
};

} // namespace vantle::palette
