#pragma once
// Generated activity reports of any size, shaped like the server's: every
// record kind, governance with reviews and findings, dependencies, outputs,
// and multi-line update texts mixing scripts, emoji sequences, combining
// marks, long paragraphs and runs of whitespace. The same seed and size give
// the same bytes.

#include <QByteArray>

namespace vantle::bench {

// The body of GET /api/activity with `items` items.
QByteArray generatedActivityReport(int items, unsigned seed = 1);

} // namespace vantle::bench
