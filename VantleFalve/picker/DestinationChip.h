#pragma once
// The destination chips of the picker's bottom bar: one per destination in
// server order, the selected one filled with the accent colour, unavailable
// ones dimmed and disabled.

#include "VantleFalve/client/FalveRecords.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;

namespace vantle {

class FalveViewModel;

class DestinationChip final : public QAbstractButton {
    Q_OBJECT
public:
    DestinationChip(const FalveDestination& dest, int index, bool isSelected, QWidget* parent = nullptr);

    const FalveDestination& destination() const { return m_dest; }
    int index() const { return m_index; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

    // The tooltip as plain text: "Ctrl+N" for one of the first six available
    // chips, the reason (or "Unavailable") for an unavailable one.
    QString toolTipText() const { return m_toolTip; }
    static QString toolTipFor(const FalveDestination& dest, int index);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FalveDestination m_dest;
    int m_index;
    bool m_selected;
    QString m_toolTip;
};

class DestinationRow final : public QWidget {
    Q_OBJECT
public:
    explicit DestinationRow(FalveViewModel* viewModel, QWidget* parent = nullptr);
    QList<DestinationChip*> chips() const { return m_chips; }

private:
    void rebuild();
    void updateSelection();

    FalveViewModel* m_viewModel;
    QHBoxLayout* m_layout;
    QList<DestinationChip*> m_chips;
};

} // namespace vantle
