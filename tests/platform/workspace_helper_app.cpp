// A small application for the workspace tests: one ordinary window titled
// after its arguments. With "--record FILE" it writes its other arguments to
// FILE, one per line, so a test can see exactly what it was started with.
// With "--then PROGRAM ARGS..." (last) it runs PROGRAM in its own process
// (exec: same process id, same start) once a line arrives on its input.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QSocketNotifier>

#include <cstring>
#include <unistd.h>

int main(int argc, char** argv)
{
    char** then = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--then") == 0 && i + 1 < argc) {
            then = argv + i + 1;
            argv[i] = nullptr;
            argc = i;
            break;
        }
    }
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
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    input.setEnabled(then != nullptr);
    QObject::connect(&input, &QSocketNotifier::activated, [then] { ::execv(then[0], then); });
    return app.exec();
}
