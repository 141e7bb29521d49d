#include "palette/routes/ModelRoutes.h"

namespace vantle::palette {

const QList<ModelRoute>& modelRoutes()
{
    static const QList<ModelRoute> routes{
        {QStringLiteral("GPT via ChatGPT or Codex"), QStringLiteral("openai")},
        {QStringLiteral("TypeSafe JEV decision"), QStringLiteral("typesafe")},
        {QStringLiteral("Custom chat completions API"), QString()},
        {QStringLiteral("Kling 4.0 via Higgsfield"), QStringLiteral("kling-color")},
        {QStringLiteral("LTX video"), QStringLiteral("ltx")},
        {QStringLiteral("Kimi Desktop"), QStringLiteral("kimi-color")},
        {QStringLiteral("Claude via VANTLE"), QStringLiteral("claude-color")},
        {QStringLiteral("Gemini via VANTLE"), QStringLiteral("gemini-color")},
        {QStringLiteral("Kimi Code via VANTLE"), QStringLiteral("kimi-color")},
        {QStringLiteral("Grok via VANTLE"), QStringLiteral("grok")},
    };
    return routes;
}

bool routeRepliesThroughTrip(int index)
{
    return index == 0 || (index >= 6 && index <= 9);
}

} // namespace vantle::palette
