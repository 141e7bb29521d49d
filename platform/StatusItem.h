#pragma once
// The app's one status-area item: an icon with an optional badge, a tooltip,
// left and right clicks, and a menu popped up on request (never attached, so
// a left click can mean something else). The system implementation is a
// QSystemTrayIcon (StatusNotifierItem on the session bus, else XEmbed).

#include <QColor>
#include <QIcon>
#include <QObject>
#include <QRect>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

class QMenu;

namespace vantle {

class StatusItem : public QObject {
    Q_OBJECT
public:
    enum class Click { Left, Right, Middle };

    using QObject::QObject;
    ~StatusItem() override = default;

    // Whether the session has a tray to show the item in right now.
    virtual bool isSystemTrayAvailable() const = 0;
    // The item's image; a null icon leaves the item without an image.
    virtual void setImage(const QIcon& image) = 0;
    virtual QIcon image() const = 0;
    // Text painted as a badge into the image's corner; empty: no badge.
    virtual void setBadge(const QString& text) = 0;
    virtual QString badge() const = 0;
    virtual void setToolTip(const QString& text) = 0;
    virtual QString toolTip() const = 0;
    virtual void setVisible(bool visible) = 0;
    virtual bool isVisible() const = 0;
    // Pops menu up at the item (or at the pointer when the item's place is unknown).
    virtual void popUpMenu(QMenu* menu) = 0;
    // The item's place on screen, when the tray tells it.
    virtual QRect geometry() const = 0;
    // Runs `then` once, when the tray has shown the visible item and its image
    // has been painted (a tray that embeds the icon's window: after that
    // window's first exposure). Where the tray draws the image itself, or
    // there is nothing to wait for, on the next turn of the event loop.
    // Never when `then`'s context is gone first.
    virtual void whenShown(QObject* context, std::function<void()> then);

    static std::unique_ptr<StatusItem> createSystemTray(QObject* parent = nullptr);

    // Says `text` once on standard error (category vantle.statusitem) when,
    // `delay` after this call, the session has no tray to show the item in
    // (no StatusNotifierItem host, no XEmbed tray). A tray that starts with
    // the session may come up a moment after the program, hence the delay.
    void sayWhenNoTray(const QString& text, std::chrono::milliseconds delay = noTrayDelay);
    static constexpr std::chrono::milliseconds noTrayDelay{4000};

Q_SIGNALS:
    void clicked(vantle::StatusItem::Click click);
};

// How a badge text is drawn: "N", "!", "N !" or "?" (any other short text is
// drawn as a count). A count above 99 is drawn "99+"; the "!" is drawn as a
// mark of its own, never as part of the count.
struct BadgeFace {
    QString count;          // drawn on the red pill; empty: none
    bool attention = false; // the "!" mark
};
BadgeFace badgeFace(const QString& text);
// Where the two parts go in an image of `size` pixels (empty when absent):
// the count at the top-right corner, the mark below it (or in its place).
QRect badgeCountRect(const BadgeFace& face, int size);
QRect badgeMarkRect(const BadgeFace& face, int size);
inline QColor badgeCountColor() { return QColor(0xE5, 0x48, 0x4D); }
inline QColor badgeMarkColor() { return QColor(0xFF, 0xB0, 0x20); }
// image with text painted as a badge into its right-hand corners.
QIcon paintBadge(const QIcon& image, const QString& text, int size = 64);

// Test double: records what the app sets; clicks are simulated.
class ScriptedStatusItem final : public StatusItem {
    Q_OBJECT
public:
    using StatusItem::StatusItem;
    bool trayAvailable = true;
    int popUps = 0;
    QMenu* lastMenu = nullptr;

    bool isSystemTrayAvailable() const override { return trayAvailable; }
    void setImage(const QIcon& image) override { m_image = image; }
    QIcon image() const override { return m_image; }
    void setBadge(const QString& text) override { m_badge = text; }
    QString badge() const override { return m_badge; }
    void setToolTip(const QString& text) override { m_toolTip = text; }
    QString toolTip() const override { return m_toolTip; }
    void setVisible(bool visible) override { m_visible = visible; }
    bool isVisible() const override { return m_visible; }
    void popUpMenu(QMenu* menu) override
    {
        ++popUps;
        lastMenu = menu;
    }
    QRect geometry() const override { return {}; }
    void click(Click c) { Q_EMIT clicked(c); }

private:
    QIcon m_image;
    QString m_badge;
    QString m_toolTip;
    bool m_visible = false;
};

} // namespace vantle
