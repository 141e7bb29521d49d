// The context packet script run as a child process, and reference files read
// into excerpts.
#include "palette/routes/ProjectContext.h"
#include "platform/reader/TextRecognizer.h"
#include "support/TextImage.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace vantle;
using namespace vantle::palette;

namespace {

// The interpreter is a command list, the form Runtime takes it in. The absolute path keeps the
// runs from depending on PATH.
const QStringList python{QStringLiteral("/usr/bin/python3")};

// Each test writes its own context_packet.py into a temporary directory with script(), then hands
// that directory to ProjectContext::assemble through runtime(). The directory is deleted with the
// fixture, and with it the pid files and records that the scripts leave there.
class AssembleTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // Opening with WriteOnly truncates, so a test can call this in a loop and each call replaces
    // the script before. The file is closed, and so flushed, when the function returns, which is
    // before a child process can read it. A failed assertion here ends only this helper.
    void script(const QByteArray& body)
    {
        QFile file(dir.path() + "/context_packet.py");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(body);
    }
    // Tests that wait for a script to be stopped pass a short limit; the others get the one
    // ProjectContext itself uses.
    ProjectContext::Runtime runtime(std::chrono::milliseconds limit = ProjectContext::assemblyLimit) const
    {
        return {dir.path(), python, limit};
    }
    QTemporaryDir dir;
};

// The decoding tests make their broken answers by replacing pieces of this text. The search
// strings must match it to the space: a replace that finds nothing leaves a complete answer, which
// then decodes where a failure is expected.
const char* fullAnswer =
    R"({"packet": "P", "model": "Claude", "alternatives": ["Claude", "Grok"], "reason": "r", "edges": 3, "links": 2, "project": true, "truncated": false})";

} // namespace

// A failed assert in the script ends Python with a nonzero status, so a command line without
// isolated mode or with bytecode writing shows up as an error result. The values asserted below
// are built from the input, which shows that the source really reached the script on its standard
// input.
TEST_F(AssembleTest, SendsTheSourceAndDecodesTheAnswer)
{
    // The script checks its own command line and echoes what it was given.
    script(R"(import json, sys
assert sys.flags.isolated and sys.dont_write_bytecode, sys.flags
src = json.load(sys.stdin)
print(json.dumps({"packet": src["app"] + "|" + src["task"], "model": "", "reason": "none",
  "edges": len(src["references"]), "links": 0, "project": False, "truncated": True}))
)");
    // The é has to survive the way to the script and back; json.dumps returns it as an escape,
    // which the decoder must undo. The single entry in the reference list is what makes edges 1.
    const QVariantMap source{{"app", QStringLiteral("Editor \u00e9")},
                             {"task", QStringLiteral("sum up")},
                             {"references", QVariantList{QVariantMap{{"name", "a"}, {"excerpt", "b"}}}}};
    const auto result = ProjectContext::assemble(source, runtime());
    ASSERT_TRUE(result) << result.error().description().toStdString();
    EXPECT_EQ(result->packet, QStringLiteral("Editor \u00e9|sum up"));
    EXPECT_EQ(result->edges, 1);
    // The script leaves the key "alternatives" out. That is accepted and gives an empty optional,
    // while a missing "links" is an error in the tests below.
    EXPECT_FALSE(result->alternatives.has_value());
    EXPECT_TRUE(result->truncated);
}

