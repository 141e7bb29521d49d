// PDF text and image text come from a module loaded on first use: a process
// that reads neither never maps poppler, tesseract or leptonica.
#include "platform/PdfText.h"
#include "platform/ReferenceReader.h"
#include "platform/TextRecognizer.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <gtest/gtest.h>

using namespace vantle;

namespace {

// The shared objects mapped into this process whose names contain `part`.
bool mapped(const char* part)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(part);
}

// Taken before main: what the program's own start maps.
const bool popplerAtStart = mapped("libpoppler");
const bool tesseractAtStart = mapped("libtesseract");
const bool leptonicaAtStart = mapped("liblept");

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

TEST(ReferenceReaderTest, LibrariesAreMappedOnlyOnceAReferenceIsRead)
{
    EXPECT_FALSE(popplerAtStart);
    EXPECT_FALSE(tesseractAtStart);
    EXPECT_FALSE(leptonicaAtStart);

    const auto pages = PdfText::pages(onePagePdf(QStringLiteral("Quarterly totals")), 10);
    ASSERT_TRUE(pages);
    ASSERT_EQ(pages->size(), 1);
    EXPECT_TRUE(pages->first().contains(QStringLiteral("Quarterly totals"))) << pages->first().toStdString();
    EXPECT_TRUE(mapped("libpoppler"));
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
    EXPECT_TRUE(mapped("libtesseract"));
}

TEST(ReferenceReaderTest, TheModuleIsLookedForBesideTheProgramThenInThisBuild)
{
    const QStringList candidates = ReferenceReader::candidates();
    ASSERT_EQ(candidates.size(), 2);
    EXPECT_TRUE(candidates.first().endsWith(QStringLiteral("/PlugIns/vantle-reference-reader.so")))
        << candidates.first().toStdString();
    EXPECT_TRUE(QFile::exists(candidates.last())) << candidates.last().toStdString();
}
