#pragma once
// Records of the approval flow and the (id, expected attempt, expected update
// time) triple that every approve, send-back and dismiss call carries.

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <expected>
#include <optional>

namespace vantle {

// One supporting link of an approval request.
struct EvidenceItem {
    QString id;
    QString kind;
    QString uri;
    std::optional<QString> label;

    static std::expected<EvidenceItem, QString> decode(const QJsonValue& value);

    friend bool operator==(const EvidenceItem&, const EvidenceItem&) = default;
};

// Server-prepared wording of an approval request. Members are declared in the
// order the memberwise initialiser takes them; `requestText` comes last and
// defaults to the empty string ("request_text" missing or null → "").
struct ApprovalPresentation {
    QStringList alreadyDone;  // "already_done"
    QStringList onApprove;    // "on_approve"
    QString scopeDetail;      // "scope_detail"
    bool needsDetailReview = false; // "needs_detail_review"
    QString requestText = {}; // "request_text"

    static std::expected<ApprovalPresentation, QString> decode(const QJsonValue& value);

    friend bool operator==(const ApprovalPresentation&, const ApprovalPresentation&) = default;
};

// One pending approval request.
struct ApprovalCard {
    QString id;
    QString title;
    std::optional<QString> detail;
    QString lane;
    std::optional<QString> projectId;  // "project_id"
    std::optional<QString> createdBy;  // "created_by"
    std::optional<QString> createdAt;  // "created_at", ISO 8601 text
    QList<EvidenceItem> evidence = {}; // missing or null → empty
    std::optional<ApprovalPresentation> presentation = {};
    qint64 attempts = 0;               // missing or null → 0
    std::optional<QString> updatedAt = {}; // "updated_at"

    // Wording, falling back to the card's own fields without a presentation.
    QStringList alreadyDone() const;
    QStringList onApprove() const;
    QString requestText() const;
    QString scopeDetail() const;
    bool needsDetailReview() const;

    static std::expected<ApprovalCard, QString> decode(const QJsonValue& value);

    friend bool operator==(const ApprovalCard&, const ApprovalCard&) = default;
};

// {"approvals": [...]} of GET /api/approvals.
struct ApprovalsResponse {
    QList<ApprovalCard> approvals;

    static std::expected<ApprovalsResponse, QString> decode(const QJsonValue& value);
};

// {"dismissed_ids": [...], "count": n} of POST /api/approval-dismiss.
struct ApprovalDismissResponse {
    QStringList dismissed_ids;
    qint64 count = 0;

    static std::expected<ApprovalDismissResponse, QString> decode(const QJsonValue& value);
};

// Body of the approve and send-back calls: any JSON value is accepted.
struct EmptyResponse {
    static std::expected<EmptyResponse, QString> decode(const QJsonValue& value);
};

// Static rules that turn an approval card into a request triple.
struct DecisionNavigation {
    struct ApprovalRequest {
        QString id;
        qint64 expectedAttempt = 0;
        QString expectedUpdatedAt;

        // {"id", "expected_attempt", "expected_updated_at"}
        QJsonObject toJson() const;

        friend bool operator==(const ApprovalRequest&, const ApprovalRequest&) = default;
    };

    // A triple for approving: needs a non-empty `updatedAt` and something to
    // approve (non-blank `onApprove` lines or request text).
    static std::optional<ApprovalRequest> approvalRequest(const ApprovalCard& card);
    // A triple for dismissing: needs a non-empty `updatedAt`.
    static std::optional<ApprovalRequest> dismissRequest(const ApprovalCard& card);

    // {"items": [triple, ...]} in the given order, compact.
    static QJsonObject dismissalBody(const QList<ApprovalRequest>& items);

    // The cards, in input order, that count as earlier requests: created
    // (an ISO 8601 internet date-time) strictly more than 7 days before
    // `now`, and carrying a non-empty `updatedAt` (clearing needs it). At
    // most `limit` of them; a negative limit counts as 0.
    static QList<ApprovalCard> earlierRequests(const QList<ApprovalCard>& cards, const QDateTime& now,
                                               qsizetype limit = 200);
};

} // namespace vantle
