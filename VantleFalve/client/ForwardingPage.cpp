/*
 * Builds a small HTML page that sends the browser on to an address, and stores it in a file for
 * the current user alone. write() first settles on a private directory, then creates a randomly
 * named file there and fills it with the output of html(). html() places the same address in a
 * script and in a link, each with its own escaping.
 */
#include "VantleFalve/client/ForwardingPage.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vantle::ForwardingPage {

namespace {

// Creates only the last path component. An existing entry is accepted too, so its type, owner and
// mode are checked afterwards; lstat makes a symbolic link fail the directory test, and mode 0750
// fails because 0750 & 077 is 050.
bool ensurePrivateDirectory(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

QString htmlEscape(const QString& text)
{
    QString out;
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'&': out += QLatin1String("&amp;"); break;
        case u'<': out += QLatin1String("&lt;"); break;
        case u'>': out += QLatin1String("&gt;"); break;
        case u'"': out += QLatin1String("&quot;"); break;
        case u'\'': out += QLatin1String("&#39;"); break;
        default: out += c;
        }
    }
    return out;
}

QString jsString(const QString& text)
{
    QString out = QStringLiteral("\"");
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'"' || u == u'\\' || u == u'<' || u == u'>' || u == u'&' || u == u'\'' || u < 0x20)
            out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out + QLatin1Char('"');
}

} // namespace

QByteArray html(const QUrl& target)
{
    const QString address = target.toString(QUrl::FullyEncoded);
    // Both values go into one arg() call because the encoded address may hold sequences such as
    // "%2F", which a second, chained call would take for the place marker %2.
    const QString page = QStringLiteral(
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
        "<meta name=\"referrer\" content=\"no-referrer\">"
        "<title>VANTLE approvals</title>"
        "<script>window.location.replace(%1);</script>"
        "</head><body><p><a href=\"%2\">Open VANTLE approvals</a></p></body></html>\n")
                             .arg(jsString(address), htmlEscape(address));
    return page.toUtf8();
}

std::optional<QString> write(const QUrl& target, const std::optional<QString>& runtimeDir)
{
    QString directory;
    if (runtimeDir && runtimeDir->startsWith(QLatin1Char('/')) && ensurePrivateDirectory(*runtimeDir))
        directory = QDir(*runtimeDir).filePath(QStringLiteral("vantle-falve"));
    else
        directory = QDir(QDir::tempPath()).filePath(QStringLiteral("vantle-falve-%1").arg(::getuid()));
    // A failure here ends the call, even under runtimeDir; the temporary folder is not tried as a
    // second choice.
    if (!ensurePrivateDirectory(directory))
        return std::nullopt;

    const QString name = QStringLiteral("approvals-%1%2.html")
                             .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'))
                             .arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    const QString path = QDir(directory).filePath(name);
    const QByteArray native = QFile::encodeName(path);
    // O_EXCL makes an already taken name fail instead of being overwritten.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::nullopt;
    const QByteArray page = html(target);
    qsizetype written = 0;
    // One write may store only part of the page, so the loop continues from the count so far and
    // repeats a call interrupted by a signal.
    while (written < page.size()) {
        const ssize_t n = ::write(fd, page.constData() + written, size_t(page.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    const bool ok = written == page.size();
    ::close(fd);
    if (!ok) {
        ::unlink(native.constData());
        return std::nullopt;
    }
    return path;
}

} // namespace vantle::ForwardingPage
