/*
 * Exercises how approval cards are read from JSON and how approve and dismiss requests are made
 * from them. Text goes through parseJson into a record's decode, which gives either the record or
 * an error text, and whole records are then compared member by member. The wording checks read a
 * decoded card through accessors that put its presentation before its own detail. The request
 * checks build cards directly, so they depend on the positional order of the card's members.
 */
#include "VantleFalve/client/ApprovalRecords.h"
#include "VantleFalve/client/records_test_support.h"

#include <QJsonArray>

#include <limits>

using namespace vantle;
using vantle::testing::parseJson;

namespace {

// There is no request_text here on purpose of the wording test, which needs a presentation whose
// request text is empty while the card has a detail.
const char* kPresentation =
    R"({"already_done":["Drafted"],"on_approve":["Publish"],"scope_detail":"Blog","needs_detail_review":false})";

// Takes bare members without a leading comma and appends them to a card that already has its id,
// title and lane. An empty argument adds no comma, since a trailing one would make the JSON
// invalid.
QByteArray card(const QByteArray& extra)
{
    QByteArray body = R"({"id":"t1","title":"Ship","lane":"review")";
    if (!extra.isEmpty())
        body += "," + extra;
    return body + "}";
}

ApprovalCard decodedCard(const QByteArray& extra)
{
    const auto decoded = ApprovalCard::decode(parseJson(card(extra)));
    // The streamed error() is evaluated only when the check fails, which is the only time the
    // result holds an error.
    EXPECT_TRUE(decoded) << decoded.error().toStdString();
    // After a failed decode the caller gets a default card, so its remaining checks still run
    // instead of reading a missing value.
    return decoded.value_or(ApprovalCard{});
}

} // namespace