TEST(ContextResultTest, DecodingIsStrict)
{
    const auto full = ContextResult::decode(fullAnswer);
    ASSERT_TRUE(full);
    // The order is packet, model, alternatives, reason, edges, links, project, truncated; 3 and 2
    // differ so that swapped counts would be noticed.
    EXPECT_EQ(*full, (ContextResult{"P", "Claude", QStringList{"Claude", "Grok"}, "r", 3, 2, true, false}));
    // A null list is read like an absent one: the answer itself still decodes, and only the
    // optional is empty.
    EXPECT_FALSE(ContextResult::decode(QByteArray(fullAnswer).replace(R"("alternatives": ["Claude", "Grok"])",
                                                                      R"("alternatives": null)"))
                     ->alternatives);

    // Each of the replaced answers differs from the full one in a single value, so a failure
    // points at one check. Types are not converted: the text "3" is no count and 1 is no boolean.
    // A number must also be whole, so 3.5 fails, and anything after the first object spoils the
    // answer.
    const std::pair<const char*, QByteArray> failing[] = {
        {"links missing", QByteArray(fullAnswer).replace(R"("links": 2, )", "")},
        {"edges fractional", QByteArray(fullAnswer).replace(R"("edges": 3)", R"("edges": 3.5)")},
        {"edges as text", QByteArray(fullAnswer).replace(R"("edges": 3)", R"("edges": "3")")},
        {"project as number", QByteArray(fullAnswer).replace(R"("project": true)", R"("project": 1)")},
        {"model null", QByteArray(fullAnswer).replace(R"("model": "Claude")", R"("model": null)")},
        {"alternatives with a number", QByteArray(fullAnswer).replace(R"(["Claude", "Grok"])", R"(["Claude", 2])")},
        {"an array", "[1]"},
        {"two objects", QByteArray(fullAnswer) + " {}"},
        {"empty", ""},
    };
    for (const auto& [name, json] : failing)
        EXPECT_FALSE(ContextResult::decode(json)) << name;
}

TEST_F(AssembleTest, FailuresBecomeTheirMessages)
{
    // The body is a whole script, and the message is what the user would be shown for it.
    struct Case {
        const char* name;
        QByteArray body;
        QString message; // empty: any decoding message but the assembly text
    };
    // The first script prints valid JSON and still gets the assembly text, so the exit status
    // counts before the output is looked at. The second and third exit with 0 and get as far as
    // decoding, whose message then names the trouble, such as the missing key.
    const Case cases[] = {
        {"exit status 3", "import sys\nprint('{}')\nsys.exit(3)\n", ProjectContext::assemblyFailedText()},
        {"not JSON", "print('packet')\n", {}},
        {"links missing", "print('{\"packet\": \"p\", \"model\": \"\", \"reason\": \"\", \"edges\": 0, "
                          "\"project\": false, \"truncated\": false}')\n",
         QStringLiteral("The key \"links\" is missing.")},
        {"endless output is capped", "import sys\nwhile True: sys.stdout.write('x' * 65536)\n",
         ProjectContext::assemblyFailedText()},
    };
    for (const Case& c : cases) {
        script(c.body);
        // Three seconds are ample for the scripts that end by themselves and bound the one that
        // writes without end.
        const auto result = ProjectContext::assemble({{"app", "x"}}, runtime(std::chrono::seconds(3)));
        ASSERT_FALSE(result) << c.name;
        if (c.message.isEmpty())
            EXPECT_NE(result.error().description(), ProjectContext::assemblyFailedText()) << c.name;
        else
            EXPECT_EQ(result.error().description(), c.message) << c.name;
    }

    // With no script directory there is nothing to run, which is reported as a missing runtime and
    // not as a failed assembly.
    EXPECT_EQ(ProjectContext::assemble({}, {QString(), python}).error(), InboxFailure::missingRuntime());
    // The directory still holds the last script of the loop, so the interpreter is the only thing
    // missing here.
    EXPECT_EQ(ProjectContext::assemble({}, {dir.path(), {dir.path() + "/no-python"}}).error(),
              InboxFailure::missingRuntime());
}

TEST_F(AssembleTest, ASleepingScriptAndItsChildrenAreKilledAtTheLimit)
{
    // The script leaves a grandchild that holds the output open; both end.
    const QString pidFile = dir.path() + "/grandchild.pid";
    // The sleep process inherits the script's standard output. Killing Python alone would leave
    // that pipe open, and a reader waiting for its end would wait out the 60 seconds. The pid file
    // lies in the fixture's directory, where the test can read it after the run.
    script(QStringLiteral(R"(import subprocess, sys, time
child = subprocess.Popen(["sleep", "60"])
open(%1, "w").write(str(child.pid))
time.sleep(60)
)").arg(QStringLiteral("'") + pidFile + "'").toUtf8());
    QElapsedTimer timer;
    timer.start();
    // The limit must leave Python enough time to start, spawn the child and write the pid file; a
    // much shorter one would leave no pid to check.
    const auto result = ProjectContext::assemble({{"app", "x"}}, runtime(std::chrono::milliseconds(1500)));
    // The bound lies well above the 1.5 second limit and far below the 60 second sleeps, so
    // passing means that the call waited for neither process.
    EXPECT_LT(timer.elapsed(), 6000);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().description(), ProjectContext::assemblyFailedText());
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const pid_t grandchild = file.readAll().toInt();
    ASSERT_GT(grandchild, 0);
    bool gone = false;
    // Signal 0 delivers nothing and only asks whether the process exists. A killed process exists
    // until it is reaped, so the test asks up to 50 times, 50 ms apart, which is 2.5 seconds at
    // most.
    for (int i = 0; i < 50 && !gone; ++i) {
        gone = ::kill(grandchild, 0) != 0;
        if (!gone)
            ::usleep(50000);
    }
    EXPECT_TRUE(gone) << "the script's child outlived the limit";
}

