#pragma once
// The text of a body the server (or something in its place) sent: strict
// UTF-8, and the detail an answer that is not a success shows in its error.

#include <QByteArray>
#include <QString>

#include <optional>

namespace vantle {

// The bytes as UTF-8 text; nothing when they are not valid UTF-8.
std::optional<QString> utf8Text(const QByteArray& bytes);

// The body of a failed answer as the error's detail: an HTML error page (a
// proxy's or a crashed server's) by its readable text, read from its first
// 256 KiB only and never shown as markup; anything else as UTF-8. Empty when
// no text is left or the bytes are not UTF-8.
QString errorBodyText(const QByteArray& contentType, const QByteArray& body);

} // namespace vantle
