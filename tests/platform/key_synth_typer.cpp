// A program that types into a field of its own through XTestKeySynth, for the
// test of what a program ended mid-typing leaves lent. Modes:
//   type        types a long text of characters the keyboard map lacks (many
//               runs of lent keycodes); prints "typing" once keys are lent, and
//               ends through its shut-down on SIGTERM (typing stops first)
//   give-back   what a starting program does: gives back what the record says
#include "platform/KeySynth.h"
#include "platform/QuitOnSignals.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>

#include <cstdio>
#include <unistd.h>

using namespace vantle;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QLatin1String("give-back"))
        return XTestKeySynth::giveBackLentKeys() ? 0 : 1;
    if (mode != QLatin1String("type"))
        return 2;
    quitOnSignals(&app);

    QPlainTextEdit field;
    field.show();
    field.activateWindow();
    field.setFocus();
    const qint64 pid = ::getpid();
    if (!QTest::qWaitFor([&] { return XTestKeySynth::activeProcess() == pid && field.hasFocus(); }, 10000))
        return 3;
    QString text;
    for (char32_t c = 0x0410; text.size() < 3000; ++c)
        text += QChar(c);
    bool told = false;
    XTestKeySynth keys;
    KeySynth::Target target;
    target.active = [&] { return XTestKeySynth::activeProcess() == pid; };
    target.shows = [&](qsizetype n) {
        if (!told) {
            std::puts("typing");
            std::fflush(stdout);
            told = true;
        }
        return QTest::qWaitFor([&] { return field.toPlainText() == text.left(n); }, 5000);
    };
    // Signals are heard between runs, and a quitting program stops typing.
    target.progress = [](const KeySynth::Progress&) {
        QCoreApplication::processEvents();
        return !quitRequested();
    };
    const KeySynth::Typing typed = keys.typeText(text, target);
    std::printf("ended %d\n", int(typed));
    return 0;
}
