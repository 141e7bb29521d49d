// PDF text and image text come from poppler and tesseract, which only the
// palette's reader program links: the palette itself starts without them.
#include "platform/reader/PdfText.h"
#include "platform/reader/TextRecognizer.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <gtest/gtest.h>

using namespace vantle;

namespace {

// The shared objects the dynamic loader maps when the program starts, as it
// lists them without running the program.
QByteArray librariesAtStart(const QString& program)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_TRACE_LOADED_OBJECTS"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    process.start(program, {});
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

QByteArray onePagePdf(const QString& text)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(72);
        QPainter painter(&writer);
        painter.drawText(QPointF(40, 80), text);
    }
    return bytes;
}

} // namespace

TEST(ReferenceReaderTest, OnlyTheReaderProgramMapsThePdfAndImageLibraries)
{
    const QByteArray reader = librariesAtStart(QStringLiteral(READER_PROGRAM));
    const QByteArray palette = librariesAtStart(QStringLiteral(PALETTE_PROGRAM));
    ASSERT_TRUE(reader.contains("libQt6Core")) << reader.toStdString();
    ASSERT_TRUE(palette.contains("libQt6Widgets")) << palette.toStdString();
    for (const char* library : {"libpoppler", "libtesseract", "liblept"}) {
        EXPECT_TRUE(reader.contains(library)) << library;
        EXPECT_FALSE(palette.contains(library)) << library;
    }
}

TEST(ReferenceReaderTest, PdfPagesAndImageTextAreRead)
{
    const auto pages = PdfText::pages(onePagePdf(QStringLiteral("Quarterly totals")), 10);
    ASSERT_TRUE(pages);
    ASSERT_EQ(pages->size(), 1);
    EXPECT_TRUE(pages->first().contains(QStringLiteral("Quarterly totals"))) << pages->first().toStdString();
    EXPECT_EQ(PdfText::pages("%PDF-1.4 nothing", 10).error(), PdfText::Error::unavailable);

    // A blank image: the recogniser starts and finds no line.
    QImage blank(200, 80, QImage::Format_RGB32);
    blank.fill(Qt::white);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(blank.save(&buffer, "PNG"));
    const auto lines = TextRecognizer::lines(png);
    ASSERT_TRUE(lines) << lines.error().detail.toStdString();
    EXPECT_TRUE(lines->isEmpty());
}
