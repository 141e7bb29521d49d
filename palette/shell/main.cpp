#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("VANTLE Brindel"));
    app.setQuitOnLastWindowClosed(false);
    return app.exec();
}
