#pragma once
// The approvals list of the Activity window's "Needs you" section: a header
// with "Back", the title and "Refresh"; the banners; and one content area
// that shows the outcome of an action, the confirmation before cancelling,
// the open request on the embedded decision card, or the current and
// earlier requests. Everything it shows comes from one InlineDecisionsModel
// through InlineDecisionsPresenter; it keeps only whether the earlier
// requests are unfolded.

#include "VantleFalve/decisions/InlineDecisionsPresenter.h"

#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace vantle {

class Clock;
class DecisionView;
class InlineDecisionsModel;

class InlineDecisionsView final : public QWidget {
    Q_OBJECT
public:
    using Content = InlineDecisionsPresenter::Content;

    // `selectedTaskID` is opened each time the view comes on screen.
    // `onBack` is kept for the host; the view's own back buttons act on the
    // model. `onChanged` runs after each successful approve, send-back or
    // cancellation.
    InlineDecisionsView(InlineDecisionsModel* model, std::optional<QString> projectID,
                        std::optional<QString> selectedTaskID, std::function<void()> onBack,
                        std::function<void()> onChanged, QMap<QString, QString> projectNames = {},
                        QWidget* parent = nullptr, Clock* clock = nullptr);
    ~InlineDecisionsView() override;

    InlineDecisionsPresenter& presenter() { return m_presenter; }
    const std::function<void()>& onBack() const { return m_onBack; }
    void setProjectID(std::optional<QString> projectID);
    void setSelectedTaskID(std::optional<QString> taskId) { m_selectedTaskID = std::move(taskId); }
    void setProjectNames(QMap<QString, QString> names);

    Content shownContent() const { return m_shown; }
    QLabel* titleLabel() const { return m_title; }
    QAbstractButton* backButton() const { return m_back; }
    QAbstractButton* refreshButton() const { return m_refresh; }
    QLabel* bannerLabel() const { return m_banner; }
    QLabel* noticeLabel() const { return m_notice; }
    // The embedded card while the content is one.
    DecisionView* decisionView() const { return m_card; }
    // The content area's widget.
    QWidget* contentWidget() const { return m_content; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshShown();
    // What the list shows, as one text: the list is built again only when
    // this changes.
    QString listKey() const;
    void rebuildContent(Content content);
    QWidget* buildList();
    QWidget* buildRow(const ApprovalCard& card);
    QWidget* buildOutcome();
    QWidget* buildConfirmation();
    QWidget* buildChanged();
    QWidget* buildCard();
    QWidget* buildDetailFallback(Content content);
    QWidget* buildProgress();
    QWidget* buildError();
    QWidget* buildCentredText(const QString& text);
    // The request rows in sight in `list` (a built list's stack), top first.
    static QList<QWidget*> rowsInOrder(QWidget* list);

    InlineDecisionsModel* m_model;
    InlineDecisionsPresenter m_presenter;
    std::optional<QString> m_selectedTaskID;
    std::function<void()> m_onBack;

    QVBoxLayout* m_layout = nullptr;
    QLabel* m_title = nullptr;
    QAbstractButton* m_back = nullptr;
    QAbstractButton* m_refresh = nullptr;
    QLabel* m_banner = nullptr;
    QLabel* m_notice = nullptr;
    QPointer<QWidget> m_content;
    QPointer<DecisionView> m_card;
    Content m_shown = Content::NoApprovals;
    bool m_built = false;
    bool m_earlierExpanded = false;
    QString m_listKey;
};

} // namespace vantle
