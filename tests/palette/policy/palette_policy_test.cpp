// The palette's three safety rules: exact official addresses, packet bounds
// and the import of hand-off files.
#include "palette/policy/OfficialSites.h"
#include "palette/policy/Policy.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace vantle;

namespace {

// Answers whether the rule accepts the address, and on the way checks what comes with the answer:
// an accepted address must equal the input character for character, a refused one must carry
// invalidURL. The callers therefore assert only the yes or no. The checks are EXPECT because
// gtest's ASSERT macros need a function that returns void.
bool passes(const QString& address)
{
    const auto result = Policy::https(address);
    if (result)
        EXPECT_EQ(*result, address) << "an accepted address comes back unchanged";
    else
        EXPECT_EQ(result.error(), PolicyError::invalidURL);
    return result.has_value();
}

} // namespace

TEST(PaletteDestinations, SixOfficialRootsAndSevenExactHosts)
{
    const QList<Destination> expected{
        {"ChatGPT", "https://chatgpt.com/"},
        {"Claude", "https://claude.ai/"},
        {"Grok", "https://grok.com/"},
        {"Gemini", "https://gemini.google.com/"},
        {"Kimi", "https://www.kimi.com/"},
        {"Microsoft Copilot", "https://copilot.microsoft.com/"},
    };
    EXPECT_EQ(Destination::all(), expected);
    EXPECT_EQ(Destination::hosts(),
              (QSet<QString>{"chatgpt.com", "claude.ai", "grok.com", "gemini.google.com", "www.kimi.com",
                             "kimi.com", "copilot.microsoft.com"}));
    for (const Destination& destination : Destination::all())
        EXPECT_TRUE(passes(destination.url)) << destination.url.toStdString();
}

// The host is matched without regard to case, yet CLAUDE.AI comes back in capitals. An explicit
// port 443 and a missing path are both fine, and a colon, an @ or a second question mark after the
// authority is plain path, query or fragment text, not a port or credentials.
TEST(PaletteHttpsRule, AcceptsExactOfficialAddressesCharacterForCharacter)
{
    const QStringList accepted{
        "https://claude.ai/chat/synthetic?x=1#part",
        "https://CLAUDE.AI/Chat/Mixed?Case=Kept#Frag",
        "https://kimi.com/",
        "https://www.kimi.com/chat/abc",
        "https://claude.ai:443/",
        "https://claude.ai",
        "https://chatgpt.com/c/a%20b?q=%2F&r=a:b@c/d?e#x/y?z:@",
        "https://gemini.google.com/app/1234abcd",
        "https://grok.com/?q=!$&'()*+,;=~_-.",
    };
    for (const QString& address : accepted)
        EXPECT_TRUE(passes(address)) << address.toStdString();
}

// Each entry must fail with invalidURL, which passes() checks. The scheme is stricter than the
// host: HTTPS in capitals is refused although a host in capitals is accepted. The port is judged
// as written, so 0443 and a bare colon fail even though a URL parser could read them as 443 or the
// default.
TEST(PaletteHttpsRule, RejectsEverythingElse)
{
    // The address that ends in NUL is built with an explicit length of 19, 18 visible characters
    // and the NUL itself. Without the length the string would stop before the NUL and become an
    // acceptable address.
    const QStringList rejected{
        // scheme
        "", "http://chatgpt.com/", "HTTPS://claude.ai/", "javascript:alert(1)", "file:///tmp/a",
        "https:claude.ai/", "//claude.ai/", "claude.ai", "https:///claude.ai/", "ftp://claude.ai/",
        // host: exact membership only
        "https://attacker.chatgpt.com/", "https://claude.ai.attacker.example/", "https://google.com/",
        "https://www.claude.ai/", "https://www.chatgpt.com/", "https://api.kimi.com/", "https://claude.ai./",
        "https://cl%61ude.ai/", "https://claud%C3%A9.ai/", "https://claudé.ai/", "https://claude。ai/",
        "https://[::1]/", "https://127.0.0.1/", "https://claude.ai@attacker.example/",
        "https://attacker.example#@claude.ai/", "https://attacker.example?@claude.ai/",
        "https://attacker.example/@claude.ai/", "https://claude.ai%2Fattacker.example/",
        // port
        "https://claude.ai:444/", "https://claude.ai:80/", "https://claude.ai:/", "https://claude.ai:0443/",
        "https://claude.ai:443x/", "https://claude.ai:443:443/",
        // credentials
        "https://u:p@claude.ai/", "https://u@claude.ai/", "https://@claude.ai/", "https://:@claude.ai/",
        // controls, spaces, backslashes, anywhere
        "https://claude.ai/\n", "https://claude.ai/a b", "https://claude.ai/?q=a\tb", "https://claude.ai/#a\nb",
        "https://claude.ai/#\x7f", "https://claude.ai/\r", " https://claude.ai/", "https://claude.ai\\@attacker.example/",
        "https://claude.ai/a\\b", "https://claude.ai/#\\", QString::fromUtf16(u"https://claude.ai/\0", 19),
        // outside the URI grammar
        "https://claude.ai/%zz", "https://claude.ai/%4", "https://claude.ai/a#b#c", "https://claude.ai/<x>",
        "https://claude.ai/\"", "https://claude.ai/`", "https://claude.ai/{", "https://claude.ai/|",
        "https://claude.ai/^", "https://claude.ai/ü", "https://claude.ai/[x]",
    };
    for (const QString& address : rejected)
        EXPECT_FALSE(passes(address)) << address.toStdString();
}

