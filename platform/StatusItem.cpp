/*
 * Draws a tray icon with an optional badge and shows it through QSystemTrayIcon, passing
 * activations on as clicks. The badge text is split into a count and an attention mark, which are
 * placed in sixteenths of the icon size and painted over the image. The tray item keeps the plain
 * image and the badge text apart and repaints from both, so a new badge is not drawn over an old
 * one. Making the item visible may also start a watch on the icon's window; callbacks handed over
 * while it runs are queued until the window has been exposed.
 */
#include "platform/StatusItem.h"

#include "platform/TimingLog.h"

#include <QApplication>
#include <QCursor>
#include <QFont>
#include <QLoggingCategory>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

#include <utility>
#include <vector>

namespace vantle {

namespace {
Q_LOGGING_CATEGORY(lcStatusItem, "vantle.statusitem", QtWarningMsg)
}

// Turns "3 !" into the count "3" with attention set, "120" into "99+" and "busy" into "bu" plus an
// ellipsis, so that long texts still fit the pill.
BadgeFace badgeFace(const QString& text)
{
    BadgeFace face;
    QStringList parts = text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // The mark must be a word of its own at the end: "3!" stays a plain two-character count.
    if (!parts.isEmpty() && parts.last() == QLatin1String("!")) {
        face.attention = true;
        parts.removeLast();
    }
    const QString count = parts.join(QLatin1Char(' '));
    bool number = false;
    const qlonglong value = count.toLongLong(&number);
    if (number && value > 99)
        face.count = QStringLiteral("99+");
    else if (number || count.size() <= 3)
        face.count = count;
    else
        face.count = count.left(2) + QStringLiteral("\u2026");
    return face;
}

QRect badgeCountRect(const BadgeFace& face, int size)
{
    if (face.count.isEmpty())
        return {};
    // At size 32 the pill is 18 high and 18, 22 or 26 wide for one, two or three characters, flush
    // with the top right corner.
    const int height = size * 9 / 16;
    const int width = face.count.size() > 2 ? size * 13 / 16 : face.count.size() > 1 ? size * 11 / 16 : height;
    return {size - width, 0, width, height};
}

QRect badgeMarkRect(const BadgeFace& face, int size)
{
    if (!face.attention)
        return {};
    // Alone it takes the badge's place; beside a count it sits below it.
    const int diameter = face.count.isEmpty() ? size * 9 / 16 : size * 7 / 16;
    // At size 32 a lone mark is 18 wide at (14, 0). Beside a count it is 14 wide at (18, 18), just
    // below the 18-high pill; 9/16 and 7/16 add up to the full size, so the two do not overlap.
    return {size - diameter, face.count.isEmpty() ? 0 : size - diameter, diameter, diameter};
}

QIcon paintBadge(const QIcon& image, const QString& text, int size)
{
    if (text.isEmpty())
        return image;
    const BadgeFace face = badgeFace(text);
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!image.isNull())
        image.paint(&painter, QRect(0, 0, size, size));
    QFont font = painter.font();
    font.setBold(true);
    if (const QRect count = badgeCountRect(face, size); count.isValid()) {
        // The count on a red pill, white.
        painter.setPen(Qt::NoPen);
        painter.setBrush(badgeCountColor());
        const qreal radius = count.height() / 2.0;
        painter.drawRoundedRect(QRectF(count), radius, radius);
        // Three characters get a smaller share of the height: an 18-high pill uses 9 pixels for
        // "99+" and 10 for shorter counts. The floor of 6 holds for tiny icons.
        font.setPixelSize(qMax(6, count.height() * (face.count.size() > 2 ? 5 : 6) / 10));
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(count, Qt::AlignCenter, face.count);
    }
    if (const QRect mark = badgeMarkRect(face, size); mark.isValid()) {
        // "Something needs you": a dark "!" on an amber disc with a dark rim,
        // which no digit of the count resembles even at tray sizes.
        const qreal rim = qMax(1.0, size / 32.0);
        painter.setPen(QPen(QColor(0x1a, 0x1a, 0x1a), rim));
        painter.setBrush(badgeMarkColor());
        // A pen is centred on the outline, so the ellipse is inset by half the rim to keep the
        // whole stroke inside the mark's rectangle.
        painter.drawEllipse(QRectF(mark).adjusted(rim / 2, rim / 2, -rim / 2, -rim / 2));
        font.setPixelSize(qMax(6, mark.height() * 7 / 10));
        painter.setFont(font);
        painter.setPen(QColor(0x1a, 0x1a, 0x1a));
        painter.drawText(mark, Qt::AlignCenter, QStringLiteral("!"));
    }
    // Painting has to end before the pixmap is handed to the icon.
    painter.end();
    return QIcon(pixmap);
}

namespace {

class SystemTrayStatusItem final : public StatusItem {
public:
    explicit SystemTrayStatusItem(QObject* parent) : StatusItem(parent), m_tray(this)
    {
        connect(&m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            qCDebug(lcStatusItem) << "activated, reason" << int(reason);
            switch (reason) {
            case QSystemTrayIcon::Trigger: Q_EMIT clicked(Click::Left); break;
            case QSystemTrayIcon::Context: Q_EMIT clicked(Click::Right); break;
            case QSystemTrayIcon::MiddleClick: Q_EMIT clicked(Click::Middle); break;
            default: break; // a double click already arrived as a click
            }
        });
        refresh();
    }