TEST_F(AssembleTest, TheScriptWorksInAPrivateDirectoryGoneAfterEveryRun)
{
    // Each script records its working directory, leaves a child in its
    // group and deletes the directory it was given, then ends its own way.
    const QString record = dir.path() + "/record";
    // The record is written before the directory is deleted, and to a path outside it. The child's
    // output goes to DEVNULL, so unlike in the test above it does not hold the script's output
    // open, and the script's own end decides how the run ends. Deleting the directory makes the
    // clean-up meet one that is already gone.
    const QByteArray start = QStringLiteral(R"(import json, os, shutil, stat, subprocess, sys, time
cwd = os.getcwd()
child = subprocess.Popen(["sleep", "60"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
open(%1, "w").write(json.dumps({"cwd": cwd, "mode": stat.S_IMODE(os.stat(cwd).st_mode), "child": child.pid}))
shutil.rmtree(cwd)
)").arg(QStringLiteral("'") + record + "'").toUtf8();
    // One way for the script to end: the code is appended to the common start, and the limit goes
    // to the run.
    struct Ending {
        const char* name;
        QByteArray code;
        std::chrono::milliseconds limit;
    };
    // Twenty seconds are room that the first two scripts should not need; only the third is meant
    // to run into its limit. The answer is printed from a raw triple-quoted string because it is
    // full of double quotes.
    const Ending endings[] = {
        {"answers", QByteArray("print(r'''") + fullAnswer + "''')\n", std::chrono::seconds(20)},
        {"fails", "sys.exit(3)\n", std::chrono::seconds(20)},
        {"hangs past the limit", "time.sleep(60)\n", std::chrono::milliseconds(1500)},
    };
    // Taken before the runs, to check after each one that clean-up has not removed the directory
    // of the calling process.
    const QString caller = QDir::currentPath();
    // The script reports its directory as os.getcwd() gives it, with symbolic links resolved, so
    // the temporary path must be resolved too before the two can be compared.
    const QString base = QFileInfo(QDir::tempPath()).canonicalFilePath();
    for (const auto& [name, ending, limit] : endings) {
        script(start + ending);
        const auto result = ProjectContext::assemble({{"app", "x"}}, runtime(limit));
        EXPECT_EQ(bool(result), std::string(name) == "answers") << name;
        QFile file(record);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        const QJsonObject seen = QJsonDocument::fromJson(file.readAll()).object();
        // Removed so that the next round cannot read this round's record: if its script wrote
        // none, opening the file fails.
        file.remove();
        // For the path of a directory, absolutePath() is the parent and fileName() the last
        // component, so the two checks below cover the place and the prefix.
        const QFileInfo cwd(seen["cwd"].toString());
        EXPECT_EQ(cwd.absolutePath(), base) << name;
        EXPECT_TRUE(cwd.fileName().startsWith("vantle-context-")) << name << " " << cwd.filePath().toStdString();
        // The mode is octal: the owner may do everything, group and others nothing. JSON carries
        // it as the decimal number 448.
        EXPECT_EQ(seen["mode"].toInt(), 0700) << name;
        EXPECT_FALSE(cwd.exists()) << name;
        EXPECT_TRUE(QFileInfo(caller).isDir()) << name;
        const pid_t child = pid_t(seen["child"].toInt());
        ASSERT_GT(child, 0) << name;
        bool gone = false;
        // Up to 100 looks, 20 ms apart, give the system two seconds to end the child.
        for (int i = 0; i < 100 && !gone; ++i) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
            // The state letter follows the command name in parentheses, as in "123 (sleep) Z 1". A
            // zombie has ended and only waits to be reaped, so it counts as gone, as does a
            // process without a stat file.
            gone = !stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z ");
            if (!gone)
                ::usleep(20000);
        }
        EXPECT_TRUE(gone) << name << ": the script's child outlived it";
    }
}

TEST_F(AssembleTest, TheStandInSpeaksTheContract)
{
    // STAND_IN_DIR comes from the build. No limit is given, so the default of Runtime applies.
    const ProjectContext::Runtime standIn{QStringLiteral(STAND_IN_DIR), python};
    // The project is a directory that exists, and the answer is expected to say that a project was
    // used.
    const auto result = ProjectContext::assemble(
        {{"app", "Editor"}, {"selection", "def f(): pass"}, {"task", "review"}, {"project", dir.path()}}, standIn);
    ASSERT_TRUE(result) << result.error().description().toStdString();
    EXPECT_TRUE(result->packet.contains(QStringLiteral("Task: review")));
    EXPECT_TRUE(result->project);
    EXPECT_FALSE(result->model.isEmpty());
    ASSERT_TRUE(result->alternatives);
    // The model put forward must also head the list of alternatives; first() needs that list to
    // have an entry.
    EXPECT_EQ(result->alternatives->first(), result->model);
}

// ---------------------------------------------------------------------------
// References

namespace {

using vantle::test::textImage;

// Computes the CRC that PNG chunks carry, bit by bit and without a table, for the image that the
// test builds by hand. For the four bytes "IEND" it gives 0xae426082, the value written out in
// that image's last chunk.
quint32 crc32(const QByteArray& data)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : data) {
        // Without the cast, a byte above 0x7f would be sign-extended where char is signed and
        // would disturb the upper 24 bits.
        crc ^= quint8(byte);
        // Subtracting the lowest bit from 0 gives all ones when it is set and 0 when it is not, so
        // the polynomial is mixed in only for a set bit.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The whole answer for a file whose bytes are none of the three formats. Tests compare all of it,
// so the wording is part of what is checked.
const QString notAnImage = QStringLiteral(
    "Image reference only. Only PNG, JPEG and WebP images are read. Image data is not included.");

} // namespace

// The tests here put a file into a temporary directory, let ProjectContext::reference turn it into
// an excerpt, and compare the excerpt or the refusal text.
class ReferenceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // Uses EXPECT because GoogleTest's fatal assertions work only in functions that return void.
    // The file is closed on return, so its content is complete when the caller passes the path on.
    QString write(const QString& name, const QByteArray& data)
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        return file.fileName();
    }
    // Makes a file of an exact size without writing that many bytes: truncate() extends it, and
    // the added part reads as zero bytes after "hello".
    QString sparse(const QString& name, qint64 size)
    {
        const QString path = write(name, "hello");
        EXPECT_EQ(::truncate(QFile::encodeName(path).constData(), size), 0);
        return path;
    }
    QTemporaryDir dir;
};

