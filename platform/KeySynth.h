#pragma once
// Synthetic key presses for another application. A key is only ever sent
// while that application's window is the active one, checked right before
// the key goes out; otherwise nothing is sent.

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

namespace vantle {

class KeySynth {
public:
    virtual ~KeySynth();
    // One press and release of the space bar for the process's active window.
    // False when its window is not active or the key could not be sent.
    virtual bool tapSpace(qint64 pid) = 0;

    // Who receives typed text, asked between runs of keys.
    struct Target {
        // The receiver still has the keyboard: asked before every run.
        std::function<bool()> active;
        // The receiver shows the first n UTF-16 units of the text (waits,
        // bounded, for it): asked after every run, before any of its keys
        // is given another character.
        std::function<bool(qsizetype n)> shows;
    };
    enum class Typing {
        typed,      // every key sent, and the receiver showed the whole text
        inactive,   // the receiver lost the keyboard before a run: that run was not sent
        unread,     // a run was sent but the receiver did not show it
        failed,     // no display, or no key could carry a character
    };
    // Types text (no control characters but line feeds, which are the
    // Return key) as keys. Characters the keyboard map lacks go onto spare
    // keycodes, a distinct one for each distinct character of a run; a
    // keycode takes another character only after the receiver has shown the
    // run that used it, since an application may look the key up in the map
    // at any time after the press. The map is put back afterwards. A synth
    // that cannot type text (a double that only taps) says failed.
    virtual Typing typeText(const QString& text, const Target& target);
};

// XTest on the X display of $DISPLAY; the active window and its process come
// from _NET_ACTIVE_WINDOW and _NET_WM_PID.
class XTestKeySynth final : public KeySynth {
public:
    bool tapSpace(qint64 pid) override;
    Typing typeText(const QString& text, const Target& target) override;
    // The process of the active window, when the window manager says.
    static std::optional<qint64> activeProcess();
    // Keycodes without any symbol in the keyboard map (those typing lends).
    static int spareKeycodes();
};

} // namespace vantle
