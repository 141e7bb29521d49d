// The agent inbox client against real child processes: fixture scripts that
// record how they were run, answer every way the script can, or hang; and
// the stand-in inbox script end to end. Every run's private directory lives
// under a TMPDIR of the test's own, which must be empty after each run.
#include "palette/routes/Inbox.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

using namespace vantle::palette;

// Google Test looks for PrintTo in the argument's own namespace, so the overload must sit in Qt's;
// the macros matter when Qt is built inside a namespace. Failed comparisons then print readable
// text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// Also the value expected after --python in the config case, so the interpreter that runs the
// script and the one named in the settings must agree.
const QString python = QStringLiteral("/usr/bin/python3");

// Refuses only empty text, as a stand-in for the palette's rule.
std::optional<QString> notEmpty(const QString& text)
{
    // No value means the text is accepted; a value is the reason for refusal, which comes back as
    // the failure's description.
    if (text.trimmed().isEmpty())
        return QStringLiteral("empty text");
    return std::nullopt;
}

// A script that writes its arguments, its standard input, its working
// directory and that directory's mode beside itself, then answers with the
// given Python code.
QByteArray recording(const QByteArray& answer)
{
    // The record goes beside the script, not into the working directory, because that directory is
    // gone once the run ends. The mode is stored as a plain number. The answer is appended at
    // column zero and can use the modules imported here.
    return R"(import json, os, stat, sys
here = os.path.dirname(sys.argv[0])
data = sys.stdin.buffer.read() if not sys.stdin.isatty() else b""
with open(os.path.join(here, "ran.json"), "w") as out:
    json.dump({"argv": sys.argv[1:], "stdin": data.decode("utf-8"), "cwd": os.getcwd(),
               "mode": stat.S_IMODE(os.stat(os.getcwd()).st_mode)}, out)
)" + answer;
}

