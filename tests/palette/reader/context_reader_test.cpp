// References read by the reader program in a child process: a file that
// takes too long is stopped at its limit and named, a reading no longer
// wanted ends at once, and the palette's end never waits for one.
#include "palette/pages/ContextPage.h"
#include "palette/routes/ProjectContext.h"
#include "palette/app/AppDelegate.h"
#include "platform/ChildProcess.h"
#include "support/TestTime.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/types.h>
#include <signal.h>

using namespace vantle;
using namespace vantle::palette;

namespace {

const QString reader = QStringLiteral(READER_PROGRAM);

// A one-page PDF whose page draws the same compressed content stream 128
// times over; with a font, the page can show text.
QByteArray repeatedPagePdf(const QByteArray& content, bool withFont)
{
    const QByteArray deflated = qCompress(content, 9).mid(4); // the zlib stream without Qt's length
    QByteArray contents("[");
    for (int i = 0; i < 128; ++i)
        contents += "4 0 R ";
    contents += "]";

    QByteArray pdf("%PDF-1.4\n");
    QList<qsizetype> offsets;
    auto object = [&](const QByteArray& body) {
        offsets << pdf.size();
        pdf += QByteArray::number(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
           + QByteArray(withFont ? "/Resources << /Font << /F1 5 0 R >> >> " : "") + "/Contents " + contents + " >>");
    object("<< /Length " + QByteArray::number(deflated.size()) + " /Filter /FlateDecode >>\nstream\n" + deflated
           + "\nendstream");
    if (withFont)
        object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
           + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// 16 MB of the same operators.
QByteArray filled(const QByteArray& unit)
{
    QByteArray content;
    content.reserve(16 * 1024 * 1024 + unit.size());
    while (content.size() < 16 * 1024 * 1024)
        content += unit;
    return content;
}

// A small PDF whose one page draws the same compressed content stream over
// and over: a few kilobytes that unpack to about 2 GB of drawing operators.
// Reading its text takes tens of seconds of CPU.
QByteArray hostilePdf()
{
    return repeatedPagePdf(filled("1 w\n"), false);
}

// The same with text shown over and over: about 2 GB of text drawing, every
// word of which a reading of the page's text keeps.
QByteArray textBombPdf()
{
    return repeatedPagePdf(
        filled("BT /F1 9 Tf 72 700 Td " + QByteArray("(Many words to keep) Tj 0 -1 Td ").repeated(50) + "ET\n"), true);
}

// The processes whose command line holds text (the reader's, by its file).
QList<pid_t> processesWith(const QByteArray& text)
{
    QList<pid_t> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number || pid == ::getpid())
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(text))
            found << pid;
    }
    return found;
}

class ReaderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString write(const QString& name, const QByteArray& data)
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        return file.fileName();
    }
    QTemporaryDir dir;
};

} // namespace

TEST_F(ReaderTest, TheReaderProgramAnswersForOneFile)
{
    const QString path = write("notes.md", "# Plan");
    auto read = ProjectContext::referenceFinish("notes.md", runProcess(ProjectContext::referenceCommand(path, {reader})));
    ASSERT_TRUE(read) << read.error().description().toStdString();
    EXPECT_EQ(*read, QStringLiteral("Text excerpt\n# Plan"));

    // Its failures keep their own texts.
    read = ProjectContext::referenceFinish("gone.md",
                                           runProcess(ProjectContext::referenceCommand(dir.filePath("gone.md"), {reader})));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().description(), QStringLiteral("gone.md could not be read: no such file or directory."));

    // A name that looks like an option is still a file.
    const QString dashed = write("-v.md", "dash");
    read = ProjectContext::referenceFinish("-v.md", runProcess(ProjectContext::referenceCommand(dashed, {reader})));
    ASSERT_TRUE(read) << read.error().description().toStdString();
    EXPECT_EQ(*read, QStringLiteral("Text excerpt\ndash"));

    // Recognition runs in one thread.
    EXPECT_EQ(ProjectContext::referenceCommand(dashed, {reader}).environment->value("OMP_THREAD_LIMIT"), "1");

    // No reader: a failure that says so, not a hang or a crash.
    read = ProjectContext::referenceFinish(
        "notes.md", runProcess(ProjectContext::referenceCommand(path, {dir.filePath("no-reader")})));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().description(), QStringLiteral("References cannot be read here: the reader is missing."));
}

TEST_F(ReaderTest, AFileThatTakesTooLongIsStoppedAtItsLimitAndNamed)
{
    const QString path = write("bomb.pdf", hostilePdf());
    QElapsedTimer clock;
    clock.start();
    const auto read = ProjectContext::referenceFinish(
        "bomb.pdf", runProcess(ProjectContext::referenceCommand(path, {reader, std::chrono::milliseconds(1500)})));
    const qint64 elapsed = clock.elapsed();
    ASSERT_FALSE(read) << "the hostile PDF was read: " << read->left(200).toStdString();
    EXPECT_EQ(read.error().description(), QStringLiteral("Reading bomb.pdf took too long. Choose a smaller or simpler file."));
    EXPECT_LT(elapsed, 4000) << "the reading was not stopped at its limit";
    EXPECT_TRUE(processesWith(QFile::encodeName(path)).isEmpty()) << "the reader outlived its limit";
}

