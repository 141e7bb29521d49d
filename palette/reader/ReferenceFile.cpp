// Reading one reference file into its excerpt (text, PDF page text, text in
// an image): the reader program's work. A library of its own, since PDF and
// image reading bring poppler and tesseract, which the palette never maps.
#include "palette/routes/ProjectContext.h"

#include "platform/reader/PdfText.h"
#include "platform/reader/TextRecognizer.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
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

} // namespace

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
    if (!S_ISREG(info.st_mode) || info.st_size < 0 || info.st_size >= referenceLimit)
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
    const QByteArray answer = readerAnswer(reference(paths.first()));
    std::fwrite(answer.constData(), 1, size_t(answer.size()), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace ProjectContext

} // namespace vantle::palette
