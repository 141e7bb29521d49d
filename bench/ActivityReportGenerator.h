#pragma once
// Generated activity reports of any size, shaped like the server's: every
// record kind, governance with reviews and findings, dependencies, outputs,
// and multi-line update texts mixing scripts, emoji sequences, combining
// marks, long paragraphs and runs of whitespace. The same seed and size give
// the same bytes.

#include <QByteArray>

namespace vantle::bench {

enum class NonAscii {
    raw,     // written as UTF-8
    escaped, // written as \u escapes, as Python's json module writes by default
};

// The body of GET /api/activity with `items` items. `textPercent` scales the
// length of every generated text (words per sentence, lines per update) and
// the number of findings; at 100 the bytes are those of the full shape.
QByteArray generatedActivityReport(int items, unsigned seed = 1, NonAscii nonAscii = NonAscii::raw,
                                   int textPercent = 100);

} // namespace vantle::bench
