// A bare Qt window app: the baseline of the benchmarks that run the real
// programs. One window the size of the picker with a few painted lines of
// text; at its first paint it writes "window painted at <ms>" (monotonic
// clock) on standard error. With --quit-after-paint it ends right after.
#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <string_view>
#include <time.h>

namespace {

double monotonicMs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

class BareWindow final : public QWidget {
public:
    explicit BareWindow(bool quitAfterPaint) : m_quitAfterPaint(quitAfterPaint)
    {
        setWindowTitle(QStringLiteral("Bare window"));
        resize(680, 460);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().window());
        for (int row = 0; row < 6; ++row)
            p.drawText(QPoint(24, 40 + row * 44), QStringLiteral("Project %1").arg(row + 1));
        if (m_painted)
            return;
        m_painted = true;
        std::fprintf(stderr, "window painted at %.3f\n", monotonicMs());
        std::fflush(stderr);
        if (m_quitAfterPaint)
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }

private:
    bool m_quitAfterPaint;
    bool m_painted = false;
};

} // namespace

int main(int argc, char** argv)
{
    bool quitAfterPaint = false;
    for (int i = 1; i < argc; ++i)
        quitAfterPaint |= std::string_view(argv[i]) == "--quit-after-paint";
    QApplication app(argc, argv);
    BareWindow window(quitAfterPaint);
    window.show();
    return app.exec();
}
