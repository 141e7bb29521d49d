#pragma once
// The palette's window. Its owner may install a key handler that sees every
// key press of the window before the focused control does; a press the
// handler accepts goes no further.

#include <QWidget>

#include <functional>

class QKeyEvent;

namespace vantle {

class BrindelWindow : public QWidget {
    Q_OBJECT
public:
    explicit BrindelWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    // Called with each key press; answering true consumes it.
    std::function<bool(QKeyEvent*)> shortcut;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchWindowHandle();
};

} // namespace vantle
