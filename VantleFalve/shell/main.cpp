#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("VANTLE Falve"));
    app.setQuitOnLastWindowClosed(false);
    return app.exec();
}
