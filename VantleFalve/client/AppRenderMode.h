#pragma once
// Process-wide switch: views take their offscreen-renderable form while a
// preview is being rendered.

namespace vantle {

struct AppRenderMode {
    static bool isPreviewRender();
    static void setPreviewRender(bool on);
};

} // namespace vantle