// Keeps the script and its records in one directory and TMPDIR in another, so that ran.json and
// the like don't upset the emptiness check after each test.
class InboxClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(resources.isValid());
        ASSERT_TRUE(tmp.isValid());
        // Read before it is overwritten, so that TearDown can put it back for the rest of the
        // process.
        oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", tmp.path().toUtf8());
    }
    void TearDown() override
    {
        // Hidden must be named as well, since AllEntries leaves dot files out and a leftover of
        // that kind would go unseen.
        EXPECT_TRUE(QDir(tmp.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            << "a run left its directory behind";
        qputenv("TMPDIR", oldTmp);
    }
    // May be called again within a test: Truncate drops the longer remains of an earlier body, and
    // the file is flushed and closed on return, before a child reads it. A failed ASSERT leaves
    // just this helper, not the calling test.
    void script(const QByteArray& body)
    {
        QFile file(resources.filePath("vantle_inbox.py"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(body);
    }
    // Hands over the record of the last run and deletes it, so each record is seen once. An empty
    // object therefore means that no recording script has run since the previous call.
    QJsonObject ran()
    {
        QFile file(resources.filePath("ran.json"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
        file.remove();
        return object;
    }
    InboxBrindel client() { return InboxBrindel(resources.path(), {python}, notEmpty); }
    QString scriptPath() const { return resources.filePath("vantle_inbox.py"); }

    QTemporaryDir resources;
    QTemporaryDir tmp;
    QByteArray oldTmp;
};

// A missing or non-array value gives an empty list, so a lost record shows up as a mismatch with
// the expected arguments.
QStringList strings(const QJsonValue& value)
{
    QStringList list;
    for (const QJsonValue& v : value.toArray())
        list << v.toString();
    return list;
}

} // namespace

// One answer serves all operations: its id satisfies stage and its text satisfies config. What
// differs per case is what the script was given.
TEST_F(InboxClient, EachOperationRunsWithItsArgumentsInAPrivateDirectory)
{
    script(recording(R"(print(json.dumps({"id": "req_1", "client": "c", "status": "staged",
                  "expires_at_iso": "soon", "text": "snippet"})))"));
    InboxBrindel inbox = client();
    // run reduces results of different types to success or failure; arguments is what follows the
    // script's path, and input is the exact standard input.
    struct Case {
        const char* name;
        std::function<bool()> run;
        QStringList arguments;
        QString input;
    };
    // The emoji lies outside the basic plane: two UTF-16 units in the QString, four bytes in
    // UTF-8. It comes back equal only if the conversion on the way to the script is right.
    const QString packet = QStringLiteral("Review this \U0001F600 please");
    // The packet is expected on standard input and never among the arguments. Expiry is in
    // seconds, so 900 is 15 minutes. --discover is expected for the exact name rabbit-os3 and not
    // for Rabbit-OS3.
    const Case cases[] = {
        {"stage, 15 minutes, reply allowed", [&] { return bool(inbox.stage("hermes", packet, 900, true)); },
         {"stage", "--client", "hermes", "--ttl", "900"}, packet},
        {"stage for rabbit, no reply, replacing",
         [&] { return bool(inbox.stage("rabbit-os3", packet, 60, false, QStringLiteral("req_old-1"))); },
         {"stage", "--client", "rabbit-os3", "--ttl", "60", "--discover", "--no-reply", "--replace", "req_old-1"},
         packet},
        {"another letter case is another client",
         [&] { return bool(inbox.stage("Rabbit-OS3", packet, 3600, true)); },
         {"stage", "--client", "Rabbit-OS3", "--ttl", "3600"}, packet},
        {"list", [&] { return bool(inbox.list()); }, {"list"}, {}},
        {"revoke", [&] { return bool(inbox.revoke("req_1")); }, {"revoke", "req_1"}, {}},
        {"config", [&] { return bool(inbox.config("cursor")); },
         {"config", "cursor", "--python", python, "--server", scriptPath()}, {}},
    };
    // An upper-case UUID after a fixed prefix. \A and \z tie the match to the whole name; $ would
    // also accept a trailing newline.
    const QRegularExpression privateName(QStringLiteral("\\Avantle-inbox-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\z"));
    QStringList directories;
    for (const Case& c : cases) {
        EXPECT_TRUE(c.run()) << c.name;
        // Must follow each run directly, because the next one would overwrite the record.
        const QJsonObject seen = ran();
        EXPECT_EQ(strings(seen["argv"]), c.arguments) << c.name;
        EXPECT_EQ(seen["stdin"].toString(), c.input) << c.name;
        const QFileInfo cwd(seen["cwd"].toString());
        // Python's getcwd gives a path with links resolved, so the expected parent is made
        // canonical too; otherwise a linked temporary directory would fail the comparison.
        EXPECT_EQ(cwd.absolutePath(), QFileInfo(tmp.path()).canonicalFilePath()) << c.name;
        EXPECT_TRUE(privateName.match(cwd.fileName()).hasMatch()) << c.name << " " << cwd.fileName().toStdString();
        // Octal: owner access alone. In the record the same mode stands as 448.
        EXPECT_EQ(seen["mode"].toInt(), 0700) << c.name;
        EXPECT_FALSE(cwd.exists()) << c.name;
        directories << cwd.fileName();
    }
    // A set drops duplicates, so equal sizes mean that no two runs shared a directory name.
    EXPECT_EQ(QSet<QString>(directories.cbegin(), directories.cend()).size(), directories.size());
}

// Each row pairs a script's output and exit status with the message a caller gets.
TEST_F(InboxClient, AnswersAndFailuresOfTheScript)
{
    struct Case {
        const char* name;
        QByteArray body;
        std::function<std::optional<QString>(InboxBrindel&)> run; // the failure text, none on success
        // Three meanings: no value expects success, empty text accepts any message, and other text
        // must match exactly.
        std::optional<QString> expected;                          // empty text: any non-empty message
    };
    const auto staging = [](InboxBrindel& inbox) -> std::optional<QString> {
        const auto staged = inbox.stage("hermes", "text", 900, true);
        if (!staged)
            return staged.error().description();
        return std::nullopt;
    };
    const auto configuring = [](InboxBrindel& inbox) -> std::optional<QString> {
        const auto settings = inbox.config("cursor");
        if (!settings)
            return settings.error().description();
        // Reached in the "config defaults" row, whose answer has a number for format, null for
        // source and no setup. The first and last fall back to fixed texts, while source becomes
        // empty.
        EXPECT_EQ(settings->format, QStringLiteral("MCP settings"));
        EXPECT_EQ(settings->text, QStringLiteral("{}"));
        EXPECT_EQ(settings->setup, QStringLiteral("Review the local stdio settings before use."));
        EXPECT_EQ(settings->source, QString());
        return std::nullopt;
    };
    const auto revoking = [](InboxBrindel& inbox) -> std::optional<QString> {
        const auto revoked = inbox.revoke("req_1");
        if (!revoked)
            return revoked.error().description();
        return std::nullopt;
    };
    // The exit status decides how an answer is read: the same error object yields its own text
    // with status 2, but with status 0 it is just an answer lacking an id. An error that isn't
    // text falls back to the raw output, newline included.
    const Case cases[] = {
        {"error text with status 2", "import sys\nprint('{\"error\": \"inbox locked\"}')\nsys.exit(2)\n", staging,
         QStringLiteral("inbox locked")},
        {"the same object with status 0", "print('{\"error\": \"inbox locked\"}')\n", staging,
         QStringLiteral("Inbox returned no request identity.")},
        {"a non-text error: the output", "import sys\nprint('{\"error\": 3}')\nsys.exit(1)\n", staging,
         QStringLiteral("{\"error\": 3}\n")},
        {"nothing printed, status 0", "pass\n", staging, QString()},
        {"not JSON, status 1", "import sys\nprint('oops')\nsys.exit(1)\n", staging, QString()},
        {"a JSON array", "import sys\nsys.stderr.write('store damaged')\nprint('[1]')\n", staging,
         QStringLiteral("Local inbox returned invalid JSON. store damaged")},
        {"killed by a signal", "import os, signal\nos.kill(os.getpid(), signal.SIGKILL)\n", staging, QString()},
        {"identity of the wrong type", "print('{\"id\": 7, \"client\": \"hermes\", \"status\": \"staged\"}')\n",
         staging, QStringLiteral("Inbox returned no request identity.")},
        {"config defaults", "print('{\"text\": \"{}\", \"format\": 1, \"source\": null}')\n", configuring,
         std::nullopt},
        {"config without text", "print('{\"format\": \"MCP settings\"}')\n", configuring,
         QStringLiteral("No settings text returned.")},
        {"revoke does not read the answer", "print('{}')\n", revoking, std::nullopt},
        {"an answer that is not UTF-8", "import sys\nsys.stdout.buffer.write(b'{\"error\": \"\\xff\"}')\nsys.exit(2)\n",
         staging, QStringLiteral("Local inbox's answer is not valid UTF-8 text.")},
    };
    for (const Case& c : cases) {
        // The script is replaced and a new client made for every row, so nothing found or cached
        // in one row can affect the next.
        script(c.body);
        InboxBrindel inbox = client();
        const std::optional<QString> failure = c.run(inbox);
        if (!c.expected) {
            EXPECT_EQ(failure, std::nullopt) << c.name;
        } else if (c.expected->isEmpty()) {
            // ASSERT rather than EXPECT, since the next lines dereference the value.
            ASSERT_TRUE(failure) << c.name;
            EXPECT_FALSE(failure->isEmpty()) << c.name;
            // Silence, a failing exit status and a signal must be reported as such, not as a
            // parsing problem.
            EXPECT_FALSE(failure->startsWith(QStringLiteral("Local inbox returned invalid JSON"))) << c.name;
        } else {
            EXPECT_EQ(failure, c.expected) << c.name;
        }
    }
}

TEST_F(InboxClient, RefusedInputStartsNothing)
{
    // A recording script, so that a run which should not have happened leaves evidence for ran().
    script(recording("print('{}')\n"));
    InboxBrindel inbox = client();
    EXPECT_EQ(inbox.stage("hermes", "  \n", 900, true).error().description(), QStringLiteral("empty text"));
    InboxBrindel noRule(resources.path(), {python});
    // With no text rule supplied, even ordinary text is refused: a missing rule doesn't mean that
    // anything goes.
    EXPECT_FALSE(noRule.stage("hermes", "text", 900, true));

    // Identifiers from the script go back to it only as plain words.
    const QString refused = QStringLiteral("Local inbox returned an invalid request identifier.");
    // Passed on as an argument, this would read as an option instead of an identifier.
    EXPECT_EQ(inbox.revoke("--all").error().description(), refused);
    EXPECT_EQ(inbox.revoke("a b").error().description(), refused);
    EXPECT_EQ(inbox.revoke("").error().description(), refused);
    // The text is acceptable here, so the refusal comes from the identifier to be replaced, which
    // is held to the same rule as in revoke.
    EXPECT_EQ(inbox.stage("hermes", "text", 900, true, QStringLiteral("-x")).error().description(), refused);
    // Covers all the calls above at once, because any run among them would have left ran.json.
    EXPECT_TRUE(ran().isEmpty()) << "the script ran";

    // Letters, digits, underscore and hyphen pass, but not a hyphen in front: _x is accepted and
    // -x is not.
    const std::pair<const char*, bool> ids[] = {
        {"req_0123abcd", true}, {"A-b_9", true},  {"_x", true},       {"-x", false}, {"x/y", false},
        {"x y", false},         {"x\ny", false},  {"caf\u00e9", false}, {"", false},   {"x;rm", false},
    };
    for (const auto& [id, safe] : ids)
        EXPECT_EQ(InboxBrindel::isSafeIdentifier(QString::fromUtf8(id)), safe) << id;
}

TEST_F(InboxClient, RuntimeSearchAndItsCache)
{
    script("print('{}')\n");
    // No candidate answers: the missing-runtime text, which is not the ready text.
    InboxBrindel none(resources.path(), {resources.filePath("nothing"), QStringLiteral("/bin/false")}, notEmpty);
    // The two candidates fail differently: one path doesn't exist, the other starts but exits with
    // failure.
    EXPECT_EQ(none.list().error(), InboxFailure::missingRuntime());
    EXPECT_NE(none.status(), InboxBrindel::readyText());

    // The first answering candidate is kept; once found, it is not looked for again.
    const QString copy = resources.filePath("python3");
    // A link can be deleted later without touching the real interpreter.
    ASSERT_TRUE(QFile::link(python, copy));
    InboxBrindel found(resources.path(), {QStringLiteral("/bin/false"), copy, python}, notEmpty);
    // This call makes the client search and settle on the link, so it has to come before the link
    // is removed.
    EXPECT_EQ(found.status(), InboxBrindel::readyText());
    ASSERT_TRUE(QFile::remove(copy));
    const auto listed = found.list();
    ASSERT_FALSE(listed);
    EXPECT_NE(listed.error(), InboxFailure::missingRuntime());
    // The system's message for starting a path that no longer exists. A fresh search would have
    // reached the third candidate, which still works, and hidden the removal.
    EXPECT_EQ(listed.error().description(), QStringLiteral("No such file or directory"));

    // The script must be a file among the resources.
    InboxBrindel noScript(resources.filePath("elsewhere"), {python}, notEmpty);
    EXPECT_EQ(noScript.status(), QStringLiteral("Packaged vantle_inbox.py is missing."));
    InboxBrindel noResources(QString(), {python}, notEmpty);
    EXPECT_EQ(noResources.list().error().description(), QStringLiteral("Packaged vantle_inbox.py is missing."));
}

// The child inherits the script's output, so killing the script alone would leave the pipe open.
// The lone brace is flushed first, so the client has a partial answer in hand when time runs out.
TEST_F(InboxClient, AScriptThatHangsIsKilledWithItsGroupAtTheDeadline)
{
    // It ignores the polite request, and its child keeps the output open.
    script(R"(import os, signal, subprocess, sys, time
signal.signal(signal.SIGTERM, signal.SIG_IGN)
child = subprocess.Popen(["sleep", "60"])
with open(os.path.join(os.path.dirname(sys.argv[0]), "child.pid"), "w") as out:
    out.write(str(child.pid))
print("{", flush=True)
time.sleep(60)
)");
    InboxBrindel inbox = client();
    // Shortens the wait for the test; the message expected below names 10 seconds all the same.
    inbox.setAnswerLimit(std::chrono::milliseconds(800));
    QElapsedTimer clock;
    clock.start();
    const auto listed = inbox.list();
    // Killed at the deadline, not after a grace period.
    EXPECT_LT(clock.elapsed(), 1700);
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().description(), QStringLiteral("Local inbox did not answer within 10 seconds."));

    QFile pidFile(resources.filePath("child.pid"));
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const pid_t child = pid_t(pidFile.readAll().toInt());
    // Unreadable text converts to 0, and /proc/0 doesn't exist, so without this check the loop
    // below would take the child for gone.
    ASSERT_GT(child, 0);
    // The grandchild went with the group (it may linger as a zombie of init
    // for a moment).
    QElapsedTimer wait;
    wait.start();
    bool gone = false;
    while (!gone && wait.elapsed() < 3000) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
        // The state follows the bracketed command name, as in "1234 (sleep) Z 1". A file that
        // can't be opened means the process has been reaped.
        gone = !stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z ");
        if (!gone)
            QThread::msleep(20);
    }
    EXPECT_TRUE(gone) << "the script's child survived";
}