TEST(PaletteHttpsRule, LengthIsCountedInCharactersUpTo16384)
{
    // The prefix has 18 characters, so 16366 letters fill the address to exactly 16384, which
    // passes. One more letter makes 16385, which fails.
    const QString prefix = QStringLiteral("https://claude.ai/");
    const QString exact = prefix + QString(16384 - prefix.size(), u'a');
    EXPECT_TRUE(passes(exact));
    EXPECT_FALSE(passes(exact + u'a'));
}

// The bound is 65536 bytes of UTF-8, not QString units. Allowing empty text lifts the refusal of
// empty and blank text and nothing else: a NUL still fails with it. Refusals carry invalidText,
// whatever the reason.
TEST(PalettePacketRule, BoundsNulAndBlankText)
{
    // 21845 of these make 65535 bytes, so one ASCII letter reaches the limit and two pass it. That
    // text has only 21847 UTF-16 units, so a limit counted in units would wrongly let it through.
    const QString euro = QString::fromUtf8("\xe2\x82\xac"); // three UTF-8 bytes
    // 16384 of these are exactly 65536 bytes but 32768 UTF-16 units; one more jumps to 65540
    // bytes, as the size grows in steps of four.
    const QString emoji = QString::fromUtf8("\xf0\x9f\x98\x80"); // four UTF-8 bytes, two UTF-16 units
    const struct {
        const char* what;
        QString text;
        bool allowEmpty;
        bool ok;
    } cases[] = {
        {"65536 ASCII bytes", QString(65536, u'x'), false, true},
        {"65537 ASCII bytes", QString(65537, u'x'), false, false},
        {"65536 bytes of three-byte characters", euro.repeated(21845) + u'x', false, true},
        {"65537 bytes of three-byte characters", euro.repeated(21845) + "xx", false, false},
        {"65536 bytes of four-byte characters", emoji.repeated(16384), false, true},
        {"65540 bytes of four-byte characters", emoji.repeated(16385), false, false},
        {"NUL", QString::fromUtf16(u"a\0b", 3), false, false},
        {"lone surrogate", QString(QChar(0xD800)) + "text", false, false},
        {"NUL with empty allowed", QString::fromUtf16(u"\0", 1), true, false},
        {"empty", QString(), false, false},
        {"empty allowed", QString(), true, true},
        {"blank", QStringLiteral(" \n\t \r\n"), false, false},
        {"blank allowed", QStringLiteral(" \n\t \r\n"), true, true},
        {"text", QStringLiteral("Synthetic selected text"), false, true},
    };
    for (const auto& c : cases) {
        const auto result = Policy::packet(c.text, c.allowEmpty);
        EXPECT_EQ(result.has_value(), c.ok) << c.what;
        if (result)
            EXPECT_EQ(*result, c.text) << c.what;
        else
            EXPECT_EQ(result.error(), PolicyError::invalidText) << c.what;
    }
    // Blank text is refused, but surrounding white space is not trimmed from text that passes.
    EXPECT_EQ(Policy::packet(QStringLiteral("  padded\n")).value(), QStringLiteral("  padded\n"));
}