TEST(ApprovalRecordsTest, CardDefaultsAndRequiredMembers)
{
    const ApprovalCard bare = decodedCard("");
    EXPECT_TRUE(bare.evidence.isEmpty());
    EXPECT_EQ(bare.attempts, 0);
    EXPECT_EQ(bare.presentation, std::nullopt);
    EXPECT_EQ(bare.updatedAt, std::nullopt);

    // Null members count as absent ones: the defaults apply and the decode does not fail on their
    // type.
    const ApprovalCard nulls = decodedCard(R"("attempts":null,"evidence":null,"presentation":null,"detail":null)");
    EXPECT_EQ(nulls.attempts, 0);
    EXPECT_TRUE(nulls.evidence.isEmpty());

    const ApprovalCard full = decodedCard(
        R"("detail":"d","project_id":"p","created_by":"lead","created_at":"c","attempts":2,"updated_at":"u",)"
        R"("evidence":[{"id":"e","kind":"file","uri":"file:///x"}],"presentation":)" + QByteArray(kPresentation));
    // The initialiser is positional: detail stands before lane, and the attempts and update time
    // come last. The evidence item's fourth member is nullopt because the JSON above gives only
    // id, kind and uri.
    EXPECT_EQ(full, (ApprovalCard{"t1", "Ship", QStringLiteral("d"), "review", QStringLiteral("p"),
                                  QStringLiteral("lead"), QStringLiteral("c"),
                                  {EvidenceItem{"e", "file", "file:///x", std::nullopt}},
                                  ApprovalPresentation{{"Drafted"}, {"Publish"}, "Blog", false}, 2,
                                  QStringLiteral("u")}));

    struct Failing {
        const char* name;
        QByteArray body;
    };
    // Apart from the first row, each takes a valid card and adds one bad member. A fault deep
    // inside, such as the number in on_approve, must fail the whole card and not just drop that
    // element.
    const Failing failing[] = {
        {"no lane", R"({"id":"t1","title":"Ship"})"},
        {"attempts with a fraction", card(R"("attempts":1.5)")},
        {"attempts as text", card(R"("attempts":"1")")},
        {"evidence without uri", card(R"("evidence":[{"id":"e","kind":"file"}])")},
        {"evidence as an object", card(R"("evidence":{})")},
        {"presentation without scope_detail", card(R"("presentation":{"already_done":[],"on_approve":[],"needs_detail_review":true})")},
        {"on_approve with a number", card(R"("presentation":{"already_done":[],"on_approve":[1],"scope_detail":"s","needs_detail_review":true})")},
    };
    for (const Failing& f : failing)
        EXPECT_FALSE(ApprovalCard::decode(parseJson(f.body))) << f.name;
}

TEST(ApprovalRecordsTest, ApprovalsResponseFailsAsAWhole)
{
    const auto empty = ApprovalsResponse::decode(parseJson(R"({"approvals":[]})"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->approvals.isEmpty());
    // An empty list is a valid answer, but a missing approvals member is not.
    EXPECT_FALSE(ApprovalsResponse::decode(parseJson("{}")));

    // The first card is good and the second lacks its lane. The good one is not returned; the
    // error names the zero-based index and the member, hence approvals[1].lane.
    const auto oneBad = ApprovalsResponse::decode(parseJson("{\"approvals\":[" + card("") + R"(,{"id":"t2","title":"x"}]})"));
    ASSERT_FALSE(oneBad);
    EXPECT_TRUE(oneBad.error().startsWith("approvals[1].lane:")) << oneBad.error().toStdString();

    const auto dismissed = ApprovalDismissResponse::decode(parseJson(R"({"dismissed_ids":["b","a"],"count":2})"));
    ASSERT_TRUE(dismissed);
    // The ids are deliberately out of alphabetical order, so sorting them would show.
    EXPECT_EQ(dismissed->dismissed_ids, (QStringList{"b", "a"}));
    EXPECT_EQ(dismissed->count, 2);
    EXPECT_FALSE(ApprovalDismissResponse::decode(parseJson(R"({"dismissed_ids":["a"]})")));

    // The content does not matter to this record: an object and a non-empty array are both
    // accepted.
    EXPECT_TRUE(EmptyResponse::decode(parseJson("{}")));
    EXPECT_TRUE(EmptyResponse::decode(parseJson("[1]")));
}

TEST(ApprovalRecordsTest, PresentationRequestTextDefaultsToEmpty)
{
    // Covers the member being absent and being null. The second text brings its own leading comma
    // because it is pasted straight after the last member.
    for (const char* requestText : {"", R"(,"request_text":null)"}) {
        const QByteArray body = R"({"already_done":[],"on_approve":[],"scope_detail":"s","needs_detail_review":true)"
                                + QByteArray(requestText) + "}";
        const auto decoded = ApprovalPresentation::decode(parseJson(body));
        ASSERT_TRUE(decoded) << body.constData();
        EXPECT_EQ(decoded->requestText, "");
    }
    // The initialiser takes the request text last, defaulted.
    const ApprovalPresentation built{{"a"}, {"b"}, "scope", true};
    EXPECT_EQ(built.requestText, "");
    EXPECT_EQ(built.scopeDetail, "scope");
}

TEST(ApprovalRecordsTest, WordingFallsBackToTheCard)
{
    // Without a presentation, both texts come from the detail, the lists are empty and a detail
    // review is asked for.
    const ApprovalCard plain = decodedCard(R"("detail":"Ship it")");
    EXPECT_EQ(plain.requestText(), "Ship it");
    EXPECT_EQ(plain.scopeDetail(), "Ship it");
    EXPECT_TRUE(plain.needsDetailReview());
    EXPECT_TRUE(plain.alreadyDone().isEmpty());
    EXPECT_TRUE(plain.onApprove().isEmpty());

    const ApprovalCard noDetail = decodedCard("");
    EXPECT_EQ(noDetail.requestText(), "");
    EXPECT_EQ(noDetail.scopeDetail(), "");

    // This presentation says false for the review, the opposite of the fallback, so the check
    // proves that the value is read from it.
    const ApprovalCard presented = decodedCard(R"("detail":"Ship it","presentation":)" + QByteArray(kPresentation));
    EXPECT_EQ(presented.requestText(), ""); // the presentation's empty text wins over `detail`
    EXPECT_EQ(presented.scopeDetail(), "Blog");
    EXPECT_FALSE(presented.needsDetailReview());
    EXPECT_EQ(presented.alreadyDone(), QStringList{"Drafted"});
    EXPECT_EQ(presented.onApprove(), QStringList{"Publish"});
}

TEST(ApprovalRecordsTest, RequestTriples)
{
    using Request = DecisionNavigation::ApprovalRequest;
    // Only the approve lines and the request text vary. The scope is always filled, so the blank
    // row below also shows that a scope alone does not make a card approvable.
    const auto withPresentation = [](QStringList onApprove, QString requestText) {
        return ApprovalPresentation{{}, std::move(onApprove), "scope", false, std::move(requestText)};
    };
    struct Case {
        const char* name;
        ApprovalCard card;
        std::optional<Request> approve;
        std::optional<Request> dismiss;
    };
    // The request names the next attempt: the cards below have 2 attempts, so it expects 3.
    const Request t1{"t1", 3, "2025-01-02T03:04:05Z"};
    const std::optional<QString> stamp = QStringLiteral("2025-01-02T03:04:05Z");
    // Approving needs a non-blank approve line or request text, and whitespace does not count.
    // Dismissing needs neither, so the blank row still gives a dismiss request. Both need a
    // non-empty update time and a next attempt that fits the integer.
    const Case cases[] = {
        {"lines to approve", {"t1", "T", {}, "l", {}, {}, {}, {}, withPresentation({"Publish"}, ""), 2, stamp}, t1, t1},
        {"request text only", {"t1", "T", {}, "l", {}, {}, {}, {}, withPresentation({}, "Go"), 2, stamp}, t1, t1},
        {"detail as request text", {"t1", "T", QStringLiteral("Ship"), "l", {}, {}, {}, {}, {}, 2, stamp}, t1, t1},
        {"blank lines and text", {"t1", "T", {}, "l", {}, {}, {}, {}, withPresentation({" ", "\n"}, " \t\n"), 2, stamp}, std::nullopt, t1},
        {"no update time", {"t1", "T", QStringLiteral("Ship"), "l", {}, {}, {}, {}, {}, 2, std::nullopt}, std::nullopt, std::nullopt},
        {"empty update time", {"t1", "T", QStringLiteral("Ship"), "l", {}, {}, {}, {}, {}, 2, QString("")}, std::nullopt, std::nullopt},
        // The next attempt of the largest counter does not exist: no request rather than a wrapped one.
        {"largest attempt counter", {"t1", "T", QStringLiteral("Ship"), "l", {}, {}, {}, {}, {}, std::numeric_limits<qint64>::max(), stamp}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // Optionals are compared whole, so a request where none is expected fails just as a wrong
        // one does.
        EXPECT_EQ(DecisionNavigation::approvalRequest(c.card), c.approve) << c.name;
        EXPECT_EQ(DecisionNavigation::dismissRequest(c.card), c.dismiss) << c.name;
    }
}

TEST(ApprovalRecordsTest, DismissalBodyKeepsOrderAndIntegerAttempts)
{
    const QJsonObject body = DecisionNavigation::dismissalBody(
        {{"a", 2, "2025-01-01T00:00:00Z"}, {"b", 1, "2025-01-02T00:00:00Z"}});
    const QJsonObject expected = parseJson(R"({"items":[
        {"id":"a","expected_attempt":2,"expected_updated_at":"2025-01-01T00:00:00Z"},
        {"id":"b","expected_attempt":1,"expected_updated_at":"2025-01-02T00:00:00Z"}]})").toObject();
    // Object equality ignores the order of keys, but array equality does not, so this also checks
    // that a stays before b.
    EXPECT_EQ(body, expected);
    const QByteArray compact = QJsonDocument(body).toJson(QJsonDocument::Compact);
    // Compact output has no spaces, and expected_updated_at follows in key order, so the comma
    // comes right after the number.
    EXPECT_TRUE(compact.contains("\"expected_attempt\":2,")) << compact.constData(); // an integer, not 2.0

    // Doubles near 2^60 are 256 apart, so a trip through one would turn 1152921504606846977 into
    // 1152921504606846976.
    const qint64 large = (qint64(1) << 60) + 1; // not exact as a double
    const QByteArray big = QJsonDocument(DecisionNavigation::ApprovalRequest{"x", large, "u"}.toJson())
                               .toJson(QJsonDocument::Compact);
    EXPECT_TRUE(big.contains(QByteArray::number(large))) << big.constData();

    // With nothing to dismiss, the items member is still written, as an empty array.
    EXPECT_EQ(DecisionNavigation::dismissalBody({}), parseJson(R"({"items":[]})").toObject());
}
