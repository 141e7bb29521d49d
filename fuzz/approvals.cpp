// The approvals list and the dismissal answer, with the rules that turn a
// card into a request. Decoding is stable under writing out and reading back
// and under an undeclared member; a request triple carries the card's own id
// and update time and the next attempt, and never wraps the counter.

#include "FuzzCheck.h"

#include "VantleFalve/client/ActivityDate.h"
#include "VantleFalve/client/ApprovalRecords.h"
#include "VantleFalve/client/JsonDecode.h"

#include <QJsonObject>

#include <limits>

using namespace vantle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto value = json::parseBody(fuzz::bytes(data, size));
    if (!value)
        return 0;

    const auto approvals = ApprovalsResponse::decode(*value);
    const auto again = ApprovalsResponse::decode(fuzz::reserialized(*value));
    FUZZ_CHECK(approvals.has_value() == again.has_value(), QString());
    if (approvals) {
        FUZZ_CHECK(approvals->approvals == again->approvals, QString());
        QJsonObject extra = value->toObject();
        extra.insert(QStringLiteral("zz_undeclared"), true);
        const auto withExtra = ApprovalsResponse::decode(extra);
        FUZZ_CHECK(withExtra && withExtra->approvals == approvals->approvals, QString());
    }

    const auto dismissed = ApprovalDismissResponse::decode(*value);
    const auto dismissedAgain = ApprovalDismissResponse::decode(fuzz::reserialized(*value));
    FUZZ_CHECK(dismissed.has_value() == dismissedAgain.has_value(), QString());
    if (dismissed) {
        FUZZ_CHECK(dismissed->dismissed_ids == dismissedAgain->dismissed_ids
                       && dismissed->count == dismissedAgain->count,
                   QString());
    }

    if (!approvals)
        return 0;
    const QDateTime now(QDate(2026, 1, 10), QTime(12, 0), Qt::UTC);
    QList<DecisionNavigation::ApprovalRequest> items;
    for (const ApprovalCard& card : approvals->approvals) {
        const auto dismiss = DecisionNavigation::dismissRequest(card);
        const bool dismissible = card.updatedAt && !card.updatedAt->isEmpty()
            && card.attempts != std::numeric_limits<qint64>::max();
        FUZZ_CHECK(dismiss.has_value() == dismissible, card.id);
        if (dismiss) {
            FUZZ_CHECK(dismiss->id == card.id && dismiss->expectedAttempt == card.attempts + 1
                           && dismiss->expectedUpdatedAt == *card.updatedAt,
                       card.id);
            // The triple written for the server reads back as the same values.
            const QJsonObject json = fuzz::reserialized(dismiss->toJson()).toObject();
            FUZZ_CHECK(json.value(QStringLiteral("id")).toString() == card.id
                           && json.value(QStringLiteral("expected_attempt")).toInteger() == dismiss->expectedAttempt
                           && json.value(QStringLiteral("expected_updated_at")).toString() == *card.updatedAt,
                       card.id);
            items << *dismiss;
        }
        const auto approve = DecisionNavigation::approvalRequest(card);
        if (approve)
            FUZZ_CHECK(dismiss && *approve == *dismiss, card.id);
        if (!card.presentation)
            FUZZ_CHECK(card.needsDetailReview() && card.requestText() == card.detail.value_or(QString()), card.id);
    }
    FUZZ_CHECK(DecisionNavigation::dismissalBody(items).value(QStringLiteral("items")).toArray().size()
                   == items.size(),
               QString());

    // Earlier requests: in input order, each older than seven days with an
    // update time, at most the limit.
    const QList<ApprovalCard> earlier = DecisionNavigation::earlierRequests(approvals->approvals, now, 3);
    FUZZ_CHECK(earlier.size() <= 3, QString());
    qsizetype from = 0;
    for (const ApprovalCard& card : earlier) {
        const auto created = card.createdAt ? ActivityDate::parse(*card.createdAt) : std::nullopt;
        FUZZ_CHECK(created && created->msecsTo(now) > qint64(604800) * 1000 && card.updatedAt && !card.updatedAt->isEmpty(),
                   card.createdAt.value_or(QString()));
        const qsizetype at = approvals->approvals.indexOf(card, from);
        FUZZ_CHECK(at >= 0, card.id);
        from = at + 1;
    }
    return 0;
}
