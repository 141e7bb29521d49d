#pragma once
// VANTLE Falve's own images, compiled into the program (falve.qrc), so that
// the program finds them wherever it lies: in the build, installed, or
// copied on its own.

#include <QString>

namespace vantle::FalveResources {

// The VANTLE mark, ":/falve/VantleMark.png". The resources are registered
// on the first call.
QString markPath();

} // namespace vantle::FalveResources
