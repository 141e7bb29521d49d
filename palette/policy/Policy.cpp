#include "palette/policy/Policy.h"

#include "common/Characters.h"
#include "palette/policy/OfficialSites.h"

#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantle {

QString describe(PolicyError error)
{
    switch (error) {
    case PolicyError::invalidURL:
        return QStringLiteral("Only an exact official HTTPS URL on port 443, without credentials or controls, is allowed.");
    case PolicyError::invalidText:
        return QStringLiteral("Reviewed text and replies must be nonempty UTF-8, at most 64 KiB, without NUL characters.");
    case PolicyError::invalidFile:
        return QStringLiteral("Choose a regular non-symlink .md or .txt file of at most 64 KiB.");
    }
    return {};
}

QString describe(const FileSystemError& error)
{
    return error.description;
}

QString describe(const HandoffError& error)
{
    return std::visit([](const auto& e) { return describe(e); }, error);
}

const QList<Destination>& Destination::all()
{
    static const QList<Destination> list = [] {
        const auto root = [](QLatin1String host) { return QStringLiteral("https://%1/").arg(host); };
        return QList<Destination>{
            {QStringLiteral("ChatGPT"), root(OfficialSites::chatGPT)},
            {QStringLiteral("Claude"), root(OfficialSites::claude)},
            {QStringLiteral("Grok"), root(OfficialSites::grok)},
            {QStringLiteral("Gemini"), root(OfficialSites::gemini)},
            {QStringLiteral("Kimi"), root(OfficialSites::kimiWww)},
            {QStringLiteral("Microsoft Copilot"), root(OfficialSites::microsoftCopilot)},
        };
    }();
    return list;
}

const QSet<QString>& Destination::hosts()
{
    static const QSet<QString> set{
        OfficialSites::chatGPT, OfficialSites::claude, OfficialSites::grok, OfficialSites::gemini,
        OfficialSites::kimiWww, OfficialSites::kimi, OfficialSites::microsoftCopilot,
    };
    return set;
}

namespace {

// The parts of an absolute URI split by the RFC 3986 grammar, as written
// (nothing decoded, nothing case-folded). Anything the grammar does not
// allow fails the split.
struct UriParts {
    QStringView scheme;
    bool hasAuthority = false;
    bool hasUserInfo = false;
    QStringView host;
    bool hasPort = false;
    QStringView port;
};

bool isAlpha(char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char16_t c) { return c >= '0' && c <= '9'; }
bool isHex(char16_t c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isUnreserved(char16_t c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char16_t c) { return c > 0 && c < 128 && std::strchr("!$&'()*+,;=", char(c)) != nullptr; }

// True when every character of `s` is unreserved, a sub-delimiter, one of
// `extra`, or part of a well-formed percent escape.
bool allowedRun(QStringView s, const char* extra)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c == '%') {
            if (i + 2 >= s.size() || !isHex(s[i + 1].unicode()) || !isHex(s[i + 2].unicode()))
                return false;
            i += 2;
            continue;
        }
        if (isUnreserved(c) || isSubDelim(c))
            continue;
        if (c < 128 && c != 0 && std::strchr(extra, char(c)) != nullptr)
            continue;
        return false;
    }
    return true;
}

std::optional<UriParts> splitUri(QStringView text)
{
    UriParts parts;
    const qsizetype colon = text.indexOf(u':');
    if (colon <= 0)
        return std::nullopt;
    parts.scheme = text.first(colon);
    if (!isAlpha(parts.scheme[0].unicode()))
        return std::nullopt;
    for (QChar c : parts.scheme) {
        const char16_t u = c.unicode();
        if (!isAlpha(u) && !isDigit(u) && u != '+' && u != '-' && u != '.')
            return std::nullopt;
    }
    QStringView rest = text.sliced(colon + 1);

    // Fragment, then query: "#" ends the query; the fragment holds no "#".
    if (const qsizetype hash = rest.indexOf(u'#'); hash >= 0) {
        if (!allowedRun(rest.sliced(hash + 1), ":@/?"))
            return std::nullopt;
        rest = rest.first(hash);
    }
    if (const qsizetype question = rest.indexOf(u'?'); question >= 0) {
        if (!allowedRun(rest.sliced(question + 1), ":@/?"))
            return std::nullopt;
        rest = rest.first(question);
    }

    QStringView path = rest;
    if (rest.startsWith(u"//")) {
        parts.hasAuthority = true;
        QStringView afterSlashes = rest.sliced(2);
        const qsizetype slash = afterSlashes.indexOf(u'/');
        QStringView authority = slash >= 0 ? afterSlashes.first(slash) : afterSlashes;
        path = slash >= 0 ? afterSlashes.sliced(slash) : QStringView();

        if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0) {
            parts.hasUserInfo = true;
            if (!allowedRun(authority.first(at), ":"))
                return std::nullopt;
            authority = authority.sliced(at + 1);
        }
        QStringView hostPort = authority;
        if (hostPort.startsWith(u'[')) {
            const qsizetype close = hostPort.indexOf(u']');
            if (close < 0)
                return std::nullopt;
            parts.host = hostPort.first(close + 1);
            for (QChar c : parts.host.sliced(1, parts.host.size() - 2)) {
                const char16_t u = c.unicode();
                if (!isHex(u) && u != ':' && u != '.' && !isUnreserved(u) && !isSubDelim(u))
                    return std::nullopt;
            }
            hostPort = hostPort.sliced(close + 1);
            if (!hostPort.isEmpty() && hostPort[0] != u':')
                return std::nullopt;
        } else {
            const qsizetype portColon = hostPort.indexOf(u':');
            parts.host = portColon >= 0 ? hostPort.first(portColon) : hostPort;
            if (!allowedRun(parts.host, ""))
                return std::nullopt;
            hostPort = portColon >= 0 ? hostPort.sliced(portColon) : QStringView();
        }
        if (!hostPort.isEmpty()) {
            parts.hasPort = true;
            parts.port = hostPort.sliced(1);
            for (QChar c : parts.port)
                if (!isDigit(c.unicode()))
                    return std::nullopt;
        }
    }
    if (!allowedRun(path, ":@/"))
        return std::nullopt;
    return parts;
}

} // namespace

