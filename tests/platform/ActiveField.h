#pragma once
// Brings a widget's window to the front with the keyboard focus, for the
// tests that type into it with synthetic keys. The window manager is asked
// again every half second (it may still be busy with what came before),
// tries times at most.
#include "platform/KeySynth.h"

#include <QTest>
#include <QWidget>

#include <unistd.h>

namespace vantle::test {

inline bool activate(QWidget& field, int tries = 20)
{
    field.show();
    for (int i = 0; i < tries; ++i) {
        field.activateWindow();
        field.setFocus();
        if (QTest::qWaitFor([&] { return XTestKeySynth::activeProcess() == ::getpid() && field.hasFocus(); }, 500))
            return true;
    }
    return false;
}

} // namespace vantle::test
