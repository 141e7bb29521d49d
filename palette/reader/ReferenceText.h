#pragma once
// What the reference reader decides about a file's bytes before it reads
// them as text, and the limits it runs under.

#include <QByteArray>
#include <QString>

#include <chrono>

namespace vantle::palette::ReferenceText {

// Whether the start of a file named as text holds text: not a known binary
// format (images, PDF, archives, programs), and at most one character in
// ten a control character (other than NUL, which the excerpt leaves out,
// tab, line and page breaks, escape) or a byte that is not UTF-8. A
// character cut at the end does not count.
bool looksLikeText(const QByteArray& start);

// The reader's own limits: its memory (address space for data) and its
// running time, whatever its parent does. VANTLE_READER_MEMORY_MB and
// VANTLE_READER_SECONDS may set lower ones (tests do), never higher.
inline constexpr qint64 memoryLimitBytes = qint64(1) << 30;
inline constexpr std::chrono::seconds timeLimit{20};

// The failure a reading that reached a limit ends with.
QString tooLargeText(const QString& name);

} // namespace vantle::palette::ReferenceText
