#pragma once
// The parts of the picker's content: search field, hairline divider, project
// list with its rows and empty state, and the status or hint line.

#include "VantleFalve/client/FalveRecords.h"

#include <QAbstractListModel>
#include <QFontMetricsF>
#include <QHash>
#include <QLineEdit>
#include <QListView>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>

class QPropertyAnimation;
class QStackedLayout;
class QTimer;

namespace vantle {

class FalveViewModel;

inline const QString searchPlaceholder = QStringLiteral("Falve a project to\u2026");

// The live search field. Up/Down move the selection, Left/Right cycle the
// destination (the insertion point stays), Return submits, Escape cancels;
// the same keys with Shift, Alt or Ctrl keep their usual editing effect.
class SearchField final : public QLineEdit {
    Q_OBJECT
public:
    explicit SearchField(QWidget* parent = nullptr);

    std::function<void()> onMoveUp;
    std::function<void()> onMoveDown;
    std::function<void()> onSubmit;
    std::function<void()> onCancel;
    std::function<void(int)> onCycleDestination;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
};

// The offscreen stand-in for the search field: the search text, or the
// placeholder in the secondary colour.
class SearchPreviewText final : public QWidget {
    Q_OBJECT
public:
    explicit SearchPreviewText(FalveViewModel* viewModel, QWidget* parent = nullptr);
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FalveViewModel* m_viewModel;
};

class HairlineDivider final : public QWidget {
    Q_OBJECT
public:
    explicit HairlineDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The filtered projects of the model, one row each.
class ProjectListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { DisplayNameRole = Qt::UserRole + 1, ShortPathRole, VersionLabelRole, SelectedRole, IdRole };
    explicit ProjectListModel(FalveViewModel* viewModel, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    void refresh();

private:
    FalveViewModel* m_viewModel;
    QList<FalveProject> m_rows;
};

class ProjectRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int rowHeight = 42;
    static constexpr int rowSpacing = 2;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    // Measuring a text shapes it: the rows' widths and cut texts are kept
    // from one paint to the next (a show paints the same rows again).
    qreal advance(const QFont& font, const QString& text) const;
    QString elided(const QFont& font, const QString& text, Qt::TextElideMode mode, qreal width) const;
    mutable QHash<QString, qreal> m_advances;
    mutable QHash<QString, QString> m_elided;
};

class EmptyProjectsView final : public QWidget {
    Q_OBJECT
public:
    explicit EmptyProjectsView(QWidget* parent = nullptr);
    void setHasAnyProjects(bool any);
    // The failure of the last load, when it failed; with no projects the
    // empty state then says why instead of "No projects yet".
    void setLoadError(const std::optional<QString>& error);
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_hasAnyProjects = false;
    std::optional<QString> m_loadError;
};

// The list of matching projects, or the empty state when there are none.
// A click selects a row, a double click selects it and hands it off.
class ProjectListView final : public QWidget {
    Q_OBJECT
public:
    explicit ProjectListView(FalveViewModel* viewModel, QWidget* parent = nullptr);

    QListView* listView() const { return m_list; }
    ProjectListModel* listModel() const { return m_model; }
    EmptyProjectsView* emptyView() const { return m_empty; }
    bool showsEmptyState() const;

private:
    void refresh();
    void selectionMoved();

    FalveViewModel* m_viewModel;
    ProjectListModel* m_model;
    QListView* m_list;
    EmptyProjectsView* m_empty;
    QStackedLayout* m_stack;
    QPropertyAnimation* m_scrollAnimation;
};

// Spinner while a hand-off is in flight, then the result, else the load
// error in red, else the keyboard hint (the full one when it fits).
class StatusOrHintView final : public QWidget {
    Q_OBJECT
public:
    static inline const QString defaultFullHint =
        QStringLiteral("\u2191\u2193 project \u00B7 \u2190\u2192 AI \u00B7 \u21B5 falve \u00B7 esc");
    static inline const QString defaultShortHint = QStringLiteral("\u21B5 falve \u00B7 esc");

    explicit StatusOrHintView(FalveViewModel* viewModel, QString fullHint = defaultFullHint,
                              QString shortHint = defaultShortHint, QWidget* parent = nullptr);

    // What the line shows at its current width.
    QString shownText() const;
    // The tooltip for a result or error: the whole text, escaped, in lines
    // of about 80 characters.
    static QString plainTextToolTip(const QString& text);
    bool showsSpinner() const;
    bool showsError() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void modelChanged();

    FalveViewModel* m_viewModel;
    QString m_fullHint;
    QString m_shortHint;
    QTimer* m_spin;
    int m_phase = 0;
};

} // namespace vantle
