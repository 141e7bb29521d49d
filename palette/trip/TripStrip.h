#pragma once
// The small floating bar shown while a text travels to another application
// and back: one instruction line, up to two action buttons and a close
// button. It stays above other windows and never takes the keyboard, so the
// user keeps typing in the other application. It only shows the texts it is
// given and runs the actions its owner installed. Main thread only.

#include <QPoint>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;

namespace vantle {

// The strip's window: frameless, floating, never activated, moved by
// dragging its background.
class TripStripPanel : public QWidget {
    Q_OBJECT
public:
    TripStripPanel();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::optional<QPoint> m_dragOffset;
};

class TripStrip {
public:
    static constexpr int width = 440;
    static constexpr int height = 58;

    TripStrip();
    ~TripStrip();
    TripStrip(const TripStrip&) = delete;
    TripStrip& operator=(const TripStrip&) = delete;

    // Sets the instruction (also its tool tip) and the two button titles; an
    // empty title hides that button. A hidden strip is placed centred near
    // the bottom of the primary screen; a visible one stays where it is. The
    // strip is then brought to the front without being activated.
    void show(const QString& message, const QString& primaryTitle, const QString& secondaryTitle);
    // Brings the strip to the front without activating it.
    void reveal();
    // Takes the strip off the screen.
    void hide();

    // Button actions; each runs the closure installed at the moment of the click.
    void go();
    void alt();
    void stop();

    // Replaceable at any time, also while the strip is shown.
    std::function<void()> act = [] {};
    std::function<void()> alternate = [] {};
    std::function<void()> dismiss = [] {};

    TripStripPanel* panel() const { return m_panel.get(); }
    QLabel* message() const { return m_message; }
    QPushButton* primary() const { return m_primary; }
    QPushButton* secondary() const { return m_secondary; }
    QPushButton* closeButton() const { return m_close; }

private:
    std::unique_ptr<TripStripPanel> m_panel;
    QLabel* m_message = nullptr;
    QPushButton* m_primary = nullptr;
    QPushButton* m_secondary = nullptr;
    QPushButton* m_close = nullptr;
};

} // namespace vantle
