// The previews' sample data, the picker's preview model and the live fetch
// against a real HTTP server on loopback.

#include "VantleFalve/client/ActivityModels.h"
#include "VantleFalve/picker/FalveViewModel.h"
#include "VantleFalve/render/PreviewData.h"
#include "platform/Defaults.h"
#include "support/TestHttpServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vantle;
using vantle::test::TestHttpServer;
using namespace std::chrono_literals;

namespace {

// Checks the data behind the previews: the built-in samples, the rules that load a set of targets
// into the view model, and the live fetch with its fall back to the samples. The sample builders
// take the current time as an argument, so with this fixed moment their relative times become
// exact strings. The fetch tests start a loopback server with one route, write a token into a
// temporary runtime directory and put the server's port into the settings handed to
// tryLiveFetch(). That call gives an empty result when nothing usable comes back, and fetch() then
// gives what sample() makes for the same time.
const QDateTime kNow(QDate(2026, 3, 14), QTime(15, 9, 26), Qt::UTC);

// The id and name occur nowhere in the samples, so a result shows which source it came from. The
// single destination is not available, which also makes this the input for a picker with nothing
// to preselect.
const QByteArray kOneProject = R"({
  "projects": [{"id": "live-1", "name": "live-project", "path": "/home/me/live-project", "version": 3,
                "saved_at": "2026-03-14T15:00:00Z"}],
  "destinations": [{"key": "claude", "label": "Claude", "kind": "automatic", "available": false,
                    "reason": "not signed in"}]
})";

// A runtime directory with a token, a port nothing listens on unless a test
// server takes it.
struct LiveFetchFixture {
    // Both the runtime directory and the home are the same temporary folder, but the token lies
    // directly in it. The default place under a home is deeper, so a fetch finds this token
    // through runtimeDir, not through home.
    LiveFetchFixture()
    {
        QFile token(dir.filePath(QStringLiteral("token")));
        token.open(QIODevice::WriteOnly);
        // The line break is part of the file; the header check in the token test expects the token
        // without it.
        token.write("secret-token\n");
        // Closing flushes the buffered bytes, so the fetch reads a complete token from disk.
        token.close();
        settings.runtimeDir = dir.path();
        settings.home = dir.path();
        settings.port = QStringLiteral("1"); // refused
    }
    // Call it after listen(): the port number is read here once and stored as text, as the
    // settings want it.
    void use(const TestHttpServer& server) { settings.port = QString::number(server.port()); }

    // Owns the folder and deletes it with the fixture, so the fixture has to outlive the fetches
    // that read the token.
    QTemporaryDir dir;
    // The time limits keep their defaults unless a test sets them.
    PreviewData::LiveFetchSettings settings;
};

// Keeps the order and includes destinations that are not available, so a comparison checks the
// order in which the picker gets them.
QStringList keys(const QList<FalveDestination>& destinations)
{
    QStringList result;
    for (const FalveDestination& d : destinations)
        result.append(d.key);
    return result;
}

} // namespace

