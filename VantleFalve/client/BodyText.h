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
// no text is left or the bytes are not UTF-8. A cut body (the start of a
// longer one) may end inside a character, which is left out.
QString errorBodyText(const QByteArray& contentType, const QByteArray& body, bool cut = false);

// How much of a failed answer's body is read at all: enough for an error
// page's text, never the megabytes a broken or hostile server may send.
inline constexpr qint64 errorBodyReadCap = 256 * 1024;

// Outside text cut to what a person reads: its first lines (at most
// readableLines) and at most readableCharacters characters, with "…" where
// it was cut. A character is never split.
inline constexpr int readableLines = 16;
inline constexpr int readableCharacters = 4000;
QString readableText(const QString& text);

// The `error` member of a JSON object whose bytes were cut off after their
// start (a body longer than was read): found when it is a string member of
// the outermost object and begins within the bytes; its text up to where the
// bytes end (an escape or character cut there is left out), already cut by
// readableText. Nothing when the bytes are not the start of a JSON object,
// or the member is absent from them, or not a string. Of several `error`
// members, the last string one within the bytes counts.
std::optional<QString> errorMemberOfCutObject(const QByteArray& start);

// The text of the last `error` member that is a string, among the members
// of a whole body's outermost JSON object: as with every duplicate member
// name the last one counts, and a message can only be text, so an `error`
// of another kind is passed over. Nothing when there is none (or the body
// is no JSON object); the body's validity is checked elsewhere.
std::optional<QString> lastErrorText(const QByteArray& body);

} // namespace vantle
