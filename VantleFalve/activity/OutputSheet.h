#pragma once
// The output sheet: the window-modal dialog over the Activity view that shows
// one output's preview from the view model (loading, an error, an image or
// read-only text in a fixed-pitch font). Fixed size: the window manager is
// offered no maximise button or function. Its body is made again only when
// the preview it shows changed, so a reader keeps the text's scroll position
// and selection across polls.

#include <QColor>
#include <QDialog>
#include <QString>

#include <optional>

class QLabel;

namespace vantle {

class ActivityViewModel;

class OutputSheet final : public QDialog {
public:
    OutputSheet(ActivityViewModel* model, QWidget* parent);

    // Shows the model's output under `title` ("Output" when empty).
    // `paletteKey` names the look the body is drawn in (a change builds it
    // again); an error text is drawn in `errorColor`.
    void present(const QString& title, const QString& paletteKey, const QColor& errorColor);
    // Hides the sheet and forgets what it showed.
    void dismiss();

private:
    ActivityViewModel* m_model;
    QLabel* m_title = nullptr;
    QWidget* m_body = nullptr;
    bool m_shown = false;
    QString m_state;
    std::optional<QString> m_text;
};

} // namespace vantle
