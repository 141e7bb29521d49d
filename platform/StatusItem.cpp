#include "platform/StatusItem.h"

#include <QCursor>
#include <QFont>
#include <QLoggingCategory>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace vantle {

namespace {
Q_LOGGING_CATEGORY(lcStatusItem, "vantle.statusitem", QtWarningMsg)
}

QIcon paintBadge(const QIcon& image, const QString& text, int size)
{
    if (text.isEmpty())
        return image;
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!image.isNull())
        image.paint(&painter, QRect(0, 0, size, size));
    const int diameter = size * 9 / 16;
    const QRect badge(size - diameter, 0, diameter, diameter);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xE5, 0x48, 0x4D));
    painter.drawEllipse(badge);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(qMax(6, diameter * (text.size() > 2 ? 4 : 6) / 10));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter, text.left(3));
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
    void setVisible(bool visible) override { m_tray.setVisible(visible); }
    bool isVisible() const override { return m_tray.isVisible(); }
    void popUpMenu(QMenu* menu) override
    {
        if (!menu)
            return;
        const QRect place = m_tray.geometry();
        menu->popup(place.isValid() ? place.bottomLeft() : QCursor::pos());
        qCDebug(lcStatusItem) << "menu popped up, visible:" << menu->isVisible();
    }
    QRect geometry() const override { return m_tray.geometry(); }

private:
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
};

} // namespace

std::unique_ptr<StatusItem> StatusItem::createSystemTray(QObject* parent)
{
    return std::make_unique<SystemTrayStatusItem>(parent);
}

} // namespace vantle
