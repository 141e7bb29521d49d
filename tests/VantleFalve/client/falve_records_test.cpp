/*
 * Checks typed reading of JSON members and the records decoded from target, result and connection
 * answers. A JsonFields read returns a plain value and notes any failure in the reader, so ok()
 * must be asked before the value means anything. The record decoders instead give a whole record
 * or an error text that starts with the path of the bad member. The closing test covers path
 * shortening, which works on the text of the path and a given home directory.
 */
#include "VantleFalve/client/FalveRecords.h"
#include "VantleFalve/client/JsonDecode.h"
#include "VantleFalve/client/records_test_support.h"

#include <QDir>
#include <QJsonArray>

#include <limits>

using namespace vantle;
using vantle::testing::parseJson;

namespace {

// Holds only the required members, so tests that use it also show that version and saved_at may be
// left out.
const QByteArray kProject = R"({"id":"p1","name":"Atlas","path":"/srv/atlas"})";
const QByteArray kDestination = R"({"key":"codex","label":"Codex","kind":"app","available":true})";

// Each argument is the inside of an array, without brackets. A caller that wants two elements
// joins them with its own comma, as the row for a project without path does.
QByteArray targets(const QByteArray& projects, const QByteArray& destinations)
{
    return "{\"projects\":[" + projects + "],\"destinations\":[" + destinations + "]}";
}

} // namespace

TEST(JsonFieldsTest, IntegersMustBeIntegralAndFit)
{
    struct Case {
        const char* text;
        std::optional<qint64> expected;
    };
    // What counts is the value and not how it is written: 3.0 is accepted as 3, while 3.5 is not.
    // Both ends of the 64-bit range must arrive exactly, and 9223372036854775808, one past the
    // largest, fails instead of being clamped. Text and Booleans are not converted.
    const Case cases[] = {
        {R"({"n":3})", 3},
        {R"({"n":-7})", -7},
        {R"({"n":3.0})", 3},
        {R"({"n":9223372036854775807})", std::numeric_limits<qint64>::max()},
        {R"({"n":-9223372036854775808})", std::numeric_limits<qint64>::min()},
        {R"({"n":9223372036854775808})", std::nullopt},
        {R"({"n":1e300})", std::nullopt},
        {R"({"n":3.5})", std::nullopt},
        {R"({"n":"3"})", std::nullopt},
        {R"({"n":true})", std::nullopt},
        {R"({"n":[3]})", std::nullopt},
    };
    for (const Case& c : cases) {
        // Each row needs a fresh reader, because a failure stays with the reader that met it.
        JsonFields f(parseJson(c.text));
        const qint64 value = f.integer("n");
        if (c.expected) {
            EXPECT_TRUE(f.ok()) << c.text << " " << f.error().toStdString();
            EXPECT_EQ(value, *c.expected) << c.text;
        } else {
            EXPECT_FALSE(f.ok()) << c.text;
            // The error starts with the member's name, which is what lets a caller see where the
            // fault lies.
            EXPECT_TRUE(f.error().startsWith("n: ")) << f.error().toStdString();
        }
    }
}

TEST(JsonFieldsTest, RequiredOptionalAndDefaultedMembers)
{
    // The nested extra member is never read, and that must not count as a failure.
    JsonFields present(parseJson(R"({"s":"x","b":false,"null":null,"extra":{"deep":[1,2]}})"));
    EXPECT_EQ(present.string("s"), "x");
    EXPECT_EQ(present.boolean("b"), false);
    EXPECT_EQ(present.optionalString("null"), std::nullopt);
    EXPECT_EQ(present.optionalString("missing"), std::nullopt);
    EXPECT_EQ(present.integer("missing", 0), 0);
    // The default also replaces null. Using 5 here tells the default apart from a null converted
    // to 0.
    EXPECT_EQ(present.integer("null", 5), 5);
    // One check covers all the reads above, since any failure among them would still be held.
    EXPECT_TRUE(present.ok()) << present.error().toStdString();

    // A null required member is as bad as a missing one.
    JsonFields nullRequired(parseJson(R"({"s":null})"));
    // The returned value is dropped on purpose; only the recorded error matters.
    nullRequired.string("s");
    EXPECT_EQ(nullRequired.error(), "s: required member is missing");

    // A wrong type fails even an optional or defaulted member.
    JsonFields wrongOptional(parseJson(R"({"s":5})"));
    // A wrong type gives nullopt, just as an absent member does, so only ok() tells the two apart.
    EXPECT_EQ(wrongOptional.optionalString("s"), std::nullopt);
    EXPECT_FALSE(wrongOptional.ok());
    JsonFields wrongDefaulted(parseJson(R"({"n":"0"})"));
    wrongDefaulted.integer("n", 0);
    EXPECT_FALSE(wrongDefaulted.ok());

    // The first failure is the one reported.
    JsonFields two(parseJson(R"({})"));
    two.string("first");
    two.string("second");
    EXPECT_EQ(two.error(), "first: required member is missing");

    // A value that is not an object fails at once, before any member is read.
    JsonFields notObject(QJsonValue(QStringLiteral("text")));
    EXPECT_FALSE(notObject.ok());
}

