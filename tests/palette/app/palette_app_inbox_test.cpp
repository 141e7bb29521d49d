// The agent-inbox client over fixture scripts, and the delegate's inbox
// refresh, which must never hold up the main thread.
#include "palette/pages/InboxPage.h"
#include "palette/routes/Inbox.h"
#include "palette/app/AppDelegate.h"
#include "platform/Clock.h"
#include "platform/testing/MemoryAccessibility.h"
#include "platform/StatusItem.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace vantle;
using namespace vantle::palette;

namespace {

// Small Python scripts written into a temporary folder stand in for the inbox program, and
// InboxBrindel runs them with the interpreter named here. The first tests call list() directly and
// compare the parsed records or the error text. The later ones start a whole AppDelegate on the
// same folder and watch its inbox page through the widgets' object names. There the listing
// finishes while the event loop runs, so a test has to wait for the picker or for a signal before
// it checks anything.
const QStringList python{QStringLiteral("/usr/bin/python3")};

class InboxTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // Opening with WriteOnly truncates the file, so a test can call this again to replace the
    // script between two listings.
    void script(const QByteArray& body)
    {
        QFile file(dir.path() + "/vantle_inbox.py");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(body);
    }
    QTemporaryDir dir;
};

} // namespace

TEST_F(InboxTest, ListsRequestsInTheScriptsOrder)
{
    // The script checks its own arguments: anything but the single word "list" raises an
    // exception, and the listing then fails instead of returning records.
    script(R"(import json, sys
assert sys.argv[1:] == ["list"], sys.argv
print(json.dumps({"requests": [
  {"id": "abcdefghijkl", "client": "hermes", "status": "waiting", "expires_at_iso": "2026-12-17T03:00:00Z"},
  {"id": "r2", "client": "cursor", "status": "answered", "expires_at_iso": 5, "response": {"text": "done"}},
  {"id": "r3", "client": "zcode", "status": "waiting", "response": {"note": "no text"}}]}))
)");
    InboxBrindel inbox(dir.path(), python);
    EXPECT_EQ(inbox.status(), InboxBrindel::readyText());
    const auto listed = inbox.list();
    ASSERT_TRUE(listed) << listed.error().description().toStdString();
    // Optional fields of the wrong shape are dropped without failing the listing: the number 5 as
    // expiry becomes an empty string, and a response without "text" gives no response at all.
    EXPECT_EQ(*listed, (QList<InboxRecord>{
                           {"abcdefghijkl", "hermes", "waiting", "2026-12-17T03:00:00Z", std::nullopt},
                           {"r2", "cursor", "answered", "", QStringLiteral("done")},
                           {"r3", "zcode", "waiting", "", std::nullopt},
                       }));
    // The title shortens the identifier to its first ten characters and an ellipsis, so the twelve
    // characters abcdefghijkl end at j.
    EXPECT_EQ(InboxRecords::title(listed->first()),
              QStringLiteral("abcdefghij\u2026  hermes  /  waiting"));
}

