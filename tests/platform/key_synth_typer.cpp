// A program that types into a field of its own through XTestKeySynth, for the
// test of what a program ended mid-typing leaves lent. Modes:
//   type        types a long text of characters the keyboard map lacks (many
//               runs on lent keycodes); prints "typing" once keys are lent, and
//               ends through its shut-down on SIGTERM (typing stops first)
//   give-back   what a starting program does: gives back what the record says
#include "ActiveField.h"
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
    const qint64 pid = ::getpid();
    // The window manager may still be working through the keyboard map
    // changes of a typer before this one: 30 s for the focus.
    if (!vantle::test::activate(field, 60)) {
        std::puts("never active");
        return 3;
    }
    // Twelve letters the map lacks, over and over: a few keycodes lent once
    // and typed on for seconds. (Every new character costs each client of
    // the display a keyboard map notification; thousands of them keep a
    // window manager busy long after.)
    QString text;
    for (int i = 0; text.size() < 20000; ++i)
        text += QChar(char16_t(0x0410 + i % 12));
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
