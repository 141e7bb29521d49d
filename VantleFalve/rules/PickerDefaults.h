#pragma once
// VANTLE Falve's own defaults, where the picker reads `projectDisplayNames`
// and keeps `lastDestination`.

#include "platform/Defaults.h"

namespace vantle {

Defaults pickerDefaults();

} // namespace vantle
