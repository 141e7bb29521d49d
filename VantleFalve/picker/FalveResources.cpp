#include "VantleFalve/picker/FalveResources.h"

#include <QtGlobal>

// Outside any namespace, as the resource initialiser requires.
static void registerFalveResources()
{
    Q_INIT_RESOURCE(falve);
}

namespace vantle::FalveResources {

QString markPath()
{
    static const bool registered = (registerFalveResources(), true);
    Q_UNUSED(registered);
    return QStringLiteral(":/falve/VantleMark.png");
}

} // namespace vantle::FalveResources
