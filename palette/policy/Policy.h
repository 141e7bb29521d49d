#pragma once
// The palette's three safety rules: which website addresses a plain hand-off
// may open, which texts may be placed, copied, sent or received, and which
// files may be imported as hand-off text. The rules read, decide and either
// return the input unchanged or fail; they have no side effects.

#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <expected>
#include <variant>

namespace vantle {

// Upper bound, in UTF-8 bytes, of any packet, field text or reply.
inline constexpr qsizetype maximumPacketBytes = 65536;

enum class PolicyError { invalidURL, invalidText, invalidFile };

// The fixed text a page shows for a rule failure.
QString describe(PolicyError error);

// A file-system failure met while importing a file, passed through with the
// system's own description (errno and strerror text).
struct FileSystemError {
    int code = 0;
    QString description;
    friend bool operator==(const FileSystemError&, const FileSystemError&) = default;
};
QString describe(const FileSystemError& error);

using HandoffError = std::variant<PolicyError, FileSystemError>;
QString describe(const HandoffError& error);

// One official AI website: display name and root address ("https://host/").
struct Destination {
    QString name;
    QString url;

    // The six official destinations, in the order of the destination list.
    static const QList<Destination>& all();
    // The seven allowed host names (lower case): each destination's host plus
    // Kimi's host without "www.". No wildcard, no parent domain.
    static const QSet<QString>& hosts();

    friend bool operator==(const Destination&, const Destination&) = default;
};

namespace Policy {

// The text itself when it is an exact official HTTPS address (port absent or
// 443, no user or password, no controls, spaces or backslashes); else
// invalidURL. Path, query and fragment are free and come back unchanged.
std::expected<QString, PolicyError> https(const QString& text);

// The text itself, untrimmed, when it holds no NUL, is at most
// maximumPacketBytes in UTF-8 and (unless allowEmpty) is not blank; else
// invalidText.
std::expected<QString, PolicyError> packet(const QString& text, bool allowEmpty = false);

// The text of a regular, non-symlink .md or .txt file of at most
// maximumPacketBytes that is valid UTF-8 (one leading byte-order mark is
// dropped). Fails with invalidFile, invalidText (a NUL in the text), or the
// file-system error of opening or reading the file.
std::expected<QString, HandoffError> readHandoff(const QUrl& fileUrl);

} // namespace Policy

} // namespace vantle
