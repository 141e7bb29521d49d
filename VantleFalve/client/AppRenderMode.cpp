/*
 * Holds the preview flag in a relaxed atomic: threads may share it, but it orders no other data.
 */
#include "VantleFalve/client/AppRenderMode.h"

#include <atomic>

namespace vantle {

namespace {
std::atomic<bool> previewRender{false};
}

bool AppRenderMode::isPreviewRender() { return previewRender.load(std::memory_order_relaxed); }
void AppRenderMode::setPreviewRender(bool on) { previewRender.store(on, std::memory_order_relaxed); }

} // namespace vantle
