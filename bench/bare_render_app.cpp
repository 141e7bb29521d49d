// A bare offscreen render: the baseline of the render benchmark. It paints a
// plain widget of a few text lines into an image of the given pixel size at
// device pixel ratio 2 and writes it as a PNG file, as the programs' render
// switches do.
//
//   bare_render_app <width> <height> <out.png>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QWidget>

#include <cstdio>

namespace {

class BareView final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().window());
        for (int row = 0; row < 6; ++row)
            p.drawText(QPoint(24, 40 + row * 44), QStringLiteral("Project %1").arg(row + 1));
    }
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fputs("usage: bare_render_app <width> <height> <out.png>\n", stderr);
        return 2;
    }
    const int width = args[1].toInt();
    const int height = args[2].toInt();
    if (width <= 0 || height <= 0)
        return 2;
    BareView view;
    view.resize((width + 1) / 2, (height + 1) / 2);
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    view.render(&image);
    QSaveFile file(args[3]);
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) {
        std::fputs("bare_render_app: cannot write the image\n", stderr);
        return 1;
    }
    return 0;
}