TEST_F(InboxTest, FailuresBecomeTheirMessages)
{
    struct Case {
        const char* name;
        QByteArray body;
        std::optional<QString> error; // none: an empty list
        // When set, the exact text is not compared; the test only asks for some non-empty message.
        bool prefixOnly = false;
    };
    // The rows follow the order of fallbacks. The script's own "error" text is preferred; without
    // it, a failed exit reports the raw output, newline included. Output that is not a JSON object
    // gives a fixed sentence followed by what the script wrote to stderr. One request without a
    // status fails the whole listing, even though the request before it is complete.
    const Case cases[] = {
        {"requests missing", "print('{}')\n", std::nullopt},
        {"requests of another type", "print('{\"requests\": 3}')\n", std::nullopt},
        {"error text and status 2",
         "import sys\nprint('{\"error\": \"inbox locked\"}')\nsys.exit(2)\n", QStringLiteral("inbox locked")},
        {"no error text: the output", "import sys\nprint('{\"x\": 1}')\nsys.exit(1)\n", QStringLiteral("{\"x\": 1}\n")},
        {"a JSON array", "import sys\nsys.stderr.write('bad state')\nprint('[]')\n",
         QStringLiteral("Local inbox returned invalid JSON. bad state")},
        {"a request without status",
         "print('{\"requests\": [{\"id\": \"a\", \"client\": \"b\", \"status\": \"c\"}, {\"id\": \"d\", \"client\": \"e\"}]}')\n",
         QStringLiteral("Inbox returned no request identity.")},
        {"nothing printed", "pass\n", QString(), true},
    };
    for (const Case& c : cases) {
        script(c.body);
        InboxBrindel inbox(dir.path(), python);
        const auto listed = inbox.list();
        // A "requests" value that is missing or not a list counts as an empty inbox, not as an
        // error.
        if (!c.error) {
            ASSERT_TRUE(listed) << c.name;
            EXPECT_TRUE(listed->isEmpty()) << c.name;
        } else if (c.prefixOnly) {
            ASSERT_FALSE(listed) << c.name;
            EXPECT_FALSE(listed.error().description().isEmpty()) << c.name; // the JSON reader's message
        } else {
            ASSERT_FALSE(listed) << c.name;
            EXPECT_EQ(listed.error().description(), *c.error) << c.name;
        }
    }
}

TEST_F(InboxTest, MissingRuntimeOrScriptIsReported)
{
    // The folder is still empty here, so this part must come before script() is called.
    InboxBrindel noScript(dir.path(), python);
    EXPECT_EQ(noScript.status(), QStringLiteral("Packaged vantle_inbox.py is missing."));
    EXPECT_EQ(noScript.list().error(), InboxFailure::failed("Packaged vantle_inbox.py is missing."));

    script("print('{}')\n");
    // The script exists by now, which leaves the runtime as the only cause. The first candidate
    // does not exist, while /bin/false can be started but exits with a failure, so a candidate is
    // not accepted just because its file is there.
    InboxBrindel noRuntime(dir.path(), {dir.path() + "/no-python", QStringLiteral("/bin/false")});
    EXPECT_EQ(noRuntime.list().error(), InboxFailure::missingRuntime());
    EXPECT_TRUE(noRuntime.status().startsWith(QStringLiteral("Python 3 runtime not found.")));
}