TEST_F(ReferenceTest, OnlyRegularFilesUnderTheLimit)
{
    const QString small = write("small.txt", "short");
    const QString refused = ProjectContext::fileRefusedText();

    // The limit itself is already too large: 24,999,999 bytes are read and 25,000,000 are refused.
    // Only the start is compared, since the rest of the file is zero bytes.
    const auto under = ProjectContext::reference(sparse("under.txt", 24'999'999));
    ASSERT_TRUE(under);
    EXPECT_TRUE(under->startsWith(QStringLiteral("Text excerpt\nhello")));
    EXPECT_EQ(ProjectContext::reference(sparse("at.txt", 25'000'000)).error().description(), refused);

    // The target is a small text file that would be read under its own name, so the refusal is
    // about the link and not about what it points to.
    ASSERT_EQ(::symlink(QFile::encodeName(small).constData(), QFile::encodeName(dir.filePath("link.txt")).constData()), 0);
    EXPECT_EQ(ProjectContext::reference(dir.filePath("link.txt")).error().description(), refused);

    // What is there but no regular file is refused, and said to be what it
    // is; a FIFO at once, without waiting for a writer.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("pipe.txt")).constData(), 0600), 0);
    // The folder carries a text extension, so its name alone would pass for a readable file.
    ASSERT_TRUE(QDir().mkdir(dir.filePath("notes.md")));
    // The expected text is the file name, then what it is, then the usual refusal. The symbolic
    // link above gets the refusal alone.
    const std::pair<QString, QString> others[] = {
        {dir.filePath("pipe.txt"), "pipe.txt is a named pipe, not a regular file. " + refused},
        {dir.filePath("notes.md"), "notes.md is a folder, not a regular file. " + refused},
        {QStringLiteral("/dev/null"), "null is a device, not a regular file. " + refused},
    };
    for (const auto& [path, said] : others)
        EXPECT_EQ(ProjectContext::reference(path).error().description(), said);

    const auto missing = ProjectContext::reference(dir.filePath("missing.txt"));
    ASSERT_FALSE(missing);
    // The system's reason, with the file it is about.
    EXPECT_EQ(missing.error().description(), QStringLiteral("missing.txt could not be read: no such file or directory."));
}