// The wording is pinned in full because it reaches the user: the self-test command prints the
// description of the broken rule on standard error.
TEST(PalettePolicyErrors, FixedDescriptions)
{
    EXPECT_EQ(describe(PolicyError::invalidURL),
              "Only an exact official HTTPS URL on port 443, without credentials or controls, is allowed.");
    EXPECT_EQ(describe(PolicyError::invalidText),
              "Reviewed text and replies must be nonempty UTF-8, at most 64 KiB, without NUL characters.");
    EXPECT_EQ(describe(PolicyError::invalidFile), "Choose a regular non-symlink .md or .txt file of at most 64 KiB.");
}

// gtest builds a new fixture for each test, so every test starts with an empty directory of its
// own, which is removed with the fixture.
class PaletteHandoffFile : public ::testing::Test {
protected:
    QTemporaryDir dir;

    // Creates or overwrites a file in the test's directory and returns its full path, ready for
    // read(). The QFile is closed when it goes out of scope, so the bytes are flushed before the
    // caller opens the path.
    QString write(const QString& name, const QByteArray& bytes)
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }
    static std::expected<QString, HandoffError> read(const QString& path)
    {
        return Policy::readHandoff(QUrl::fromLocalFile(path));
    }
    // The error is a variant of a rule error and a file system error. The alternative is tested
    // before std::get, which would otherwise throw, so a file system error simply counts as not
    // matching.
    static bool failsWith(const std::expected<QString, HandoffError>& result, PolicyError error)
    {
        return !result && std::holds_alternative<PolicyError>(result.error())
            && std::get<PolicyError>(result.error()) == error;
    }
};

// The suffix is compared without case and only its last part counts. Empty and blank files are
// imported, unlike packets that must have text. One leading byte order mark is dropped; of two,
// the second stays in the text as U+FEFF.
TEST_F(PaletteHandoffFile, ReadsMarkdownAndTextFiles)
{
    const struct {
        const char* name;
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"notes.md", "# Notes\nline", "# Notes\nline"},
        {"NOTES.TXT", "upper-case extension", "upper-case extension"},
        {"mixed.Md", "x", "x"},
        {"archive.tar.txt", "last suffix counts", "last suffix counts"},
        {"empty.md", "", ""},
        {"blank.txt", "  \n ", "  \n "},
        {"bom.md", "\xef\xbb\xbfhello", "hello"},
        {"two-boms.md", "\xef\xbb\xbf\xef\xbb\xbfhello", QString(QChar(0xFEFF)) + "hello"},
        {"utf8.txt", "caf\xc3\xa9 \xf0\x9f\x98\x80", QString::fromUtf8("caf\xc3\xa9 \xf0\x9f\x98\x80")},
        {"limit.txt", QByteArray(65536, 'x'), QString(65536, u'x')},
    };
    for (const auto& c : cases) {
        const auto result = read(write(c.name, c.bytes));
        // This must stop the test, because the next line dereferences the result and that is
        // undefined when it holds an error.
        ASSERT_TRUE(result.has_value()) << c.name << ": " << describe(result.error()).toStdString();
        EXPECT_EQ(*result, c.text) << c.name;
    }
}

