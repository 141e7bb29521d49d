/*
 * Turns approval JSON into records and builds the bodies that answer approvals. The record
 * decoders read their members through one JsonFields and leave the outcome to its finish(). A
 * decoded card then answers for its texts through accessors that prefer its presentation over the
 * plain detail. DecisionNavigation works on such cards: it picks old ones, derives a request from
 * a card's counter and update stamp, and wraps requests into a JSON body.
 */
#include "VantleFalve/client/ApprovalRecords.h"

#include "VantleFalve/client/ActivityDate.h"
#include "VantleFalve/client/JsonDecode.h"

#include <QJsonArray>

#include <limits>

namespace vantle {

std::expected<EvidenceItem, QString> EvidenceItem::decode(const QJsonValue& value)
{
    JsonFields f(value);
    EvidenceItem e;
    e.id = f.string("id");
    e.kind = f.string("kind");
    e.uri = f.string("uri");
    e.label = f.optionalString("label");
    return f.finish(std::move(e));
}

std::expected<ApprovalPresentation, QString> ApprovalPresentation::decode(const QJsonValue& value)
{
    JsonFields f(value);
    ApprovalPresentation p;
    p.alreadyDone = f.strings("already_done");
    p.onApprove = f.strings("on_approve");
    // Read with an empty default, unlike the other members here; requestText() then returns that
    // empty text and does not fall back to the card's detail.
    p.requestText = f.string("request_text", QString());
    p.scopeDetail = f.string("scope_detail");
    p.needsDetailReview = f.boolean("needs_detail_review");
    return f.finish(std::move(p));
}

QStringList ApprovalCard::alreadyDone() const
{
    return presentation ? presentation->alreadyDone : QStringList();
}

QStringList ApprovalCard::onApprove() const
{
    return presentation ? presentation->onApprove : QStringList();
}

// The presentation wins whenever there is one, even if its text is empty; `detail` counts only
// without a presentation.
QString ApprovalCard::requestText() const
{
    return presentation ? presentation->requestText : detail.value_or(QString());
}

QString ApprovalCard::scopeDetail() const
{
    return presentation ? presentation->scopeDetail : detail.value_or(QString());
}

// A card without a presentation has nothing that says otherwise, so it asks for the detail review.
bool ApprovalCard::needsDetailReview() const
{
    return presentation ? presentation->needsDetailReview : true;
}

std::expected<ApprovalCard, QString> ApprovalCard::decode(const QJsonValue& value)
{
    JsonFields f(value);
    ApprovalCard c;
    c.id = f.string("id");
    c.title = f.string("title");
    c.detail = f.optionalString("detail");
    c.lane = f.string("lane");
    c.projectId = f.optionalString("project_id");
    c.createdBy = f.optionalString("created_by");
    c.createdAt = f.optionalString("created_at");
    c.evidence = f.recordsOrEmpty<EvidenceItem>("evidence");
    c.presentation = f.optionalRecord<ApprovalPresentation>("presentation");
    c.attempts = f.integer("attempts", 0);
    c.updatedAt = f.optionalString("updated_at");
    return f.finish(std::move(c));
}

std::expected<ApprovalsResponse, QString> ApprovalsResponse::decode(const QJsonValue& value)
{
    JsonFields f(value);
    ApprovalsResponse r;
    r.approvals = f.records<ApprovalCard>("approvals");
    return f.finish(std::move(r));
}

std::expected<ApprovalDismissResponse, QString> ApprovalDismissResponse::decode(const QJsonValue& value)
{
    JsonFields f(value);
    ApprovalDismissResponse r;
    r.dismissed_ids = f.strings("dismissed_ids");
    r.count = f.integer("count");
    return f.finish(std::move(r));
}

// Ignores the value, so whatever the reply holds, decoding succeeds.
std::expected<EmptyResponse, QString> EmptyResponse::decode(const QJsonValue&)
{
    return EmptyResponse{};
}

QJsonObject DecisionNavigation::ApprovalRequest::toJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("expected_attempt"), expectedAttempt},
        {QStringLiteral("expected_updated_at"), expectedUpdatedAt},
    };
}

std::optional<DecisionNavigation::ApprovalRequest> DecisionNavigation::dismissRequest(const ApprovalCard& card)
{
    if (!card.updatedAt || card.updatedAt->isEmpty())
        return std::nullopt;
    // The next attempt of a counter already at its largest value cannot be
    // expressed; no request is better than a wrapped-around one.
    if (card.attempts == std::numeric_limits<qint64>::max())
        return std::nullopt;
    // The expected attempt is one past the card's counter: a card with 0 attempts asks for attempt
    // 1.
    return ApprovalRequest{card.id, card.attempts + 1, *card.updatedAt};
}

std::optional<DecisionNavigation::ApprovalRequest> DecisionNavigation::approvalRequest(const ApprovalCard& card)
{
    // Lines of mere whitespace count as none: "" and " " join to a newline and a space, which trim
    // to nothing.
    const bool hasLines = !card.onApprove().join(QLatin1Char('\n')).trimmed().isEmpty();
    const bool hasText = !card.requestText().trimmed().isEmpty();
    if (!hasLines && !hasText)
        return std::nullopt;
    // Having text is not enough: a missing update stamp or an exhausted counter still yields no
    // request.
    return dismissRequest(card);
}

QJsonObject DecisionNavigation::dismissalBody(const QList<ApprovalRequest>& items)
{
    QJsonArray array;
    for (const ApprovalRequest& item : items)
        array.append(item.toJson());
    return QJsonObject{{QStringLiteral("items"), array}};
}

QList<ApprovalCard> DecisionNavigation::earlierRequests(const QList<ApprovalCard>& cards, const QDateTime& now,
                                                        qsizetype limit)
{
    QList<ApprovalCard> earlier;
    // The size check below runs after an append, so a limit of 0 would never match and every old
    // card would be returned.
    if (limit <= 0)
        return earlier;
    constexpr qint64 sevenDays = 604800;
    const QDateTime cutoff = now.addSecs(-sevenDays);
    for (const ApprovalCard& card : cards) {
        if (!card.createdAt || !card.updatedAt || card.updatedAt->isEmpty())
            continue;
        const std::optional<QDateTime> created = ActivityDate::parse(*card.createdAt);
        // Strictly older: with now at noon on the 15th, a card created at noon on the 8th is left
        // out, one from 11:59 is kept. Unreadable dates are skipped.
        if (!created || !(*created < cutoff))
            continue;
        // Keeps the order of `cards`, so the limit takes the first matches, not the oldest.
        earlier << card;
        if (earlier.size() == limit)
            break;
    }
    return earlier;
}

} // namespace vantle