TEST_F(InboxClient, TheStandInInboxSpeaksTheContract)
{
    // The environment of the test run must supply this; without it the test fails at the next
    // line.
    const QByteArray source = qgetenv("VANTLE_SOURCE_DIR");
    ASSERT_FALSE(source.isEmpty());
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(source) + "/stand-ins/vantle_inbox.py", scriptPath()));
    // Created below the fixture's TMPDIR, yet being local it is removed when the test body ends,
    // before TearDown checks for leftovers.
    QTemporaryDir store;
    qputenv("VANTLE_INBOX_DIR", store.path().toUtf8());
    InboxBrindel inbox = client();

    const auto staged = inbox.stage("hermes", "first draft", 900, true);
    ASSERT_TRUE(staged) << staged.error().description().toStdString();
    EXPECT_TRUE(InboxBrindel::isSafeIdentifier(staged->id));
    EXPECT_EQ(staged->client, QStringLiteral("hermes"));
    EXPECT_FALSE(staged->expires.isEmpty());
    // 60 seconds is the shortest expiry accepted; 59 is refused further down.
    const auto replacing = inbox.stage("hermes", "second draft", 60, false, staged->id);
    ASSERT_TRUE(replacing);
    const auto other = inbox.stage("rabbit-os3", "for rabbit", 120, true);
    ASSERT_TRUE(other);

    auto listed = inbox.list();
    ASSERT_TRUE(listed);
    // Three stagings leave two requests, as the second took the place of the first.
    ASSERT_EQ(listed->size(), 2);
    EXPECT_EQ(listed->at(0).id, replacing->id);
    EXPECT_EQ(listed->at(1).id, other->id);
    EXPECT_FALSE(listed->at(0).response);

    // The text itself is acceptable, so it is the expiry, one second short of a minute, that gets
    // refused.
    EXPECT_EQ(inbox.stage("hermes", "x", 59, true).error().description(),
              QStringLiteral("Expiry must be 1 to 60 minutes."));
    EXPECT_TRUE(inbox.revoke(replacing->id));
    // Revoking is not repeatable: the second attempt on the same request is an error.
    EXPECT_EQ(inbox.revoke(replacing->id).error().description(), QStringLiteral("No such request."));
    listed = inbox.list();
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1);
    EXPECT_EQ(listed->at(0).id, other->id);
    const auto settings = inbox.config("cursor");
    ASSERT_TRUE(settings);
    // The path gets there through the --server argument that config passes to the script.
    EXPECT_TRUE(settings->text.contains(scriptPath()));
    qunsetenv("VANTLE_INBOX_DIR");
}

