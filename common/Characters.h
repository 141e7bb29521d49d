#pragma once
// Text lengths as a reader counts them: user-perceived characters (grapheme
// clusters), not bytes or UTF-16 units.

#include <QString>

namespace vantle {

qsizetype characterCount(const QString& text);
// The first user-perceived character of the text (empty for an empty text).
QString firstCharacter(const QString& text);

} // namespace vantle
