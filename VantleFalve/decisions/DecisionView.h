#pragma once
// The decision card: one approval request reviewed and decided. It draws one
// DecisionViewModel and reports every choice through plain callbacks; it
// never calls the server. Hosts: the decision panel, the request detail of
// the inline decisions list (embedded) and the offscreen decision preview.
// Its rules (colours, meta line, request text) are in DecisionCardRules.h,
// its small widgets in DecisionCardParts.h.

#include "VantleFalve/client/ApprovalRecords.h"
#include "VantleFalve/decisions/DecisionCardRules.h"
#include "VantleFalve/look/DecisionColors.h"
#include "VantleFalve/decisions/DecisionViewModel.h"
#include "VantleFalve/decisions/EvidenceChips.h"

#include <QAbstractButton>
#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace vantle {

// The card's forms: embedded in the inline list, preview-only, and the
// project label that takes the lane's place in the meta line.
struct DecisionViewOptions {
    bool embedded = false;
    bool previewOnly = false;
    std::optional<QString> projectLabel;
};

class DecisionView final : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void()> onApprove;
        std::function<void()> onSendBack;
        std::function<void()> onDismiss; // empty: no "No longer needed" button
        std::function<void()> onOpenApprovalsPage;
        std::function<void()> onClose;
    };
    using Options = DecisionViewOptions;

    DecisionView(DecisionViewModel* model, Callbacks callbacks, Options options = {}, QWidget* parent = nullptr);
    ~DecisionView() override;

    DecisionViewModel* model() const { return m_model; }
    const Options& options() const { return m_options; }
    bool isDarkScheme() const { return m_dark; }
    DecisionColors colors() const { return DecisionColors::forScheme(m_dark); }

    // The parts of the card currently shown (null when the phase has none).
    QAbstractButton* laterButton() const { return m_later; }
    QAbstractButton* dismissButton() const { return m_dismiss; }
    QAbstractButton* sendBackButton() const { return m_sendBack; }
    QAbstractButton* approveButton() const { return m_approve; }
    QAbstractButton* disclosureButton() const { return m_disclosure; }
    QAbstractButton* openInBrowserButton() const { return m_openInBrowser; }
    QLabel* statusLabel() const { return m_status; }
    QLabel* errorLabel() const { return m_error; }
    QLabel* hintLabel() const { return m_hint; }
    QLabel* waitingLabel() const { return m_waiting; }
    QLineEdit* noteField() const { return m_noteField; }
    QWidget* detailArea() const { return m_detailArea; }
    QWidget* disclosureContent() const { return m_disclosureContent; }
    EvidenceWrap* evidence() const { return m_evidence; }

    // The hint under the buttons for the shown card, or empty.
    QString hintText() const;
    // The project named in the meta line; changed in place, so a note being
    // typed keeps its field.
    void setProjectLabel(const std::optional<QString>& label);
    QLabel* metaLabel() const { return m_meta; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    QWidget* buildCard(const ApprovalCard& card);
    QWidget* buildHeader(const ApprovalCard& card);
    QWidget* buildSummary(const ApprovalCard& card);
    QWidget* buildFooter();
    QWidget* buildEmpty(const DecisionViewModel::Empty& phase);
    QWidget* buildError(const QString& message);
    void updateFooter();
    void updateDisclosure();
    void setExpanded(bool expanded);
    void call(const std::function<void()>& callback);
    bool detectDark() const;
    void clearParts();

    DecisionViewModel* m_model;
    Callbacks m_callbacks;
    Options m_options;
    bool m_dark = true;

    QVBoxLayout* m_rootLayout = nullptr;
    QPointer<QWidget> m_content;
    QPointer<QAbstractButton> m_later, m_dismiss, m_sendBack, m_approve, m_disclosure, m_openInBrowser;
    QPointer<QLabel> m_status, m_error, m_hint, m_waiting, m_meta;
    QPointer<QLineEdit> m_noteField;
    QPointer<QWidget> m_detailArea, m_disclosureContent, m_bottomRow;
    QPointer<EvidenceWrap> m_evidence;
};

} // namespace vantle