TEST_F(ReaderTest, ThePalettesEndNeverWaitsForAReading)
{
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
    const QString path = write("slow.pdf", hostilePdf());
    AppDelegate::Parts parts;
    parts.bundlePath = dir.filePath("Brindel.app");
    parts.resourceDirectory = dir.filePath("resources");
    parts.referenceReader = reader;
    auto delegate = std::make_unique<AppDelegate>(parts);
    delegate->buildWindow();
    delegate->contextPage().startAssembly = [](const QVariantMap&, auto) { return std::make_unique<QObject>(); };
    delegate->contextPage().chooseReferenceFiles = [&] { return QStringList{path}; };

    // A newer revision ends the reading at once.
    delegate->contextPage().addReference();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !processesWith(QFile::encodeName(path)).isEmpty(); }, 5000))
        << "the reader did not start";
    delegate->contextPage().rebuildContext();
    EXPECT_TRUE(QTest::qWaitFor([&] { return processesWith(QFile::encodeName(path)).isEmpty(); }, 1000))
        << "a superseded reading runs on";

    // Quitting while a file is read: the delegate goes at once and takes the
    // reader with it.
    delegate->contextPage().addReference();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !processesWith(QFile::encodeName(path)).isEmpty(); }, 5000))
        << "the reader did not start";
    QElapsedTimer clock;
    clock.start();
    delegate.reset();
    EXPECT_LT(clock.elapsed(), vantle::test::scaledMs(500));
    EXPECT_TRUE(QTest::qWaitFor([&] { return processesWith(QFile::encodeName(path)).isEmpty(); }, 1000))
        << "the reader outlived the palette";
    qunsetenv("XDG_CONFIG_HOME");
}

TEST_F(ReaderTest, AReadingEndsAtTheReadersOwnMemoryLimit)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' shadow memory cannot live under a memory limit";
#endif
    // The reader's limit (1 GiB) lowered for the test, so that reaching it
    // takes a second; the time limit would come far later.
    const QString path = write("words.pdf", textBombPdf());
    ProcessSpec spec = ProjectContext::referenceCommand(path, {reader, std::chrono::milliseconds(20000)});
    spec.environment->insert(QStringLiteral("VANTLE_READER_MEMORY_MB"), QStringLiteral("96"));
    QElapsedTimer clock;
    clock.start();
    const auto read = ProjectContext::referenceFinish("words.pdf", runProcess(spec));
    ASSERT_FALSE(read) << "the PDF was read: " << read->left(200).toStdString();
    EXPECT_EQ(read.error().description(), QStringLiteral("words.pdf is too large or too complex to read."));
    EXPECT_LT(clock.elapsed(), 15000);
}

TEST_F(ReaderTest, TheReaderEndsAtItsOwnDeadlineWhateverItsParentDoes)
{
    const QString path = write("slow.pdf", hostilePdf());
    ProcessSpec spec = ProjectContext::referenceCommand(path, {reader, std::chrono::milliseconds(0)});
    spec.environment->insert(QStringLiteral("VANTLE_READER_SECONDS"), QStringLiteral("1"));
    // Only a backstop: the reader ends long before.
    spec.deadline = std::chrono::milliseconds(8000);
    QElapsedTimer clock;
    clock.start();
    const ProcessResult result = runProcess(spec);
    EXPECT_NE(result.outcome, ProcessResult::Outcome::TimedOut);
    EXPECT_LT(clock.elapsed(), 4000);
    const auto read = ProjectContext::referenceFinish("slow.pdf", result);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().description(), QStringLiteral("slow.pdf is too large or too complex to read."));
}

TEST_F(ReaderTest, AFileNamedAsTextThatHoldsNoTextIsRefused)
{
    struct Case {
        const char* name;
        QByteArray data;
        QString expected; // the excerpt, or the failure
    };
    QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    for (int i = 0; i < 200; ++i)
        png += char(i * 37 % 256);
    QByteArray noise;
    for (int i = 0; i < 4000; ++i)
        noise += char((i * 7919 + 13) % 256);
    const Case cases[] = {
        {"image.txt", png, QStringLiteral("image.txt is not a text file: its contents are not text.")},
        {"noise.md", noise, QStringLiteral("noise.md is not a text file: its contents are not text.")},
        {"empty.txt", {}, QStringLiteral("Text excerpt\n")},
        // A stray bad byte or two in a text is still a text.
        {"latin.txt", "caf\xe9 au lait, cr\xe8me br\xfbl\xe9" "e and a long line of ordinary words",
         QString::fromUtf8("Text excerpt\ncaf\uFFFD au lait, cr\uFFFDme br\uFFFDl\uFFFDe and a long line of ordinary words")},
        {"tabs.csv", "a\tb\r\nc\td\r\n", QStringLiteral("Text excerpt\na\tb\r\nc\td\r\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(QString::fromLatin1(c.name), c.data);
        const auto read = ProjectContext::referenceFinish(
            QString::fromLatin1(c.name), runProcess(ProjectContext::referenceCommand(path, {reader})));
        EXPECT_EQ(read ? *read : read.error().description(), c.expected);
    }
}