TEST_F(InboxTest, TheTimerNeverBlocksTheMainThreadWhileASlowScriptRuns)
{
    ASSERT_TRUE(qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8()));
    // Each run takes 2 s and notes when another run overlaps it.
    script(R"(import json, os, sys, time
mark = os.path.join(os.path.dirname(sys.argv[0]), "running")
if os.path.exists(mark):
    open(os.path.join(os.path.dirname(sys.argv[0]), "overlap"), "w").close()
open(mark, "w").close()
with open(os.path.join(os.path.dirname(sys.argv[0]), "runs"), "a") as runs:
    runs.write("x")
time.sleep(2.0)
os.remove(mark)
print(json.dumps({"requests": [{"id": "slow-request-1", "client": "hermes", "status": "waiting"}]}))
)");
    // The delegate is given the address of this object, so it is declared first and thereby
    // destroyed after the delegate.
    MemoryAccessibility ax(Clock::system());
    AppDelegate::Parts parts;
    parts.bundlePath = dir.path() + "/dev";
    // The same folder that script() writes to, so the delegate finds the fixture as its packaged
    // inbox script.
    parts.resourceDirectory = dir.path();
    parts.companionBundle = dir.path() + "/none";
    parts.makeStatusItem = [] { return std::make_unique<ScriptedStatusItem>(); };
    parts.accessibility = &ax;
    parts.inboxRuntimes = python;
    // Far shorter than one run: about 40 ticks fall within the script's 2 s, and each is a chance
    // to start a second run on top of the first.
    parts.inboxInterval = std::chrono::milliseconds(50);
    AppDelegate delegate(parts);

    QElapsedTimer clock;
    clock.start();
    delegate.applicationDidFinishLaunching();
    const qint64 launchTime = clock.elapsed();

    // A fast heartbeat on the main thread: the longest gap between its ticks
    // is the longest the main thread was held up.
    qint64 last = clock.elapsed();
    // Measuring starts after the launch, which has its own bound, so the time spent building the
    // window does not count as a gap.
    qint64 longest = 0;
    QTimer heartbeat;
    heartbeat.setInterval(2);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    heartbeat.start();
    // Until the first listing is shown, and on into the next run.
    (void)QTest::qWaitFor([&] { return delegate.inbox().findChild<QComboBox*>("requestPicker")->count() == 1; }, 15000);
    // The second run starts soon after the first listing is shown and lasts 2 s, so these 600 ms
    // watch the main thread while a script is running again.
    QTest::qWait(600);
    heartbeat.stop();

    // A listing on the main thread would hold it for the script's 2 s. The
    // stall bound is half of that: scheduling noise on a busy machine (300 ms
    // seen at a load average of 15) stays well below it. The launch, which
    // builds the window too (1.2 s seen under the sanitizers), would take the
    // 2 s on top of its own work had it waited for the listing.
    EXPECT_LT(launchTime, 2000);
    EXPECT_LT(longest, 1000) << "the main thread stalled";
    // The result of the wait above is discarded; a listing that never arrived shows up here as a
    // count of 0.
    EXPECT_EQ(delegate.inbox().findChild<QComboBox*>("requestPicker")->count(), 1);
    EXPECT_EQ(delegate.inbox().findChild<QComboBox*>("requestPicker")->itemText(0), QStringLiteral("slow-reque\u2026  hermes  /  waiting"));
    EXPECT_EQ(delegate.inbox().findChild<QLabel*>("inboxStatus")->text(), InboxBrindel::readyText());
    EXPECT_FALSE(QFile::exists(dir.path() + "/overlap")) << "two listings ran at once";
    // The script appends one "x" for each run, so the size of this file is the number of runs.
    // About two are expected by now, against dozens if each tick had started one.
    QFile runs(dir.path() + "/runs");
    ASSERT_TRUE(runs.open(QIODevice::ReadOnly));
    EXPECT_LE(runs.readAll().size(), 3); // ticks were skipped while a listing ran
    qunsetenv("XDG_CONFIG_HOME");
}

TEST_F(InboxTest, AFailedListingKeepsTheRecordsAndShowsTheStatus)
{
    ASSERT_TRUE(qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8()));
    script("import json\nprint(json.dumps({'requests': [{'id': 'keep-me', 'client': 'cursor', 'status': 'waiting'}]}))\n");
    MemoryAccessibility ax(Clock::system());
    AppDelegate::Parts parts;
    parts.bundlePath = dir.path() + "/dev";
    parts.resourceDirectory = dir.path();
    parts.makeStatusItem = [] { return std::make_unique<ScriptedStatusItem>(); };
    parts.accessibility = &ax;
    parts.inboxRuntimes = python;
    // So long that no timer tick falls within the test. The first listing therefore comes from the
    // launch itself, and the second from the explicit refresh below.
    parts.inboxInterval = std::chrono::hours(1);
    AppDelegate delegate(parts);
    delegate.applicationDidFinishLaunching();
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate.inbox().findChild<QComboBox*>("requestPicker")->count() == 1; }, 5000));

    // The script disappears: the status line says so, the list stays.
    QFile::remove(dir.path() + "/vantle_inbox.py");
    // The spy is connected before the refresh is asked for. Its wait() counts only signals that
    // arrive after it begins, so the missing script must be reported later through the event loop,
    // not from inside refreshInbox().
    QSignalSpy refreshed(&delegate.inbox(), &InboxPage::inboxRefreshed);
    delegate.inbox().refreshInbox();
    ASSERT_TRUE(refreshed.wait(5000));
    EXPECT_EQ(delegate.inbox().findChild<QLabel*>("inboxStatus")->text(), QStringLiteral("Packaged vantle_inbox.py is missing."));
    // Both the model and the widget are checked, since either one could be cleared without the
    // other.
    EXPECT_EQ(delegate.inbox().model().records().size(), 1);
    EXPECT_EQ(delegate.inbox().findChild<QComboBox*>("requestPicker")->count(), 1);
    qunsetenv("XDG_CONFIG_HOME");
}