TEST_F(ReferenceTest, TextFilesAreReadAsText)
{
    EXPECT_EQ(*ProjectContext::reference(write("empty.txt", "")), QStringLiteral("Text excerpt\n"));
    // The extension is compared in lower case.
    EXPECT_EQ(*ProjectContext::reference(write("NOTES.MD", "# Notes")), QStringLiteral("Text excerpt\n# Notes"));

    // 16384 bytes are read: a two-byte character cut at the boundary becomes
    // one replacement character, and nothing after it is read.
    QByteArray cut(16383, 'a');
    // After 16383 letters, the two bytes of é fall on either side of the 16384 mark.
    cut += "\xc3\xa9tail";
    const auto read = ProjectContext::reference(write("cut.json", cut));
    ASSERT_TRUE(read);
    // 5100 characters at most.
    EXPECT_EQ(*read, QStringLiteral("Text excerpt\n") + QString(5100, u'a'));

    // Characters are user-perceived: the 5100th is a whole emoji family
    // (7 code points, 11 UTF-16 code units), the flag after it is cut.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
    // Two regional indicators, four UTF-16 units in all, that are seen as one flag and must not be
    // split.
    const QString flag = QStringLiteral("\U0001F1EB\U0001F1F7");
    // The family is character 5100, so 5099 + 11 = 5110 UTF-16 units are kept. Counting units or
    // code points would cut inside the family.
    const QString text = QString(5099, u'a') + family + flag + QStringLiteral("b");
    EXPECT_EQ(*ProjectContext::reference(write("emoji.md", text.toUtf8())),
              QStringLiteral("Text excerpt\n") + QString(5099, u'a') + family);
    const QString accent = QStringLiteral("e\u0301");
    // Three characters are 11 + 2 + 11 = 24 UTF-16 units here, because the letter and its
    // combining accent count as one.
    EXPECT_EQ(ProjectContext::firstCharacters(family + accent + family + accent, 3), family + accent + family);
    EXPECT_EQ(ProjectContext::firstCharacters(QStringLiteral("e\u0301e\u0301x"), 2), QStringLiteral("e\u0301e\u0301"));
}