TEST(PreviewData, SampleProjectsAndDestinations)
{
    const FalveTargetsResponse sample = PreviewData::sample(kNow);
    // Stops the test on a wrong count, because the checks below index up to 11 and would read past
    // the end of a shorter list.
    ASSERT_EQ(sample.projects.size(), 12);
    QStringList ids;
    for (const FalveProject& p : sample.projects)
        ids.append(p.id);
    EXPECT_EQ(ids, (QStringList{"p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8", "p9", "p10", "p11", "p12"}));

    const FalveProject& filmEdit = sample.projects[1];
    EXPECT_EQ(filmEdit.name, QStringLiteral("film-edit"));
    EXPECT_EQ(filmEdit.path, QStringLiteral("/Users/example/Desktop/Projects/film-edit"));
    EXPECT_EQ(filmEdit.version, 14);
    EXPECT_EQ(filmEdit.saved_at, QStringLiteral("2026-03-14T02:09:26Z")); // 46800 s earlier
    // Two minutes before kNow: 15:09:26 becomes 15:07:26.
    EXPECT_EQ(sample.projects[0].saved_at, QStringLiteral("2026-03-14T15:07:26Z"));
    EXPECT_EQ(sample.projects[4].saved_at, std::nullopt); // video-pipeline has none
    EXPECT_EQ(sample.projects[6].path,
              QStringLiteral("/Users/example/Projects/a-very-long-project-name-to-test-row-truncation"));
    EXPECT_EQ(sample.projects[11].version, 6);
    // Six full days before kNow, so the time of day is unchanged and only the date moves from the
    // 14th to the 8th.
    EXPECT_EQ(sample.projects[11].saved_at, QStringLiteral("2026-03-08T15:09:26Z"));

    EXPECT_EQ(keys(sample.destinations), (QStringList{"claude", "codex", "gemini", "kimi", "deepseek", "glm"}));
    // Compares the whole record: an unavailable destination carries the reason, while the
    // available one below has none.
    EXPECT_EQ(sample.destinations[1],
              (FalveDestination{"codex", "Codex", "mcp", false, QStringLiteral("ChatGPT.app not installed")}));
    EXPECT_EQ(sample.destinations[0], (FalveDestination{"claude", "Claude", "automatic", true, std::nullopt}));
    EXPECT_EQ(sample.destinations[5].kind, QStringLiteral("web"));
}

TEST(PreviewData, SampleApprovalCard)
{
    // The card's times derive from kNow as well: two hours before 15:09:26 is the 13:09:26
    // expected below.
    const ApprovalCard card = PreviewData::sampleApprovalCard(kNow);
    EXPECT_EQ(card.id, QStringLiteral("preview-task-1"));
    EXPECT_EQ(card.title, QStringLiteral("Ship the Friday brand-reel batch to Instagram"));
    EXPECT_EQ(card.lane, QStringLiteral("product"));
    EXPECT_EQ(card.projectId, QStringLiteral("preview-project"));
    EXPECT_EQ(card.createdBy, QStringLiteral("claude"));
    EXPECT_EQ(card.createdAt, QStringLiteral("2026-03-14T13:09:26Z"));
    EXPECT_EQ(card.updatedAt, card.createdAt);
    EXPECT_EQ(card.attempts, 0);
    // The detail is optional and is dereferenced from here on, so a missing one has to end the
    // test.
    ASSERT_TRUE(card.detail);
    // Four paragraphs, which means three blank-line separators in the text.
    EXPECT_EQ(card.detail->split(QStringLiteral("\n\n")).size(), 4);
    // A range instead of an exact length: the wording may change a little, but the text must stay
    // long enough to show how the card handles a long detail.
    EXPECT_GT(card.detail->size(), 1000);
    EXPECT_LT(card.detail->size(), 1400);
    ASSERT_EQ(card.evidence.size(), 2);
    EXPECT_EQ(card.evidence[0].id, QStringLiteral("ev1"));
    EXPECT_TRUE(card.evidence[0].uri.startsWith(QStringLiteral("https://")));
    EXPECT_EQ(card.evidence[0].label, QStringLiteral("Client brand guidelines"));
    EXPECT_EQ(card.evidence[1],
              (EvidenceItem{"ev2", "file", "/Users/example/Desktop/Projects/film-edit/renders/launch-cut3-final.mp4",
                            QStringLiteral("Final render, cut 3")}));
    ASSERT_TRUE(card.presentation);
    EXPECT_EQ(card.presentation->alreadyDone.size(), 2);
    EXPECT_EQ(card.presentation->onApprove,
              QStringList{QStringLiteral("Queue the three reels for the client\u2019s Instagram account tomorrow at 9:00.")});
    // The presentation repeats the complete detail, so the two texts have to change together.
    EXPECT_EQ(card.presentation->scopeDetail, *card.detail);
    EXPECT_TRUE(card.presentation->requestText.isEmpty());
    EXPECT_FALSE(card.presentation->needsDetailReview);
    // It can be approved: the request triple exists.
    const auto request = DecisionNavigation::approvalRequest(card);
    ASSERT_TRUE(request);
    // The card has made 0 attempts, and the request names the one that approval would start,
    // number 1.
    EXPECT_EQ(request->expectedAttempt, 1);
}

