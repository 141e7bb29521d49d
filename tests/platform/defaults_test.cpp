// User defaults against real INI files in a temporary config home.
#include "platform/Defaults.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>
#include <sys/stat.h>

using namespace vantle;

namespace {

// Checks how Defaults stores typed values in one INI file per domain, how it reads text it did not
// write, and how the home directory behind the default location is chosen. The fixture points
// XDG_CONFIG_HOME at a temporary directory before each test and restores it afterwards, so
// Defaults objects belong inside the test body. Tests put data in through the setters or
// writeFile() and look at it through the typed getters or the raw bytes from readFile(). The
// DefaultsHome tests do without the fixture and handle the environment themselves.
class DefaultsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        m_old = qgetenv("XDG_CONFIG_HOME");
        // Kept apart from the value because an unset variable and an empty one both read as empty,
        // and TearDown() must unset the first but put back the second.
        m_hadOld = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", configHome().toLocal8Bit());
    }
    void TearDown() override
    {
        if (m_hadOld)
            qputenv("XDG_CONFIG_HOME", m_old);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }
    // A subdirectory that nobody has made yet, so a test can see whether Defaults creates it, or
    // put a plain file in its place.
    QString configHome() const { return m_home.path() + QStringLiteral("/config"); }

    // Writes the domain's file as a person would.
    void writeFile(const QString& domain, const QByteArray& text)
    {
        // A failed ASSERT leaves only this helper, not the calling test, which carries on with the
        // failure recorded.
        ASSERT_TRUE(QDir().mkpath(configHome() + QStringLiteral("/vantle")));
        QFile f(configHome() + QStringLiteral("/vantle/") + domain + QStringLiteral(".ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    // An unreadable file gives the same empty result as an empty one, so callers should look for
    // text they expect rather than for its absence.
    QByteArray readFile(const Defaults& d)
    {
        QFile f(d.filePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir m_home;
    QByteArray m_old;
    bool m_hadOld = false;
};

} // namespace

TEST_F(DefaultsTest, LivesUnderTheConfigHomeAndCreatesItOwnerOnly)
{
    Defaults d(QStringLiteral("app.vantle.Test"));
    EXPECT_EQ(Defaults::configDirectory(), configHome() + QStringLiteral("/vantle"));
    EXPECT_EQ(d.filePath(), configHome() + QStringLiteral("/vantle/app.vantle.Test.ini"));
    EXPECT_FALSE(d.string(QStringLiteral("missing")).has_value());
    EXPECT_FALSE(QFileInfo::exists(configHome())) << "reading creates nothing";

    d.setString(QStringLiteral("lastDestination"), QStringLiteral("claude"));
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(Defaults::configDirectory()).constData(), &st), 0);
    // The mask drops the file type bits. A plain mkdir under the common umask 022 would give 0755,
    // so 0700 shows that the mode was asked for.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(readFile(d).contains("lastDestination=claude"));

    // A relative XDG_CONFIG_HOME is ignored, as is an empty one.
    for (const char* value : {"relative/config", ""}) {
        // The directory is worked out anew on each call, so changing the variable is enough and no
        // new Defaults object is needed.
        qputenv("XDG_CONFIG_HOME", value);
        EXPECT_EQ(Defaults::configDirectory(), QDir::homePath() + QStringLiteral("/.config/vantle")) << value;
    }
}

TEST_F(DefaultsTest, TypedValuesRoundTripInThisProcessAndThroughTheFile)
{
    {
        Defaults d(QStringLiteral("roundtrip"));
        // Quotes, comma, equals sign and semicolon all mean something in an INI file, and the last
        // word is not ASCII; none of it may be lost or cut short.
        d.setString(QStringLiteral("s"), QStringLiteral("Hello, \"world\" = @x; ünï"));
        d.setBoolean(QStringLiteral("b"), true);
        d.setBoolean(QStringLiteral("f"), false);
        // The lowest value has no positive counterpart in qint64, so a parser that reads the
        // digits first and negates afterwards would overflow.
        d.setInteger(QStringLiteral("i"), std::numeric_limits<qint64>::min());
        d.setNumber(QStringLiteral("n"), 0.1);
        // The comma is also the list separator, so "b, c" must stay one item, and the empty last
        // item must not vanish.
        d.setStringList(QStringLiteral("list"), {QStringLiteral("a"), QStringLiteral("b, c"), QStringLiteral("")});
        d.setStringList(QStringLiteral("one"), {QStringLiteral("https://example.com/x,y")});
        // An empty list has to come back as present but empty. The check compares an optional with
        // a QStringList, so an absent value would fail it.
        d.setStringList(QStringLiteral("none"), {});
        d.setStringMap(QStringLiteral("labels"), {{QStringLiteral("p1"), QStringLiteral("One")}});
    }
    // The same checks in this process (QSettings' cache) and after the file
    // is read again by a fresh QSettings cache entry (a different path name).
    const Defaults d(QStringLiteral("roundtrip"));
    // The getters return optionals, so comparing with a plain value also proves that the key is
    // there. The second argument says in a failure message which of the two passes went wrong.
    auto check = [](const Defaults& d, const char* where) {
        EXPECT_EQ(d.string(QStringLiteral("s")), QStringLiteral("Hello, \"world\" = @x; ünï")) << where;
        EXPECT_EQ(d.boolean(QStringLiteral("b")), true) << where;
        EXPECT_EQ(d.boolean(QStringLiteral("f")), false) << where;
        EXPECT_EQ(d.integer(QStringLiteral("i")), std::numeric_limits<qint64>::min()) << where;
        EXPECT_EQ(d.number(QStringLiteral("n")), 0.1) << where;
        EXPECT_EQ(d.stringList(QStringLiteral("list")),
                  (QStringList{QStringLiteral("a"), QStringLiteral("b, c"), QStringLiteral("")})) << where;
        EXPECT_EQ(d.stringList(QStringLiteral("one")), QStringList{QStringLiteral("https://example.com/x,y")}) << where;
        EXPECT_EQ(d.stringList(QStringLiteral("none")), QStringList()) << where;
        EXPECT_EQ(d.stringMap(QStringLiteral("labels")),
                  (QMap<QString, QString>{{QStringLiteral("p1"), QStringLiteral("One")}})) << where;
        // A map is stored as a section of its own, yet contains() must find it by name like a
        // single value.
        EXPECT_TRUE(d.contains(QStringLiteral("labels"))) << where;
    };
    check(d, "in process");

    // The setters' values must have reached the disk by now, or the copy would lack them and the
    // second pass would fail.
    const QByteArray text = readFile(d);
    writeFile(QStringLiteral("copy"), text);
    check(Defaults(QStringLiteral("copy")), "from the file");

    Defaults w(QStringLiteral("roundtrip"));
    w.remove(QStringLiteral("s"));
    w.remove(QStringLiteral("labels"));
    EXPECT_FALSE(w.contains(QStringLiteral("s")));
    EXPECT_FALSE(w.stringMap(QStringLiteral("labels")).has_value());
    EXPECT_TRUE(w.contains(QStringLiteral("b")));
}

TEST_F(DefaultsTest, AValueOfTheWrongTypeReadsAsAbsent)
{
    // The quotes keep the leading space of spaced, the escaped n in line becomes a real newline
    // when the file is read, and the bare comma in list makes it a list rather than a string.
    writeFile(QStringLiteral("types"),
              "[General]\n"
              "word=hello\n"
              "yes=true\n"
              "capital=True\n"
              "one=1\n"
              "negative=-42\n"
              "plus=+5\n"
              "spaced=\" 7\"\n"
              "big=9223372036854775808\n"
              "max=9223372036854775807\n"
              "fraction=2.5\n"
              "exp=1e3\n"
              "hex=0x10\n"
              "nan=nan\n"
              "inf=inf\n"
              "point=.5\n"
              "trailing=5.\n"
              "exponent=1.e-3\n"
              "bare=1e\n"
              "dot=.\n"
              "signs=-+1\n"
              "zero=-0\n"
              "line=7\\n\n"
              "list=a, b\n"
              "empty=\n");
    const Defaults d(QStringLiteral("types"));
    // One row holds the expected answer of four getters for the same text. An empty optional means
    // the getter must report the key as absent instead of converting or guessing.
    struct Case {
        const char* key;
        std::optional<QString> string;
        std::optional<bool> boolean;
        std::optional<qint64> integer;
        std::optional<double> number;
    };
    // Numbers are read more loosely than integers: +5, 1e3 and 5. are numbers only. The value of
    // big is one above the qint64 maximum, so it fails as an integer; as a double, max rounds up
    // to that same value. The newline in line must spoil the match, which a pattern ending in $
    // would let through. An empty value is still a string, unlike an absent key.
    const Case cases[] = {
        {"word", QStringLiteral("hello"), {}, {}, {}},
        {"yes", QStringLiteral("true"), true, {}, {}},
        {"capital", QStringLiteral("True"), {}, {}, {}},
        {"one", QStringLiteral("1"), {}, 1, 1.0},
        {"negative", QStringLiteral("-42"), {}, -42, -42.0},
        {"plus", QStringLiteral("+5"), {}, {}, 5.0},
        {"spaced", QStringLiteral(" 7"), {}, {}, {}},
        {"big", QStringLiteral("9223372036854775808"), {}, {}, 9223372036854775808.0},
        {"max", QStringLiteral("9223372036854775807"), {}, std::numeric_limits<qint64>::max(), 9223372036854775807.0},
        {"fraction", QStringLiteral("2.5"), {}, {}, 2.5},
        {"exp", QStringLiteral("1e3"), {}, {}, 1000.0},
        {"hex", QStringLiteral("0x10"), {}, {}, {}},
        {"nan", QStringLiteral("nan"), {}, {}, {}},
        {"inf", QStringLiteral("inf"), {}, {}, {}},
        {"point", QStringLiteral(".5"), {}, {}, 0.5},
        {"trailing", QStringLiteral("5."), {}, {}, 5.0},
        {"exponent", QStringLiteral("1.e-3"), {}, {}, 0.001},
        {"bare", QStringLiteral("1e"), {}, {}, {}},
        {"dot", QStringLiteral("."), {}, {}, {}},
        {"signs", QStringLiteral("-+1"), {}, {}, {}},
        {"zero", QStringLiteral("-0"), {}, 0, -0.0},
        {"line", QStringLiteral("7\n"), {}, {}, {}},
        {"list", {}, {}, {}, {}},
        {"empty", QStringLiteral(""), {}, {}, {}},
        {"absent", {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        const QString key = QString::fromLatin1(c.key);
        EXPECT_EQ(d.string(key), c.string) << c.key;
        EXPECT_EQ(d.boolean(key), c.boolean) << c.key;
        EXPECT_EQ(d.integer(key), c.integer) << c.key;
        // Negative zero equals zero in this comparison, so the row for -0 does not test the sign.
        EXPECT_EQ(d.number(key), c.number) << c.key;
    }
    EXPECT_EQ(d.stringList(QStringLiteral("list")), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // A lone value reads as a list of one, since a single item has no separator in the text to
    // mark it as a list.
    EXPECT_EQ(d.stringList(QStringLiteral("word")), QStringList{QStringLiteral("hello")});
    EXPECT_FALSE(d.stringList(QStringLiteral("absent")).has_value());
    // A plain value is not a map, nor is a missing section.
    EXPECT_FALSE(d.stringMap(QStringLiteral("word")).has_value());
    EXPECT_FALSE(d.stringMap(QStringLiteral("nothing")).has_value());

    // Typed values another QSettings user left in this process read the same
    // as their text will after a reload.
    Defaults typed(QStringLiteral("typed"));
    // These go in as int, bool and QByteArray, not as text. The first two must answer as "5" and
    // "true" would, while QSettings writes a byte array in a marked form of its own, so it never
    // becomes a string.
    typed.setValue(QStringLiteral("n"), 5);
    typed.setValue(QStringLiteral("flag"), true);
    typed.setValue(QStringLiteral("bytes"), QByteArray("raw"));
    EXPECT_EQ(typed.integer(QStringLiteral("n")), 5);
    EXPECT_EQ(typed.string(QStringLiteral("n")), QStringLiteral("5"));
    EXPECT_EQ(typed.boolean(QStringLiteral("flag")), true);
    EXPECT_FALSE(typed.string(QStringLiteral("bytes")).has_value());
}

TEST_F(DefaultsTest, AHandWrittenLabelSectionRoundTripsAwkwardIds)
{
    // QSettings takes a backslash in a key for a slash and %20 for a space, so both acme spellings
    // give ids with a slash. The unquoted comma would normally split the value into a list; the
    // map must still give one label, the same as for the quoted line.
    writeFile(QStringLiteral("labels"),
              "[projectDisplayNames]\n"
              "abc123=My label\n"
              "my project = Spaced id\n"
              "acme/app=Slash written by hand\n"
              "acme\\tools=Slash written escaped\n"
              "legacy:Old%20Name=Escaped space\n"
              "commas=Smith, Jones\n"
              "quoted=\"Smith, Jones\"\n");
    Defaults d(QStringLiteral("labels"));
    const QMap<QString, QString> expected{
        {QStringLiteral("abc123"), QStringLiteral("My label")},
        {QStringLiteral("my project"), QStringLiteral("Spaced id")},
        {QStringLiteral("acme/app"), QStringLiteral("Slash written by hand")},
        {QStringLiteral("acme/tools"), QStringLiteral("Slash written escaped")},
        {QStringLiteral("legacy:Old Name"), QStringLiteral("Escaped space")},
        {QStringLiteral("commas"), QStringLiteral("Smith, Jones")},
        {QStringLiteral("quoted"), QStringLiteral("Smith, Jones")},
    };
    EXPECT_EQ(d.stringMap(QStringLiteral("projectDisplayNames")), expected);

    // Written back, every id reads the same and the file stays readable.
    QMap<QString, QString> written = expected;
    written.insert(QStringLiteral("ünïcode id"), QStringLiteral("Ü"));
    // Backslash and percent are the characters the key escaping itself uses, so they need escaping
    // in turn or this id would come back as a different one.
    written.insert(QStringLiteral("back\\slash%percent"), QStringLiteral("odd"));
    d.setStringMap(QStringLiteral("projectDisplayNames"), written);
    EXPECT_EQ(d.stringMap(QStringLiteral("projectDisplayNames")), written);
    // The copy has a path QSettings has not seen, which forces a real parse instead of an answer
    // from memory.
    writeFile(QStringLiteral("labels-copy"), readFile(d));
    EXPECT_EQ(Defaults(QStringLiteral("labels-copy")).stringMap(QStringLiteral("projectDisplayNames")), written);
    const QByteArray text = readFile(d);
    EXPECT_TRUE(text.contains("acme\\app=")) << text.constData();
    EXPECT_TRUE(text.contains("my%20project=")) << text.constData();
}

TEST_F(DefaultsTest, ChangesByAnotherWriterShowAtTheNextRead)
{
    // The same object stays open across the rewrite, so the second read has to notice the changed
    // file by itself.
    Defaults d(QStringLiteral("live"));
    d.setString(QStringLiteral("k"), QStringLiteral("first"));
    EXPECT_EQ(d.string(QStringLiteral("k")), QStringLiteral("first"));
    // Rewritten behind our back, with a different size so the change is seen
    // even within the file system's time resolution.
    writeFile(QStringLiteral("live"), "[General]\nk=second value\n");
    EXPECT_EQ(d.string(QStringLiteral("k")), QStringLiteral("second value"));
}

// A directory that cannot be made is said once, in its category, however
// often the program writes.
TEST_F(DefaultsTest, AnUnwritableConfigHomeIsSaidOnce)
{
    // A file in the way makes creating the directory fail even for root, whom permission bits
    // would not stop.
    QFile blocker(configHome());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder would go
    blocker.close();
    test::LogCapture log;
    Defaults defaults(QStringLiteral("app.vantle.Test"));
    defaults.setString(QStringLiteral("a"), QStringLiteral("1"));
    defaults.setBoolean(QStringLiteral("b"), true);
    defaults.setStringMap(QStringLiteral("g"), {{QStringLiteral("k"), QStringLiteral("v")}});
    // Three setters fail, but the joined text must equal a single message, so a repeated one would
    // break the comparison.
    EXPECT_EQ(log.messages(QStringLiteral("vantle.defaults")).join(QLatin1Char('\n')).toStdString(),
              (QStringLiteral("Could not create the user defaults directory ") + configHome() + QStringLiteral("/vantle"))
                  .toStdString());
    // A value that could not be stored must not be served from memory either.
    EXPECT_FALSE(defaults.string(QStringLiteral("a")));
}

// Without a usable HOME the account's home from the password database is
// taken, never "/" or a relative path.
TEST(DefaultsHome, HomeTable)
{
    QTemporaryDir dir;
    const QString account = dir.path();
    struct Case {
        QString variable;
        QString fromDatabase;
        QString home;
    };
    // An absolute HOME is taken unchanged, even "/". The database entry counts only when HOME is
    // empty or relative, and it is held to more: "/", a relative path or a directory that does not
    // exist gives an empty result. That is why account is a real temporary directory.
    const Case cases[] = {
        {QStringLiteral("/home/ann"), account, QStringLiteral("/home/ann")}, // HOME as given
        {QStringLiteral("/"), account, QStringLiteral("/")},                  // set by hand: as given
        {QString(), account, account},
        {QStringLiteral("relative/home"), account, account},
        {QString(), QString(), QString()},
        {QString(), QStringLiteral("/"), QString()},
        {QString(), QStringLiteral("/nonexistent"), QString()},
        {QString(), QStringLiteral("home"), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable.toStdString() + " | " + c.fromDatabase.toStdString());
        EXPECT_EQ(Defaults::homeFrom(c.variable, [&] { return c.fromDatabase; }), c.home);
    }
}

TEST(DefaultsHome, AMissingHomeIsTakenFromThePasswordDatabase)
{
    const QByteArray old = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    const bool hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    qunsetenv("HOME");
    qunsetenv("XDG_CONFIG_HOME");
    // Has to come before the two lookups below: it puts the home it found into HOME, and both of
    // them depend on that variable.
    const QString home = Defaults::ensureHome();
    const QString after = qEnvironmentVariable("HOME");
    const QString config = Defaults::configDirectory();
    const QString qtHome = QDir::homePath();
    // Restored before the first assertion, because a failing ASSERT returns at once and would
    // leave later tests with a changed environment.
    qputenv("HOME", old);
    if (hadConfig)
        qputenv("XDG_CONFIG_HOME", oldConfig);
    ASSERT_FALSE(home.isEmpty()) << "this account has a home in the password database";
    EXPECT_NE(home, QStringLiteral("/"));
    EXPECT_EQ(after, home);
    EXPECT_EQ(qtHome, home);
    EXPECT_EQ(config, home + QStringLiteral("/.config/vantle"));
}
