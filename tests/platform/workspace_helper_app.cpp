// A small application for the workspace tests: one ordinary window titled
// after its arguments. With "--record FILE" it writes its other arguments to
// FILE, one per line, so a test can see exactly what it was started with.
#include <QApplication>
#include <QFile>
#include <QLabel>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    const qsizetype record = args.indexOf(QStringLiteral("--record"));
    if (record >= 0 && record + 1 < args.size()) {
        QFile file(args.at(record + 1));
        args.remove(record, 2);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(args.join(u'\n').toUtf8() + '\n');
    }
    QLabel window(QStringLiteral("Workspace helper"));
    window.setWindowTitle(QStringLiteral("Workspace helper ") + args.join(u' '));
    window.resize(320, 120);
    window.show();
    return app.exec();
}
