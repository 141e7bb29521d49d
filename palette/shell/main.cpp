// VANTLE Brindel, the palette. With "--self-test" anywhere among the
// arguments it only checks its safety rules and exits; no display is needed.
#include "palette/shell/SelfTest.h"

#include <QApplication>

#include <cstring>

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--self-test") == 0)
            return vantle::runSelfTestCommand();
    }

    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("VANTLE Brindel"));
    app.setQuitOnLastWindowClosed(false);
    return app.exec();
}
