#pragma once
// The official website hosts of the AI services the palette knows, in one
// place. The destination list, the address rule, the provider marks and the
// model-route lookup all read these values, so they always agree.
//
// Hosts are lower-case DNS names, without a scheme, port, path or trailing dot.

#include <QLatin1String>

namespace vantle::OfficialSites {

inline constexpr QLatin1String chatGPT{"chatgpt.com"};
inline constexpr QLatin1String claude{"claude.ai"};
inline constexpr QLatin1String grok{"grok.com"};
inline constexpr QLatin1String gemini{"gemini.google.com"};
// Kimi answers on both names; the "www." one is the address we open.
inline constexpr QLatin1String kimiWww{"www.kimi.com"};
inline constexpr QLatin1String kimi{"kimi.com"};
inline constexpr QLatin1String microsoftCopilot{"copilot.microsoft.com"};
// Perplexity's host without its "www." label.
inline constexpr QLatin1String perplexity{"perplexity.ai"};
inline constexpr QLatin1String higgsfield{"higgsfield.ai"};
inline constexpr QLatin1String ltx{"ltx.studio"};
inline constexpr QLatin1String kling{"klingai.com"};
inline constexpr QLatin1String typeSafe{"typesafe.ai"};

} // namespace vantle::OfficialSites