TEST(FalveRecordsTest, TargetsResponseDecodesAllOrNothing)
{
    struct Case {
        const char* name;
        QByteArray body;
        bool decodes;
        const char* errorPath; // expected start of the error text
    };
    // Each failing row has a single fault, and its path uses zero-based indexes. In the row for a
    // project without path the first project is valid and the second is not, so the error starts
    // with projects[1].path. Null is fine for optional members but not for the destinations array.
    const Case cases[] = {
        {"plain", targets(kProject, kDestination), true, ""},
        {"optional members null", targets(R"({"id":"p","name":"n","path":"/p","version":null,"saved_at":null})", kDestination), true, ""},
        {"empty arrays", R"({"projects":[],"destinations":[]})", true, ""},
        {"extra keys everywhere", R"({"x":1,"projects":[{"id":"p","name":"n","path":"/p","y":[{}]}],"destinations":[{"key":"k","label":"l","kind":"app","available":false,"z":null}]})", true, ""},
        {"project without path", targets(kProject + R"(,{"id":"p2","name":"n"})", kDestination), false, "projects[1].path:"},
        {"available given as 1", targets(kProject, R"({"key":"k","label":"l","kind":"app","available":1})"), false, "destinations[0].available:"},
        {"version with a fraction", targets(R"({"id":"p","name":"n","path":"/p","version":1.5})", kDestination), false, "projects[0].version:"},
        {"saved_at as a number", targets(R"({"id":"p","name":"n","path":"/p","saved_at":5})", kDestination), false, "projects[0].saved_at:"},
        {"reason as a Boolean", targets(kProject, R"({"key":"k","label":"l","kind":"app","available":false,"reason":false})"), false, "destinations[0].reason:"},
        {"no destinations", "{\"projects\":[" + kProject + "]}", false, "destinations:"},
        {"destinations null", "{\"projects\":[],\"destinations\":null}", false, "destinations:"},
        {"projects is an object", R"({"projects":{},"destinations":[]})", false, "projects:"},
        {"element is not an object", R"({"projects":[3],"destinations":[]})", false, "projects[0]:"},
    };
    for (const Case& c : cases) {
        const auto decoded = FalveTargetsResponse::decode(parseJson(c.body));
        EXPECT_EQ(decoded.has_value(), c.decodes) << c.name;
        // The second condition keeps error() from being called on a result that decoded against
        // expectation; the line above has already reported that row.
        if (!c.decodes && !decoded) {
            EXPECT_TRUE(decoded.error().startsWith(c.errorPath)) << c.name << ": " << decoded.error().toStdString();
        }
    }

    const auto full = FalveTargetsResponse::decode(parseJson(targets(
        R"({"id":"p","name":"Atlas","path":"/a","version":4,"saved_at":"2025-01-02T03:04:05Z"})",
        R"({"key":"k","label":"Codex","kind":"app","available":false,"reason":"Closed"})")));
    ASSERT_TRUE(full) << full.error().toStdString();
    // Here the optional members are all given, so this shows that they are carried over and not
    // merely tolerated.
    EXPECT_EQ(full->projects, (QList<FalveProject>{{"p", "Atlas", "/a", 4, QStringLiteral("2025-01-02T03:04:05Z")}}));
    EXPECT_EQ(full->destinations, (QList<FalveDestination>{{"k", "Codex", "app", false, QStringLiteral("Closed")}}));
}

