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

// A small PDF whose one page draws the same compressed content stream over
// and over: a few kilobytes that unpack to about 2 GB of drawing operators.
// Reading its text takes tens of seconds of CPU.
QByteArray hostilePdf()
{
    QByteArray content;
    const QByteArray op("1 w\n");
    content.reserve(16 * 1024 * 1024);
    while (content.size() < 16 * 1024 * 1024)
        content += op;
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
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + contents + " >>");
    object("<< /Length " + QByteArray::number(deflated.size()) + " /Filter /FlateDecode >>\nstream\n" + deflated
           + "\nendstream");
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
           + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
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
