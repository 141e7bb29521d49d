// Reading one reference file into its excerpt (text, PDF page text, text in
// an image): the reader program's work. A library of its own, since PDF and
// image reading bring poppler and tesseract, which the palette never maps.
#include "palette/routes/ProjectContext.h"

#include "palette/reader/ReferenceText.h"
#include "platform/reader/PdfText.h"
#include "platform/reader/TextRecognizer.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStringDecoder>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcReference, "vantle.context", QtWarningMsg)

namespace vantle::palette {

namespace {

// Owns a descriptor.
struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// A file the system would not let us read, named: "notes.md could not be
// read: permission denied."
InboxFailure unreadable(const QString& path, int error)
{
    QString reason = QString::fromLocal8Bit(std::strerror(error));
    if (!reason.isEmpty())
        reason[0] = reason.at(0).toLower();
    return InboxFailure::failed(QStringLiteral("%1 could not be read: %2.").arg(QFileInfo(path).fileName(), reason));
}

// A path that is there but is no regular file (a named pipe, a folder, a
// device, a socket), named with what it is.
InboxFailure notRegular(const QString& path, mode_t mode)
{
    const QString name = QFileInfo(path).fileName();
    const char* what = S_ISFIFO(mode)                   ? "a named pipe"
                       : S_ISDIR(mode)                  ? "a folder"
                       : S_ISSOCK(mode)                 ? "a socket"
                       : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                                                        : nullptr;
    const QString said = what ? QStringLiteral("%1 is %2, not a regular file.").arg(name, QLatin1String(what))
                              : QStringLiteral("%1 is not a regular file.").arg(name);
    return InboxFailure::failed(said + u' ' + ProjectContext::fileRefusedText());
}

// Up to limit bytes from the descriptor's start.
std::expected<QByteArray, InboxFailure> readUpTo(const QString& path, int fd, qint64 limit)
{
    QByteArray data;
    data.resize(limit);
    qint64 done = 0;
    while (done < limit) {
        const ssize_t got = ::read(fd, data.data() + done, size_t(limit - done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(unreadable(path, errno));
        }
        if (got == 0)
            break;
        done += got;
    }
    data.resize(done);
    return data;
}

// A NUL would make the whole packet fail review; it carries nothing a model
// can read.
QString withoutNul(QString text)
{
    return text.remove(QChar(u'\0'));
}

#if defined(__SANITIZE_ADDRESS__)
#define VANTLE_READER_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VANTLE_READER_SANITIZED 1
#endif
#endif

// A limit from the environment, when it is a positive number below the
// given one.
qint64 lowered(const char* variable, qint64 limit)
{
    bool ok = false;
    const qint64 value = qEnvironmentVariable(variable).toLongLong(&ok);
    return ok && value > 0 && value < limit ? value : limit;
}

// The answer printed when the reading ends on a limit: made before reading,
// written by the signal handler with write() alone.
QByteArray tooLargeAnswer;

[[noreturn]] void endTooLarge(int)
{
    const char* p = tooLargeAnswer.constData();
    qsizetype left = tooLargeAnswer.size();
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, p, size_t(left));
        if (n <= 0)
            break;
        p += n;
        left -= n;
    }
    ::_exit(0);
}

// The reader ends with the palette, within its own time, and within its own
// memory: PDF and image libraries can be driven to gigabytes by a small file.
// An allocation refused at the limit ends the reading, as its time limit
// does, with the too-large answer (libraries abort, or fail on the memory
// they did not get).
void limitReader(const QString& name)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    tooLargeAnswer = ProjectContext::readerAnswer(
        std::unexpected(InboxFailure::failed(ReferenceText::tooLargeText(name))));
    struct sigaction action {};
    action.sa_handler = endTooLarge;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGALRM, &action, nullptr);
    ::alarm(unsigned(lowered("VANTLE_READER_SECONDS", ReferenceText::timeLimit.count())));
#ifndef VANTLE_READER_SANITIZED
    // (The sanitizers' shadow memory cannot live under such a limit.)
    const qint64 bytes = lowered("VANTLE_READER_MEMORY_MB", ReferenceText::memoryLimitBytes >> 20) << 20;
    const rlimit limit{rlim_t(bytes), rlim_t(bytes)};
    ::setrlimit(RLIMIT_DATA, &limit);
    for (int sig : {SIGABRT, SIGSEGV, SIGBUS})
        ::sigaction(sig, &action, nullptr);
#endif
}

bool startsWith(const QByteArray& data, const char* magic, qsizetype size, qsizetype at = 0)
{
    return data.size() >= at + size && std::memcmp(data.constData() + at, magic, size_t(size)) == 0;
}

} // namespace

