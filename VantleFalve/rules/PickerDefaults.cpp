/*
 * Builds a new Defaults object on each call, under one fixed identifier.
 */
#include "VantleFalve/rules/PickerDefaults.h"

namespace vantle {

Defaults pickerDefaults()
{
    return Defaults(QStringLiteral("app.vantle.Falve"));
}

} // namespace vantle
