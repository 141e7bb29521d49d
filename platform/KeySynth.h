#pragma once
// Synthetic key presses for another application. A key is only ever sent
// while that application's window is the active one, checked right before
// the key goes out; otherwise nothing is sent.

#include <QtGlobal>

#include <memory>
#include <optional>

namespace vantle {

class KeySynth {
public:
    virtual ~KeySynth();
    // One press and release of the space bar for the process's active window.
    // False when its window is not active or the key could not be sent.
    virtual bool tapSpace(qint64 pid) = 0;
};

// XTest on the X display of $DISPLAY; the active window and its process come
// from _NET_ACTIVE_WINDOW and _NET_WM_PID.
class XTestKeySynth final : public KeySynth {
public:
    bool tapSpace(qint64 pid) override;
    // The process of the active window, when the window manager says.
    static std::optional<qint64> activeProcess();
};

} // namespace vantle