TEST(PreviewData, ActivityFixturesDecode)
{
    // fromJson() gives an empty object for text that does not parse, so a syntax error in the
    // fixture reaches decode() as an object without any fields.
    const auto report = ActivityResponse::decode(QJsonDocument::fromJson(PreviewData::activityReportText(kNow)).object());
    ASSERT_TRUE(report) << report.error().toStdString();
    EXPECT_EQ(report->generated_at, QStringLiteral("2026-03-14T15:09:26Z"));
    // The five counts add up to 3, which has to agree with the total and with the number of items
    // checked next.
    EXPECT_EQ(report->counts, (ActivityCounts{1, 0, 1, 1, 0}));
    EXPECT_EQ(report->total, 3);
    ASSERT_EQ(report->items.size(), 3);
    const ActivityItem& a = report->items[0];
    EXPECT_EQ(a.id, QStringLiteral("a"));
    EXPECT_EQ(a.mode, QStringLiteral("chat"));
    EXPECT_EQ(a.updated_at, QStringLiteral("2026-03-14T15:07:26Z"));
    EXPECT_EQ(a.chatURL(), QUrl(QStringLiteral("codex://threads/00000000-0000-0000-0000-000000000001")));
    const ActivityItem& b = report->items[1];
    EXPECT_EQ(b.project_name, QStringLiteral("Museum workshop"));
    EXPECT_EQ(b.mode, std::nullopt);
    ASSERT_EQ(b.outputs.size(), 1);
    EXPECT_EQ(b.outputs[0], (ActivityOutput{"Handout", QStringLiteral("abc123")}));
    const ActivityItem& c = report->items[2];
    // Governance is optional per item: the first item has none, and the third has the full set of
    // review, verdict and findings.
    EXPECT_FALSE(a.governance);
    ASSERT_TRUE(c.governance);
    EXPECT_EQ(c.governance->lead, QStringLiteral("Codex"));
    EXPECT_EQ(c.governance->attempt, 2);
    ASSERT_TRUE(c.governance->review && c.governance->verdict);
    EXPECT_EQ(c.governance->review->id, QStringLiteral("review-2"));
    EXPECT_TRUE(c.governance->review->findings.isEmpty());
    EXPECT_EQ(c.governance->verdict->decision, QStringLiteral("accept"));
    // Ten minutes before kNow, 14:59:26.
    EXPECT_EQ(c.governance->verdict->created_at, QStringLiteral("2026-03-14T14:59:26Z"));
    // The findings are split in two lists by the decision: the chosen fix appears here and the
    // other one only in the list below.
    EXPECT_EQ(c.governance->selectedFixes(), QStringList{QStringLiteral("Fix launch crash")});
    EXPECT_EQ(c.governance->notSelectedFindings(), QStringList{QStringLiteral("Optional color change")});
    ASSERT_TRUE(c.governance->unselected_findings);
    EXPECT_EQ(c.governance->unselected_findings->at(0).requirement, QString());

    // The empty report must still decode as a complete report: it has the same time stamp, zero
    // counts and an empty list, not missing fields.
    const auto empty = ActivityResponse::decode(QJsonDocument::fromJson(PreviewData::emptyActivityReportText(kNow)).object());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->generated_at, report->generated_at);
    EXPECT_EQ(empty->counts, (ActivityCounts{}));
    EXPECT_EQ(empty->total, 0);
    EXPECT_TRUE(empty->items.isEmpty());
}