namespace ReferenceText {

bool looksLikeText(const QByteArray& start)
{
    static const struct {
        const char* magic;
        qsizetype size;
        qsizetype at;
    } binary[] = {
        {"\x89PNG\r\n\x1a\n", 8, 0}, {"\xff\xd8\xff", 3, 0}, {"GIF87a", 6, 0}, {"GIF89a", 6, 0},
        {"%PDF-", 5, 0},             {"WEBP", 4, 8},              {"PK\x03\x04", 4, 0}, {"\x7f" "ELF", 4, 0},
        {"\x1f\x8b", 2, 0},          {"II*\0", 4, 0},            {"MM\0*", 4, 0},
    };
    for (const auto& format : binary) {
        if (startsWith(start, format.magic, format.size, format.at))
            return false;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(start);
    qsizetype odd = 0;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // (A NUL is left out of the excerpt, not counted: a sparse or UTF-16
        // text is still read.)
        if (u == 0xFFFD || (u < 0x20 && u != 0 && u != u'\t' && u != u'\n' && u != u'\r' && u != u'\f' && u != u'\v'
                            && u != 0x1b) || u == 0x7f)
            ++odd;
    }
    return odd * 10 <= text.size();
}

QString tooLargeText(const QString& name)
{
    return QStringLiteral("%1 is too large or too complex to read.").arg(name);
}

} // namespace ReferenceText

namespace ProjectContext {

std::expected<QString, InboxFailure> reference(const QString& path)
{
    // Never follows a final symbolic link, and never waits on a FIFO's writer.
    Descriptor file;
    file.fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (file.fd < 0) {
        if (errno == ELOOP)
            return std::unexpected(InboxFailure::failed(fileRefusedText()));
        return std::unexpected(unreadable(path, errno));
    }
    struct stat info{};
    if (::fstat(file.fd, &info) != 0)
        return std::unexpected(unreadable(path, errno));
    if (!S_ISREG(info.st_mode))
        return std::unexpected(notRegular(path, info.st_mode));
    if (info.st_size < 0 || info.st_size >= referenceLimit)
        return std::unexpected(InboxFailure::failed(fileRefusedText()));

    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension == QLatin1String("pdf")) {
        const auto data = readUpTo(path, file.fd, info.st_size);
        if (!data)
            return std::unexpected(data.error());
        const auto pages = PdfText::pages(*data, pdfPages);
        if (!pages)
            return std::unexpected(InboxFailure::failed(QStringLiteral("The PDF is locked or unavailable.")));
        QStringList blocks;
        for (qsizetype index = 0; index < pages->size(); ++index) {
            if (pages->at(index).isEmpty())
                continue;
            blocks << QStringLiteral("Page %1\n").arg(index + 1) + firstCharacters(pages->at(index), pdfPageCharacters);
        }
        if (blocks.isEmpty())
            return QStringLiteral("PDF reference only. No selectable text.");
        return QStringLiteral("PDF text excerpt, up to 10 pages\n")
               + firstCharacters(withoutNul(blocks.join(u'\n')), excerptCharacters);
    }
    if (textExtensions().contains(extension)) {
        const auto data = readUpTo(path, file.fd, textBytes);
        if (!data)
            return std::unexpected(data.error());
        // A PNG named notes.txt is no text excerpt.
        if (!ReferenceText::looksLikeText(*data))
            return std::unexpected(InboxFailure::failed(
                QStringLiteral("%1 is not a text file: its contents are not text.").arg(QFileInfo(path).fileName())));
        // Invalid sequences, and a character cut at the end, become U+FFFD.
        return QStringLiteral("Text excerpt\n") + firstCharacters(withoutNul(QString::fromUtf8(*data)), excerptCharacters);
    }
    const auto data = readUpTo(path, file.fd, info.st_size);
    if (!data)
        return std::unexpected(data.error());
    const auto lines = TextRecognizer::lines(*data);
    if (!lines) {
        qCWarning(lcReference) << "text recognition failed:" << lines.error().detail;
        switch (lines.error().failure) {
        case TextRecognizer::Failure::unsupported:
            return QStringLiteral("Image reference only. Only PNG, JPEG and WebP images are read. "
                                  "Image data is not included.");
        case TextRecognizer::Failure::tooLarge:
            return QStringLiteral("Image reference only. The image is too large for text recognition. "
                                  "Image data is not included.");
        case TextRecognizer::Failure::undecodable:
        case TextRecognizer::Failure::unavailable:
            break;
        }
        return QStringLiteral(
            "Image reference only. Text recognition unavailable on this computer. Image data is not included.");
    }
    const QString text = withoutNul(lines->join(u'\n'));
    if (text.isEmpty())
        return QStringLiteral("Image reference only. No readable text found.");
    return QStringLiteral("Image text recognized on this computer\n") + firstCharacters(text, excerptCharacters);
}

int readerMain(const QStringList& arguments)
{
    QStringList paths = arguments;
    if (!paths.isEmpty() && paths.first() == QLatin1String("--"))
        paths.removeFirst();
    if (paths.size() != 1) {
        std::fputs("usage: vantle-brindel-reader [--] FILE\n", stderr);
        return 2;
    }
    const QString name = QFileInfo(paths.first()).fileName();
    limitReader(name);
    QByteArray answer;
    try {
        answer = readerAnswer(reference(paths.first()));
    } catch (const std::bad_alloc&) {
        answer = tooLargeAnswer;
    }
    ::alarm(0);
    std::fwrite(answer.constData(), 1, size_t(answer.size()), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace ProjectContext

} // namespace vantle::palette