namespace Policy {

std::expected<QString, PolicyError> https(const QString& text)
{
    const auto fail = std::unexpected(PolicyError::invalidURL);
    if (text.isEmpty() || text.size() > 16384 * 4 || characterCount(text) > 16384)
        return fail;
    if (text.contains(u'\\'))
        return fail;
    for (char32_t scalar : text.toUcs4())
        if (scalar < 33 || scalar == 127)
            return fail;
    const auto parts = splitUri(text);
    if (!parts || parts->scheme != u"https")
        return fail;
    if (!parts->hasAuthority || parts->host.isEmpty())
        return fail;
    if (!Destination::hosts().contains(parts->host.toString().toLower()))
        return fail;
    if (parts->hasPort && parts->port != u"443")
        return fail;
    if (parts->hasUserInfo)
        return fail;
    return text;
}

std::expected<QString, PolicyError> packet(const QString& text, bool allowEmpty)
{
    if (text.contains(QChar(u'\0')))
        return std::unexpected(PolicyError::invalidText);
    // A lone surrogate has no UTF-8 form; encoding would silently replace it.
    if (!QStringView(text).isValidUtf16())
        return std::unexpected(PolicyError::invalidText);
    // UTF-16 code units never undercount UTF-8 bytes, so a cheap bound first.
    if (text.size() > maximumPacketBytes || text.toUtf8().size() > maximumPacketBytes)
        return std::unexpected(PolicyError::invalidText);
    if (!allowEmpty && text.trimmed().isEmpty())
        return std::unexpected(PolicyError::invalidText);
    return text;
}

namespace {

FileSystemError systemError(int code)
{
    return FileSystemError{code, QString::fromLocal8Bit(std::strerror(code))};
}

// Path extension as the last dot-separated suffix of the file name; a name
// that only starts with a dot has none.
QString pathExtension(const QString& path)
{
    const QString name = path.section(u'/', -1, -1, QString::SectionSkipEmpty);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.sliced(dot + 1) : QString();
}

} // namespace

std::expected<QString, HandoffError> readHandoff(const QUrl& fileUrl)
{
    const auto invalidFile = std::unexpected(HandoffError(PolicyError::invalidFile));
    if (!fileUrl.isLocalFile())
        return invalidFile;
    // A file URL naming another machine is not a local file.
    if (const QString host = fileUrl.host(); !host.isEmpty() && host != u"localhost")
        return invalidFile;
    QUrl local = fileUrl;
    local.setHost(QString());
    const QString path = local.toLocalFile();
    const QString extension = pathExtension(path).toLower();
    if (extension != u"md" && extension != u"txt")
        return invalidFile;
    if (path.isEmpty() || path.contains(QChar(u'\0')))
        return invalidFile;

    // Open first and check the open descriptor, so what is checked is what is
    // read. O_NOFOLLOW refuses a symbolic link; O_NONBLOCK keeps a FIFO from
    // blocking the open (it is then refused as not a regular file).
    const QByteArray native = path.toLocal8Bit();
    int fd;
    do {
        fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int openError = errno;
        if (openError == ELOOP)
            return invalidFile;
        // An item that could not be opened (a socket, an unreadable file)
        // is judged as it stands first: what is not a small regular file is
        // refused as such; only for one that is does the open error count.
        struct stat item {};
        if (::lstat(native.constData(), &item) != 0)
            return std::unexpected(HandoffError(systemError(errno)));
        if (!S_ISREG(item.st_mode) || item.st_size < 0 || item.st_size > maximumPacketBytes)
            return invalidFile;
        return std::unexpected(HandoffError(systemError(openError)));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return std::unexpected(HandoffError(systemError(errno)));
    if (!S_ISREG(info.st_mode) || info.st_size < 0 || info.st_size > maximumPacketBytes)
        return invalidFile;

    QByteArray bytes(maximumPacketBytes + 1, Qt::Uninitialized);
    qsizetype total = 0;
    while (total < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + total, size_t(bytes.size() - total));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(HandoffError(systemError(errno)));
        }
        if (got == 0)
            break;
        total += got;
    }
    if (total > maximumPacketBytes)
        return invalidFile; // the file grew after the check
    bytes.truncate(total);

    // Strict decoding of the whole file (stateless, so a sequence cut short at
    // the end is an error): invalid UTF-8 is refused, not replaced. A leading
    // byte-order mark is kept here and dropped below, exactly once.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return invalidFile;
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);

    auto checked = packet(text, true);
    if (!checked)
        return std::unexpected(HandoffError(checked.error()));
    return *checked;
}

} // namespace Policy

} // namespace vantle