TEST(PreviewModel, SelectionAndDestinationRules)
{
    QTemporaryDir config;
    // Set before Defaults is constructed, so that a configuration path looked up through this
    // variable lies in the temporary folder and not in the user's own.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    Defaults defaults(QStringLiteral("preview-test"));

    {   // The samples: second row, "gemini".
        FalveViewModel model(nullptr, nullptr, &defaults);
        // A filter left over from earlier use; configurePreviewModel() has to clear it, or the
        // rows drawn would be just the matching ones.
        model.setSearchText(QStringLiteral("film"));
        configurePreviewModel(model, PreviewData::sample(kNow));
        EXPECT_EQ(model.projects().size(), 12);
        EXPECT_EQ(model.searchText(), QString());
        EXPECT_EQ(model.selectedIndex(), 1);
        EXPECT_EQ(model.selectedDestKey(), QStringLiteral("gemini"));
    }
    FalveTargetsResponse one = *FalveTargetsResponse::decode(QJsonDocument::fromJson(kOneProject).object());
    {   // One project, no available destination: index 0, the model's own choice stays.
        FalveViewModel model(nullptr, nullptr, &defaults);
        // Read before configuring, because the test does not fix what the model starts with, only
        // that it is kept when no destination is available.
        const QString initial = model.selectedDestKey();
        configurePreviewModel(model, one);
        EXPECT_EQ(model.selectedIndex(), 0);
        EXPECT_EQ(model.selectedDestKey(), initial);
        ASSERT_EQ(model.filteredProjects().size(), 1);
        EXPECT_EQ(model.filteredProjects()[0].id, QStringLiteral("live-1"));
    }
    {   // "gemini" not available: the first available one.
        FalveTargetsResponse targets = PreviewData::sample(kNow);
        // With "gemini" (index 2) and "claude" (index 0) switched off here and "codex" (index 1)
        // already unavailable in the samples, the first one left is index 3, "kimi".
        targets.destinations[2].available = false;
        targets.destinations[0].available = false;
        FalveViewModel model(nullptr, nullptr, &defaults);
        configurePreviewModel(model, targets);
        EXPECT_EQ(model.selectedDestKey(), QStringLiteral("kimi"));
    }
}

TEST(PreviewLiveFetch, UsesTheServersProjectsWithTheToken)
{
    TestHttpServer server;
    ASSERT_TRUE(server.listen());
    server.route("GET", QStringLiteral("/api/falve-targets"), TestHttpServer::json(200, kOneProject));
    LiveFetchFixture fixture;
    fixture.use(server);

    const auto live = PreviewData::tryLiveFetch(fixture.settings);
    ASSERT_TRUE(live);
    ASSERT_EQ(live->projects.size(), 1);
    EXPECT_EQ(live->projects[0].name, QStringLiteral("live-project"));
    EXPECT_EQ(keys(live->destinations), QStringList{QStringLiteral("claude")});
    // Counted before the later fetch() call, whose own request could raise the number.
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].header("X-Vantle-Token"), QByteArray("secret-token"));
    EXPECT_FALSE(server.requests()[0].hasHeader("Cookie"));

    // fetch() gives the same.
    EXPECT_EQ(PreviewData::fetch(fixture.settings, kNow), *live);
}

