// The Ask-a-model page's request state (see the header).
#include "palette/pages/ModelRequest.h"

namespace vantle::palette {

void ModelRequest::setGeneration(const std::optional<QUuid>& id)
{
    const bool was = busy();
    m_generation = id;
    if (busy() != was)
        Q_EMIT busyChanged(busy());
}

} // namespace vantle::palette