// The link, the folder and the pipe all have an accepted suffix, and the link points to a readable
// file, so it is the kind of item that gets them refused. Malformed UTF-8 counts as invalidFile
// too, not as invalidText.
TEST_F(PaletteHandoffFile, RefusesWhatIsNotASmallRegularTextFile)
{
    const QString target = write("target.md", "fine");
    ASSERT_EQ(::symlink(target.toLocal8Bit().constData(), dir.filePath("link.md").toLocal8Bit().constData()), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.md"));
    // Nothing ever writes to this pipe, so a plain blocking open for reading would wait forever.
    // The timer below covers that.
    ASSERT_EQ(::mkfifo(dir.filePath("pipe.md").toLocal8Bit().constData(), 0600), 0);

    const QStringList refused{
        dir.filePath("link.md"),
        dir.filePath("folder.md"),
        dir.filePath("pipe.md"),
        write("large.md", QByteArray(65537, 'x')),
        write("notes.markdown", "x"),
        write("notes.rtf", "x"),
        write("noextension", "x"),
        write(".md", "hidden file without an extension"),
        write("bad1.txt", "\xff"),
        write("bad2.txt", "\xc0\xaf"),           // overlong
        write("bad3.txt", "\xed\xa0\x80"),       // surrogate
        write("bad4.txt", "\xf4\x90\x80\x80"),   // above U+10FFFF
        write("bad5.txt", "ok \xe2\x82"),        // cut short
    };
    QElapsedTimer timer;
    timer.start();
    for (const QString& path : refused)
        EXPECT_TRUE(failsWith(read(path), PolicyError::invalidFile)) << path.toStdString();
    EXPECT_LT(timer.elapsed(), 5000) << "a FIFO must not block the import";

    EXPECT_TRUE(failsWith(Policy::readHandoff(QUrl("https://claude.ai/a.md")), PolicyError::invalidFile));
    EXPECT_TRUE(failsWith(Policy::readHandoff(QUrl()), PolicyError::invalidFile));
    const QString fine = write("fine.md", "fine");
    // The path begins with a slash, so the server name becomes the URL's host. A file URL that
    // names another machine is refused even though the same path exists here; localhost, just
    // below, is taken as local.
    EXPECT_TRUE(failsWith(Policy::readHandoff(QUrl("file://server.example" + fine)), PolicyError::invalidFile));
    EXPECT_EQ(Policy::readHandoff(QUrl("file://localhost" + fine)).value_or("failed"), "fine");
}

TEST_F(PaletteHandoffFile, ItemsThatCannotBeOpenedAreJudgedAsTheyStand)
{
    // A socket cannot be opened for reading at all; it is still refused as
    // what it is, not with the open error.
    const QByteArray socketPath = dir.filePath("socket.md").toLocal8Bit();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, so that the zeroed structure keeps a NUL after the copied path.
    ASSERT_LT(size_t(socketPath.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
    // Binding is what creates the socket's entry in the directory; nothing needs to listen on it.
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_TRUE(failsWith(read(QString::fromLocal8Bit(socketPath)), PolicyError::invalidFile));
    ::close(fd);

    // The skip ends the test here, so the socket part above still runs for root, for whom mode 0
    // would not deny reading.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    // Too large and unreadable: the size decides before the permission does.
    const QString locked = write("locked-large.md", QByteArray(65537, 'x'));
    // Mode 0 blocks opening the file but not asking for its size, which needs access to the
    // directory alone.
    ASSERT_EQ(::chmod(locked.toLocal8Bit().constData(), 0), 0);
    EXPECT_TRUE(failsWith(read(locked), PolicyError::invalidFile));
}

TEST_F(PaletteHandoffFile, NulInTheFileIsATextError)
{
    // The explicit size keeps the NUL and the b after it. A NUL is valid UTF-8, so the file is not
    // refused for its encoding as the malformed ones are; the error is the one the packet rule
    // gives.
    EXPECT_TRUE(failsWith(read(write("nul.txt", QByteArray("a\0b", 3))), PolicyError::invalidText));
}

// The names have an accepted suffix and the locked file is small, so no rule about the file
// decides first and the system's own error code must come through. Compare the oversized locked
// file above, which is refused as invalidFile.
TEST_F(PaletteHandoffFile, FileSystemErrorsPassThrough)
{
    const auto missing = read(dir.filePath("missing.md"));
    ASSERT_FALSE(missing);
    ASSERT_TRUE(std::holds_alternative<FileSystemError>(missing.error()));
    EXPECT_EQ(std::get<FileSystemError>(missing.error()).code, ENOENT);
    // A file system error is described in the system's own words for the code, not by one of the
    // fixed descriptions.
    EXPECT_EQ(describe(missing.error()), QString::fromLocal8Bit(std::strerror(ENOENT)));

    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    const QString locked = write("locked.md", "secret");
    ASSERT_EQ(::chmod(locked.toLocal8Bit().constData(), 0), 0);
    const auto denied = read(locked);
    ASSERT_FALSE(denied);
    ASSERT_TRUE(std::holds_alternative<FileSystemError>(denied.error()));
    EXPECT_EQ(std::get<FileSystemError>(denied.error()).code, EACCES);
}
