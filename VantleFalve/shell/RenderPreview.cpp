/*
 * Prints one failure line on standard error and returns 1, whatever the arguments.
 */
#include "VantleFalve/shell/RenderPreview.h"

#include <cstdio>

namespace vantle {

int runRenderPreview(const QString& outputPath, const QString& appearance)
{
    Q_UNUSED(outputPath);
    Q_UNUSED(appearance);
    std::fputs("render-preview: could not render\n", stderr);
    return 1;
}

} // namespace vantle