TEST_F(InboxClient, WhatTheScriptLeftRunningInItsGroupEndsWhenItExits)
{
    // One child stays in the script's group; the other starts a session of
    // its own, out of reach, and is ended by the test.
    script(R"(import json, os, subprocess, sys
here = os.path.dirname(sys.argv[0])
grouped = subprocess.Popen(["sleep", "60"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
away = subprocess.Popen(["sleep", "60"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
with open(os.path.join(here, "children"), "w") as out:
    out.write("%d %d" % (grouped.pid, away.pid))
print(json.dumps({"id": "req_1", "client": "c", "status": "staged", "expires_at_iso": "soon", "text": "t"}))
)");
    InboxBrindel inbox = client();
    // Here the script exits by itself. Both children have their output sent to the null device, so
    // neither holds the answer's pipe open.
    ASSERT_TRUE(inbox.list());
    QFile file(resources.filePath("children"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> pids = file.readAll().split(' ');
    ASSERT_EQ(pids.size(), 2);
    const pid_t grouped = pid_t(pids[0].toInt());
    const pid_t away = pid_t(pids[1].toInt());
    ASSERT_GT(grouped, 0);
    // Needed for the kill at the end too: a pid of 0 would send the signal to the test's own
    // process group.
    ASSERT_GT(away, 0);
    auto gone = [](pid_t pid) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        return !stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z ");
    };
    QElapsedTimer wait;
    wait.start();
    while (!gone(grouped) && wait.elapsed() < 3000)
        QThread::msleep(20);
    EXPECT_TRUE(gone(grouped)) << "the script's child outlived it";
    // Shows that the clean-up is bounded by the group, and that gone() can tell a live process
    // from a dead one. It must be checked before the test ends this child itself.
    EXPECT_FALSE(gone(away));
    ::kill(away, SIGKILL);
}
