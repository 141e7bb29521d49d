#pragma once
// VANTLE Falve's own images, compiled into the program (falve.qrc), so that
// the program finds them wherever it lies: in the build, installed, or
// copied on its own.

#include <QImage>
#include <QString>

namespace vantle::FalveResources {

// The VANTLE mark, ":/falve/VantleMark.png". The resources are registered
// on the first call.
QString markPath();

// The VANTLE mark itself, read once per process; null when it cannot be
// read. Every window, view and icon that shows the mark takes it from here.
const QImage& markImage();

} // namespace vantle::FalveResources