TEST(FalveRecordsTest, ProjectListIsTheProjectsMember)
{
    // The body has no destinations, which the full targets response would reject; this decoder
    // needs the projects alone.
    const auto list = FalveProject::decodeProjectList(parseJson("{\"projects\":[" + kProject + "]}"));
    ASSERT_TRUE(list);
    // Must stop the test on a wrong size, because at(0) on an empty list is out of range.
    ASSERT_EQ(list->size(), 1);
    EXPECT_EQ(list->at(0).name, "Atlas");
    EXPECT_FALSE(FalveProject::decodeProjectList(parseJson("{}")));
    // A bare array of projects is refused; the list has to sit under its member name.
    EXPECT_FALSE(FalveProject::decodeProjectList(parseJson("[" + kProject + "]")));
}

TEST(FalveRecordsTest, ResultHasOnlyOptionalMembers)
{
    const auto empty = FalveResult::decode(parseJson("{}"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, FalveResult{});

    // An answer that reports an error still decodes. The error member belongs to the record and is
    // separate from the error() of a failed decode.
    const auto error = FalveResult::decode(parseJson(R"({"error":"project not found","ok":false,"job_id":null})"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->error, QStringLiteral("project not found"));
    // The member is optional, so an explicit false is different from one that was not sent.
    EXPECT_EQ(error->ok, false);
    EXPECT_EQ(error->job_id, std::nullopt);

    EXPECT_FALSE(FalveResult::decode(parseJson(R"({"ok":"yes"})")));
    EXPECT_FALSE(FalveResult::decode(parseJson(R"({"message":["x"]})")));
}

TEST(FalveRecordsTest, ConnectionStatuses)
{
    const auto claude = ClaudeConnectionStatus::decode(parseJson(R"({"state":"connected","message":"Ready"})"));
    ASSERT_TRUE(claude);
    EXPECT_EQ(*claude, (ClaudeConnectionStatus{"connected", "Ready", std::nullopt}));

    const auto grok = GrokConnectionStatus::decode(parseJson(R"({"state":"installing","message":"…","attempt_id":"a-1"})"));
    ASSERT_TRUE(grok);
    EXPECT_EQ(grok->attempt_id, QStringLiteral("a-1"));

    // This record has no attempt_id, so the key is passed over as an extra one.
    const auto gemini = GeminiConnectionStatus::decode(parseJson(R"({"state":"x","message":"m","attempt_id":"ignored"})"));
    ASSERT_TRUE(gemini);
    EXPECT_EQ(*gemini, (GeminiConnectionStatus{"x", "m"}));

    EXPECT_FALSE(ClaudeConnectionStatus::decode(parseJson(R"({"message":"m"})")));
    // A number is a fault here because this record does read attempt_id, though it may be absent.
    EXPECT_FALSE(GrokConnectionStatus::decode(parseJson(R"({"state":"s","message":"m","attempt_id":7})")));
    EXPECT_FALSE(GeminiConnectionStatus::decode(parseJson(R"({"state":"s","message":null})")));
}

TEST(FalveRecordsTest, ShortPathReplacesTheHomeDirectoryAsAWholeComponent)
{
    struct Case {
        const char* home;
        const char* path;
        const char* expected;
    };
    // A match must end at a slash or at the end of the path: /Users/anna/x starts with the text
    // /Users/ann but stays as it is. A trailing slash on the home directory makes no difference,
    // while one on the path is kept, giving ~/. An empty home directory replaces nothing.
    const Case cases[] = {
        {"/Users/ann", "/Users/ann/Code/app", "~/Code/app"},
        {"/Users/ann", "/Users/ann", "~"},
        {"/Users/ann", "/Users/anna/x", "/Users/anna/x"}, // not under the home directory
        {"/Users/ann", "/opt/app", "/opt/app"},
        {"/Users/ann/", "/Users/ann/Code", "~/Code"},
        {"/Users/ann", "/Users/ann/", "~/"},
        {"/Users/ann", "relative/Users/ann", "relative/Users/ann"},
        {"", "/opt/app", "/opt/app"},
    };
    // The rows list the home directory first, but the function takes the path first.
    for (const Case& c : cases)
        EXPECT_EQ(FalveProject::shortPath(c.path, c.home), c.expected) << c.home << " " << c.path;

    // The form without arguments shortens the project's own path against the current user's home
    // directory, so the path is built from that.
    const FalveProject inHome{"p", "n", QDir::homePath() + "/work", std::nullopt, std::nullopt};
    EXPECT_EQ(inHome.shortPath(), "~/work");
}
