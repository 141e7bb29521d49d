// A bare Qt tray app: the peer of the start -> tray icon rows. It shows a
// system tray icon with a small menu, as a lean tray program would, and
// writes "tray icon shown at <ms>" (monotonic clock) on standard error once
// the tray has shown the icon and the icon has been painted: after the
// first exposure of the icon's window, as the programs' own `vantle.timing`
// mark does.
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <time.h>

namespace {

double monotonicMs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

class ExposeMark final : public QObject {
public:
    explicit ExposeMark(QWindow* window) : QObject(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            // The exposure is painted and flushed while this event is handled.
            QTimer::singleShot(0, watched, [] {
                std::fprintf(stderr, "tray icon shown at %.3f\n", monotonicMs());
                std::fflush(stderr);
            });
        }
        return false;
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    QPixmap image(22, 22);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(129, 78, 214));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(1, 1, 20, 20), 5, 5);
    }
    QMenu menu;
    menu.addAction(QStringLiteral("Show"));
    menu.addAction(QStringLiteral("Quit"), &app, &QCoreApplication::quit);
    QSystemTrayIcon tray {QIcon(image)};
    tray.setToolTip(QStringLiteral("Bare tray"));
    tray.setContextMenu(&menu);
    tray.show();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qstrcmp(widget->metaObject()->className(), "QSystemTrayIconSys") == 0) {
            widget->winId();
            if (QWindow* window = widget->windowHandle())
                new ExposeMark(window);
        }
    }
    return app.exec();
}
