#pragma once
// Synthetic key presses for another application. A key is only ever sent
// while that application's window is the active one, checked right before
// the key goes out, and while the user holds no modifier key that would turn
// it into a shortcut (Control, Alt, Super, AltGr: any but Shift, Caps Lock
// and Num Lock), checked against the X server's keyboard state right before
// each key; otherwise nothing is sent.
//
// Characters the keyboard map lacks are typed on spare keycodes lent for the
// time of the typing. Each lending is written down in the runtime directory
// (per display) before the map changes and cleared after the put-back, so
// that a program that ended before it could put a keycode back (killed) has
// it given back at the next start (giveBackLentKeys).

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vantle {

class KeySynth {
public:
    virtual ~KeySynth();
    // One press and release of the space bar for the process's active window,
    // once the user's modifier keys are up (waited for, bounded). False when
    // its window is not active, the modifiers stayed down, or the key could
    // not be sent.
    virtual bool tapSpace(qint64 pid) = 0;

    // How typing goes, told to the receiver.
    struct Progress {
        // The user still holds a modifier key: nothing has been sent yet,
        // and typing waits (bounded) for it to be let go.
        bool waitingForKeys = false;
        qsizetype shown = 0; // UTF-16 units of the text the receiver has shown
        qsizetype total = 0;
    };
    // Who receives typed text, asked between runs of keys.
    struct Target {
        // The receiver still has the keyboard: asked before every run.
        std::function<bool()> active;
        // The receiver shows the first n UTF-16 units of the text (waits,
        // bounded, for it): asked after every run, before any of its keys
        // is given another character.
        std::function<bool(qsizetype n)> shows;
        // Told while typing waits for the modifier keys (repeatedly) and
        // after every run shown; false stops the typing there.
        std::function<bool(const Progress&)> progress;
    };
    enum class Typing {
        typed,       // every key sent, and the receiver showed the whole text
        inactive,    // the receiver lost the keyboard before a run: that run was not sent
        unread,      // a run was sent but the receiver did not show it
        failed,      // no display, or no key could carry a character
        keysHeld,    // the user's modifier keys stayed down until the bound: nothing sent
        interrupted, // a modifier key went down after the first key: typing stopped there
        stopped,     // Escape was pressed, or the receiver said stop: typing stopped there
    };
    // Keys of one run at most: a run is read back before the next goes out,
    // so that a long text shows its progress and can be stopped.
    static constexpr qsizetype runLength = 100;
    // How long typing waits, before its first key, for the user to let go of
    // the modifier keys (the hot key that asked for the typing, say).
    static constexpr std::chrono::milliseconds releaseWait{5000};

    // Types text (no control characters but line feeds, which are the
    // Return key) as keys. Before the first key, waits (releaseWait at most)
    // until the user holds no modifier key but Shift, Caps Lock or Num Lock;
    // such a key pressed later, or Escape, stops the typing before the next
    // key, and the keys already sent are read back (shows) first.
    // Characters the keyboard map lacks go onto spare keycodes, a distinct
    // one for each distinct character of a run; a keycode takes another
    // character only after the receiver has shown the run that used it,
    // since an application may look the key up in the map at any time after
    // the press. The map is put back afterwards. A synth that cannot type
    // text (a double that only taps) says failed.
    virtual Typing typeText(const QString& text, const Target& target);
};

// What a record of lent keycodes says: the process that wrote it, and for
// each keycode (8-255) the symbols (non-zero) it may hold. Lines it cannot
// read are skipped.
struct LentKeys {
    qint64 pid = 0;
    std::map<quint8, std::vector<quint32>> codes;
};
LentKeys parseLentKeys(const QByteArray& record);

// XTest on the X display of $DISPLAY; the active window and its process come
// from _NET_ACTIVE_WINDOW and _NET_WM_PID.
class XTestKeySynth final : public KeySynth {
public:
    bool tapSpace(qint64 pid) override;
    Typing typeText(const QString& text, const Target& target) override;
    // The bound of the wait for the modifier keys (releaseWait by default).
    void setReleaseWait(std::chrono::milliseconds wait) { m_releaseWait = wait; }
    // The process of the active window, when the window manager says.
    static std::optional<qint64> activeProcess();
    // Keycodes without any symbol in the keyboard map (those typing lends).
    static int spareKeycodes();
    // Puts back every keycode this display's record says was lent and still
    // holds what it was given (one that was taken up by someone else since is
    // left alone), then clears the record. False when the display or the
    // record could not be reached.
    static bool giveBackLentKeys();
    // The record of lent keycodes for this display.
    static QString lendingRecordPath();

private:
    std::chrono::milliseconds m_releaseWait = releaseWait;
};

} // namespace vantle
