// The context page's packet under review (see the header).
#include "palette/pages/ContextPacket.h"

namespace vantle::palette {

void ContextPacket::setSource(const QVariantMap& source)
{
    if (source == m_source)
        return;
    m_source = source;
    Q_EMIT sourceChanged();
}

void ContextPacket::setPart(const QString& key, const QVariant& value)
{
    // value() gives an invalid QVariant for a missing key, so without contains() an invalid value
    // under a new key would pass as already stored.
    if (m_source.contains(key) && m_source.value(key) == value)
        return;
    m_source.insert(key, value);
    Q_EMIT sourceChanged();
}

void ContextPacket::removePart(const QString& key)
{
    if (m_source.remove(key) > 0)
        Q_EMIT sourceChanged();
}

void ContextPacket::setPacket(const QString& packet)
{
    if (packet == m_packet)
        return;
    m_packet = packet;
    Q_EMIT packetChanged(m_packet);
}

QUuid ContextPacket::newRevision()
{
    m_revision = QUuid::createUuid();
    return m_revision;
}

void ContextPacket::clear()
{
    // The revision changes first, so a slot run by the signals below already finds the older one
    // stale.
    newRevision();
    setSource({});
    setPacket({});
}

} // namespace vantle::palette