TEST_F(ReferenceTest, PdfPagesAreReadUpToTheirLimits)
{
    // Twelve pages; the third is long and the fifth has no text.
    const QString path = dir.filePath("Report.PDF");
    {
        // The painter is declared after the writer and so destroyed first. Both are gone at the
        // end of the block, which completes the file before it is read.
        QPdfWriter writer(path);
        writer.setPageSize(QPageSize(QPageSize::A4));
        // At 72 dots per inch a device unit is one point, so the coordinates below are points.
        writer.setResolution(72);
        QPainter painter(&writer);
        QFont font = painter.font();
        font.setPointSize(4);
        painter.setFont(font);
        for (int page = 1; page <= 12; ++page) {
            if (page > 1)
                writer.newPage();
            // The page stays in the document without text. It gets no heading in the excerpt but
            // still counts: with it the limit ends at page 10, while ten pages with text would
            // reach page 11.
            if (page == 5)
                continue;
            // Sixty lines of 50 letters are 3000 characters, more than the 2000 that one page may
            // give. Six points apart, the last line stands at 10 + 59 * 6 = 364 and still fits on
            // the page.
            if (page == 3) {
                for (int line = 0; line < 60; ++line)
                    painter.drawText(QPointF(10, 10 + line * 6), QString(50, QChar(u'a' + line % 26)));
            } else {
                painter.drawText(QPointF(40, 80), QStringLiteral("Page body %1").arg(page));
            }
        }
    }
    const auto read = ProjectContext::reference(path);
    ASSERT_TRUE(read) << read.error().description().toStdString();
    EXPECT_TRUE(read->startsWith(QStringLiteral("PDF text excerpt, up to 10 pages\nPage 1\nPage body 1\nPage 2\n")));
    EXPECT_TRUE(read->contains(QStringLiteral("Page 10\nPage body 10")));
    EXPECT_FALSE(read->contains(QStringLiteral("Page 11")));
    EXPECT_FALSE(read->contains(QStringLiteral("Page 5\n")));
    // The long page gives its first 2000 characters.
    const qsizetype start = read->indexOf(QStringLiteral("Page 3\n")) + 7;
    // The search includes the line break before the next heading, which leaves that separator out
    // of the 2000.
    const qsizetype end = read->indexOf(QStringLiteral("\nPage 4\n"));
    EXPECT_EQ(end - start, 2000);

    // The extension sends the file to the PDF reader, although there is no document behind the
    // header. A file that cannot be opened gets the same message as a locked one.
    EXPECT_EQ(ProjectContext::reference(write("broken.pdf", "%PDF-1.4 nothing")).error().description(),
              QStringLiteral("The PDF is locked or unavailable."));
}

TEST_F(ReferenceTest, ImagesGoToTextRecognition)
{
    const QImage image = textImage("QUARTERLY PLAN");
    // Any extension but PDF and the text ones goes to recognition.
    const QString path = dir.filePath("shot.scan");
    // The format is named because Qt cannot derive one from the extension ".scan".
    ASSERT_TRUE(image.save(path, "PNG"));
    const auto read = ProjectContext::reference(path);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->startsWith(QStringLiteral("Image text recognized on this computer\n"))) << read->toStdString();
    EXPECT_TRUE(read->contains(QStringLiteral("QUARTERLY PLAN"))) << read->toStdString();

    // A readable image without text has an answer of its own, apart from the one for an image that
    // recognition cannot handle.
    QImage blank(400, 200, QImage::Format_RGB32);
    blank.fill(Qt::white);
    ASSERT_TRUE(blank.save(dir.filePath("blank.png"), "PNG"));
    EXPECT_EQ(*ProjectContext::reference(dir.filePath("blank.png")),
              QStringLiteral("Image reference only. No readable text found."));
    // Source code outside the text list is not an image: it is not read.
    EXPECT_EQ(*ProjectContext::reference(write("main.cpp", "int main() {}")), notAnImage);
    // A broken PNG: recognition is unavailable for it.
    EXPECT_EQ(*ProjectContext::reference(write("broken.png", "\x89PNG\r\n\x1a\nnothing")),
              QStringLiteral("Image reference only. Text recognition unavailable on this computer. "
                             "Image data is not included."));
}

TEST_F(ReferenceTest, AnImageIsReadOnlyAsTheRasterFormatItsBytesName)
{
    // The text the other file holds.
    ASSERT_TRUE(textImage("QUARTERLY PLAN").save(dir.filePath("secret.png"), "PNG"));
    // A ".png" that is really a drawing pulling the other file in.
    const QByteArray svg = R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )"
                           R"(width="900" height="160"><image x="0" y="0" width="900" height="160" xlink:href=")"
                           + QFile::encodeName(dir.filePath("secret.png")) + R"("/></svg>)";
    // The same drawing is tried under a raster name, its true name and another raster name, so the
    // extension can neither let it in nor change the answer.
    for (const QString& name : {QStringLiteral("diagram.png"), QStringLiteral("diagram.svg"), QStringLiteral("d.jpg")}) {
        const auto read = ProjectContext::reference(write(name, svg));
        ASSERT_TRUE(read) << name.toStdString();
        // Had the drawing been rendered, the linked picture would be part of it and its words
        // would be recognized. Their absence shows that the other file was not pulled in.
        EXPECT_FALSE(read->contains("QUARTERLY")) << "another file was read through " << name.toStdString();
        EXPECT_EQ(*read, notAnImage) << name.toStdString();
    }
    // The same text as a real PNG named anything is read.
    ASSERT_TRUE(textImage("QUARTERLY PLAN").save(dir.filePath("real.jpg"), "PNG"));
    EXPECT_TRUE(ProjectContext::reference(dir.filePath("real.jpg"))->contains("QUARTERLY PLAN"));
}