    bool isSystemTrayAvailable() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }
    void setImage(const QIcon& image) override
    {
        m_image = image;
        refresh();
    }
    QIcon image() const override { return m_image; }
    void setBadge(const QString& text) override
    {
        if (text == m_badge)
            return;
        m_badge = text;
        refresh();
    }
    QString badge() const override { return m_badge; }
    void setToolTip(const QString& text) override { m_tray.setToolTip(text); }
    QString toolTip() const override { return m_tray.toolTip(); }
    void setVisible(bool visible) override
    {
        m_tray.setVisible(visible);
        // Runs after the tray was told to show, because the watch needs the icon's window to look
        // at.
        if (visible)
            watchForShown();
    }
    bool isVisible() const override { return m_tray.isVisible(); }
    void popUpMenu(QMenu* menu) override
    {
        if (!menu)
            return;
        const QRect place = m_tray.geometry();
        // Falls back to the pointer's position when the tray reports no usable geometry.
        menu->popup(place.isValid() ? place.bottomLeft() : QCursor::pos());
        qCDebug(lcStatusItem) << "menu popped up, visible:" << menu->isVisible();
    }
    QRect geometry() const override { return m_tray.geometry(); }
    void whenShown(QObject* context, std::function<void()> then) override
    {
        // A callback is queued only while a watch is running. Before one starts, or once it is
        // over, the base class runs it from the event loop instead.
        if (!m_watching) {
            StatusItem::whenShown(context, std::move(then));
            return;
        }
        m_waiting.push_back({context, std::move(then)});
    }

private:
    // Waits for the icon window's first exposure and reports it after the
    // paint that the exposure brings (the event after it).
    class ShownWatch final : public QObject {
    public:
        // The window is the watch's parent, so the watch goes away with it if no exposure ever
        // comes.
        ShownWatch(QWindow* window, std::function<void()> shown) : QObject(window), m_shown(std::move(shown))
        {
            window->installEventFilter(this);
        }

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            // An expose event is also sent when a window stops being exposed, hence the second
            // test.
            if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
                watched->removeEventFilter(this);
                QTimer::singleShot(0, watched, std::move(m_shown));
                // Deletion is deferred because the object is still inside its own event filter.
                deleteLater();
            }
            // The event is passed on, so the window still gets to paint.
            return false;
        }

    private:
        std::function<void()> m_shown;
    };

    // The icon's own window when a tray embeds it (XEmbed), else none.
    static QWindow* iconWindow()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            // The class is private to Qt, so it can be recognised only by its name.
            if (qstrcmp(widget->metaObject()->className(), "QSystemTrayIconSys") == 0) {
                // Asking for the id forces the native window to be created; before that
                // windowHandle() may be null.
                widget->winId();
                return widget->windowHandle();
            }
        }
        return nullptr;
    }

    // Until the icon's window is first on screen, calls for that moment wait.
    void watchForShown()
    {
        if (m_watching || m_shown)
            return;
        QWindow* window = iconWindow();
        if (!window || window->isExposed())
            return;
        m_watching = true;
        // The guarded pointer turns a late report into a no-op once the item is gone.
        new ShownWatch(window, [self = QPointer<SystemTrayStatusItem>(this)] {
            if (self)
                self->shown();
        });
    }

    void shown()
    {
        m_shown = true;
        m_watching = false;
        // The moment the tray has taken the icon and it has been painted, for
        // the benchmarks.
        timing::mark("tray icon shown");
        // The flags are reset and the list emptied before any callback runs, so one that calls
        // whenShown() again goes through the timer and does not change the list being walked.
        const auto waiting = std::exchange(m_waiting, {});
        for (const auto& [context, then] : waiting) {
            // A callback whose context object has been destroyed is dropped.
            if (context)
                then();
        }
    }

    void refresh()
    {
        QIcon shown = paintBadge(m_image, m_badge);
        if (shown.isNull()) {
            // A tray item needs some image; a blank one keeps its place.
            QPixmap blank(22, 22);
            blank.fill(Qt::transparent);
            shown = QIcon(blank);
        }
        m_tray.setIcon(shown);
    }

    QSystemTrayIcon m_tray;
    QIcon m_image;
    QString m_badge;
    bool m_watching = false;
    bool m_shown = false;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> m_waiting;
};

} // namespace

void StatusItem::whenShown(QObject* context, std::function<void()> then)
{
    QTimer::singleShot(0, context, std::move(then));
}

void StatusItem::sayWhenNoTray(const QString& text, std::chrono::milliseconds delay)
{
    // Availability is tested when the delay ends, so a tray that appears meanwhile silences the
    // warning. Destroying the item cancels the timer.
    QTimer::singleShot(delay, this, [this, text] {
        if (!isSystemTrayAvailable())
            qCWarning(lcStatusItem).noquote() << text;
    });
}

std::unique_ptr<StatusItem> StatusItem::createSystemTray(QObject* parent)
{
    return std::make_unique<SystemTrayStatusItem>(parent);
}

} // namespace vantle