TEST(PreviewLiveFetch, FallsBackToTheSamples)
{
    struct Case {
        const char* name;
        TestHttpServer::Response response;
    };
    // The body is a valid answer, so nothing but its lateness can make the fetch reject it.
    TestHttpServer::Response slow = TestHttpServer::json(200, kOneProject);
    slow.delay = 2000ms;
    TestHttpServer::Response hanging;
    hanging.hang = true;
    TestHttpServer::Response dropped;
    dropped.dropConnection = true;
    // The 404 case carries a valid body, which shows that the status decides before the content
    // does. The "no projects" case is well formed, yet an empty list counts as nothing usable, so
    // the preview is not drawn without rows.
    const QList<Case> cases = {
        {"404", TestHttpServer::json(404, kOneProject)},
        {"500", TestHttpServer::json(500, R"({"error": "boom"})")},
        {"empty body", TestHttpServer::empty(200)},
        {"not JSON", TestHttpServer::text(200, "projects")},
        {"wrong shape", TestHttpServer::json(200, R"({"projects": "none", "destinations": []})")},
        {"no projects", TestHttpServer::json(200, R"({"projects": [], "destinations": []})")},
        {"slower than the wait", slow},
        {"never answers", hanging},
        {"connection dropped", dropped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server per case, so the request count below starts at zero.
        TestHttpServer server;
        ASSERT_TRUE(server.listen());
        server.route("GET", QStringLiteral("/api/falve-targets"), c.response);
        LiveFetchFixture fixture;
        fixture.use(server);
        // The wait, not the transfer time-out, bounds the slow cases.
        fixture.settings.requestTimeout = 30s;
        // The slow answer comes after 2000 ms and the wait ends after 500 ms. The limit of 1900 ms
        // below leaves 1400 ms for a busy machine and still lies before the answer, so a fetch
        // that waited for it would fail the check.
        fixture.settings.wait = 500ms;

        QElapsedTimer timer;
        timer.start();
        EXPECT_FALSE(PreviewData::tryLiveFetch(fixture.settings));
        EXPECT_LT(timer.elapsed(), 1900);
        EXPECT_GE(server.requests().size(), 1); // Qt repeats a GET once on a dropped connection
        // Runs after the timer check, as it goes through the same failing route again. Both sides
        // get the same kNow; with different times the saved_at strings would not match.
        EXPECT_EQ(PreviewData::fetch(fixture.settings, kNow), PreviewData::sample(kNow));
    }
}

TEST(PreviewLiveFetch, NoRequestWithoutATokenARuntimeDirOrAValidPort)
{
    TestHttpServer server;
    ASSERT_TRUE(server.listen());
    server.route("GET", QStringLiteral("/api/falve-targets"), TestHttpServer::json(200, kOneProject));
    const QString port = QString::number(server.port());

    {   // A relative runtime directory: no fetch, even with a token there.
        LiveFetchFixture fixture;
        fixture.use(server);
        // Names the same existing folder, with its token, from the current directory. Only the
        // relative form can therefore be the cause of the refusal.
        const QString relative = QDir::current().relativeFilePath(fixture.dir.path());
        ASSERT_FALSE(relative.startsWith(QLatin1Char('/')));
        fixture.settings.runtimeDir = relative;
        EXPECT_FALSE(PreviewData::tryLiveFetch(fixture.settings));
    }
    {   // No token file, or a blank one.
        LiveFetchFixture fixture;
        fixture.use(server);
        QFile::remove(fixture.dir.filePath(QStringLiteral("token")));
        EXPECT_FALSE(PreviewData::tryLiveFetch(fixture.settings));
        QFile blank(fixture.dir.filePath(QStringLiteral("token")));
        blank.open(QIODevice::WriteOnly);
        // Nothing is left of this content once white space is removed, so it counts as no token.
        blank.write(" \n");
        blank.close();
        EXPECT_FALSE(PreviewData::tryLiveFetch(fixture.settings));
    }
    // Ports that are not plain digits 1-65535 never build an address (so the
    // token cannot reach another host).
    for (const QString& bad : {QStringLiteral("0"), QStringLiteral("65536"), QStringLiteral(""),
                               QStringLiteral(" ") + port, QStringLiteral("+") + port,
                               port + QStringLiteral("@example.com"),
                               QStringLiteral("80@127.0.0.1:") + port,
                               QStringLiteral("%1/../").arg(port)}) {
        SCOPED_TRACE(bad.toStdString());
        // Several of the strings contain the listening server's real port, so a request built from
        // one of them could arrive there and show in the count after the loop.
        LiveFetchFixture fixture;
        fixture.settings.port = bad;
        EXPECT_FALSE(PreviewData::tryLiveFetch(fixture.settings));
    }
    // Covers all the refusals above, since they share one server. It has to stay before the next
    // block, which does send a request.
    EXPECT_EQ(server.requests().size(), 0);

    {   // Absent runtime directory: the token under the home folder.
        LiveFetchFixture fixture;
        fixture.use(server);
        // Unset is a different case from the relative path above: the default folder under the
        // home is used instead of giving up.
        fixture.settings.runtimeDir.reset();
        // QFile::copy() does not create folders, so the path must exist first.
        QDir(fixture.dir.path()).mkpath(QStringLiteral(".local/share/vantle"));
        QFile::copy(fixture.dir.filePath(QStringLiteral("token")),
                    fixture.dir.filePath(QStringLiteral(".local/share/vantle/token")));
        EXPECT_TRUE(PreviewData::tryLiveFetch(fixture.settings));
        EXPECT_EQ(server.requests().size(), 1);
    }
}