TEST_F(ReferenceTest, LargeImagesAreScaledDownOrRefusedAsTooLarge)
{
    // The recogniser gets a long side of at most 4000 pixels, either way round.
    for (const QSize size : {QSize(6000, 900), QSize(700, 9000)}) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::white);
        QByteArray png;
        QBuffer buffer(&png);
        // The image is encoded into memory, since prepared() takes the bytes of a file and not a
        // path.
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"));
        const auto prepared = TextRecognizer::prepared(png);
        ASSERT_TRUE(prepared) << prepared.error().detail.toStdString();
        EXPECT_EQ(std::max(prepared->width(), prepared->height()), TextRecognizer::maxSide);
        // The sides keep their ratio: 6000 x 900 becomes 4000 x 600, and 700 x 9000 becomes 311 x
        // 4000, with the fraction of 311.1 dropped.
        EXPECT_EQ(prepared->size(), size.scaled(4000, 4000, Qt::KeepAspectRatio));
    }
    // 20000 x 20000 pixels: refused without decoding, and said so.
    QByteArray ihdr("IHDR");
    // Width and height are stored with the highest byte first: 20000 is 0x4e20 and becomes 00 00
    // 4e 20.
    for (quint32 side : {20000u, 20000u})
        ihdr += QByteArray(1, char(side >> 24)) + char(side >> 16) + char(side >> 8) + char(side);
    // Bit depth 8 and colour type 2, true colour, then zeros for compression, filter and
    // interlace. The length is passed because the literal holds NUL bytes, at which a plain C
    // string would end.
    ihdr += QByteArray("\x08\x02\x00\x00\x00", 5);
    // A chunk's CRC covers its type and data but not the length in front.
    const quint32 crc = crc32(ihdr);
    // The eight signature bytes and the length of the header data: 4 + 4 + 5 = 13, or 0x0d.
    QByteArray huge("\x89PNG\r\n\x1a\n\x00\x00\x00\x0d", 12);
    huge += ihdr + char(crc >> 24) + char(crc >> 16) + char(crc >> 8) + char(crc);
    // qCompress puts four bytes with the original size before the zlib stream. PNG wants the bare
    // stream, so mid(4) drops them. The 64 bytes are far too few for the size the header claims,
    // so the answer has to come from that size and not from decoded pixels.
    const QByteArray idat = "IDAT" + qCompress(QByteArray(64, '\0')).mid(4);
    const quint32 idatCrc = crc32(idat);
    // The length field counts the data only, so the four letters of the type are taken off.
    const qsizetype idatLength = idat.size() - 4;
    huge += QByteArray(1, char(idatLength >> 24)) + char(idatLength >> 16) + char(idatLength >> 8) + char(idatLength);
    huge += idat + char(idatCrc >> 24) + char(idatCrc >> 16) + char(idatCrc >> 8) + char(idatCrc);
    // The closing chunk: length 0, the type and its fixed CRC, 12 bytes in all.
    huge += QByteArray("\x00\x00\x00\x00IEND\xae\x42\x60\x82", 12);
    EXPECT_EQ(*ProjectContext::reference(write("huge.png", huge)),
              QStringLiteral("Image reference only. The image is too large for text recognition. "
                             "Image data is not included."));
}

// The input is given its length of 6, since a literal would otherwise end at the first NUL. The
// excerpt closes the gaps and puts nothing in their place.
TEST_F(ReferenceTest, NulBytesAreLeftOut)
{
    // A NUL would fail the packet's review without a word of which file.
    EXPECT_EQ(*ProjectContext::reference(write("nul.txt", QByteArray("a\0b\0\0c", 6))), QStringLiteral("Text excerpt\nabc"));
}
