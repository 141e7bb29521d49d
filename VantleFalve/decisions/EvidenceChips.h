#pragma once
// The evidence of an approval request as small chips that wrap onto further
// rows: EvidenceWrap (the group), EvidenceChip (one chip) and FlowLayout (the
// wrapping layout, over the pure flow() function).
//
// Pressing a chip opens the evidence: an http(s) link in the user's browser,
// every other kind through the server's authenticated approvals page for the
// task. A failure shows an alert and leaves the card alone.

#include "VantleFalve/client/ApprovalRecords.h"

#include <QAbstractButton>
#include <QColor>
#include <QLayout>
#include <QList>
#include <QMessageBox>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

namespace vantle {

// Where a row of items of the given sizes goes within `maxWidth` (none: no
// limit): left to right, a new row when an item would end beyond the width,
// except the first of a row, which is placed even when it is wider. `size`
// is the width (maxWidth when given, else the used width including one
// trailing spacing) and the height of all rows.
struct FlowPlacement {
    QList<QPointF> positions; // top-left corners, from (0, 0)
    QSizeF size;
};
FlowPlacement flow(const QList<QSizeF>& sizes, std::optional<qreal> maxWidth, qreal spacing);

// The wrapping layout: every item at its size hint, never shrunk.
class FlowLayout final : public QLayout {
public:
    explicit FlowLayout(QWidget* parent = nullptr, qreal spacing = 6);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;       // all in one row
    QSize minimumSize() const override;    // the widest and the tallest item
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    Qt::Orientations expandingDirections() const override { return {}; }
    void setGeometry(const QRect& rect) override;

private:
    QList<QSizeF> itemSizes() const;

    QList<QLayoutItem*> m_items;
    qreal m_flowSpacing;
};

// How a chip opens things; the default uses the desktop's URL handler and
// the process-wide server client.
struct EvidenceOpener {
    // Hands a URL to the user's default handler; false when that failed.
    std::function<bool(const QUrl&)> openUrl;
    // An address of the approvals page for the task that is safe to hand to
    // another program, or none when the server's token cannot be read.
    std::function<std::optional<QUrl>(const QString& taskId)> approvalsPage;

    static EvidenceOpener system();
};

class EvidenceChip final : public QAbstractButton {
    Q_OBJECT
public:
    EvidenceChip(const EvidenceItem& item, const QString& taskId, const QColor& foregroundColor,
                 QWidget* parent = nullptr);

    const EvidenceItem& item() const { return m_item; }
    const QString& taskId() const { return m_taskId; }

    // The trimmed label, else the kind with each word capitalised.
    QString displayLabel() const;
    static QString displayLabel(const EvidenceItem& item);
    // The name of the icon drawn for a kind (compared exactly).
    static QString symbolName(const QString& kind);
    // The web address of a "link" item: parsed strictly, http or https in any
    // case, with a host. None for anything else.
    static std::optional<QUrl> linkUrl(const EvidenceItem& item);
    // The tooltip: where a link goes, else the approvals preview.
    static QString toolTipText(const EvidenceItem& item);

    // Opens the evidence; a failure sets openError() and shows the alert.
    void open();
    const std::optional<QString>& openError() const { return m_openError; }
    // The alert while it is shown.
    QMessageBox* alert() const { return m_alert; }

    void setOpener(EvidenceOpener opener) { m_opener = std::move(opener); }
    void setForegroundColor(const QColor& color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static inline const QString linkOnlyMessage = QStringLiteral("Only http or https evidence links can be opened.");
    static inline const QString noTokenMessage =
        QStringLiteral("VANTLE's access token is unavailable. Open VANTLE and try again.");
    static inline const QString openFailedMessage =
        QStringLiteral("The system could not open the evidence preview. Open VANTLE's Approvals page.");

Q_SIGNALS:
    void openErrorChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void fail(const QString& message);
    void clearError();

    EvidenceItem m_item;
    QString m_taskId;
    QColor m_foreground;
    EvidenceOpener m_opener;
    std::optional<QString> m_openError;
    QPointer<QMessageBox> m_alert;
};

// One chip per item, in order, 6 points apart, wrapping.
class EvidenceWrap final : public QWidget {
    Q_OBJECT
public:
    EvidenceWrap(const QList<EvidenceItem>& items, const QString& taskId, const QColor& foregroundColor,
                 QWidget* parent = nullptr);

    QList<EvidenceChip*> chips() const { return m_chips; }
    void setForegroundColor(const QColor& color);
    void setOpener(const EvidenceOpener& opener);

private:
    QList<EvidenceChip*> m_chips;
};

// Draws the small symbol of an evidence kind (see EvidenceChip::symbolName).
void drawEvidenceSymbol(QPainter& painter, const QString& symbol, const QRectF& box, const QColor& color);

} // namespace vantle
