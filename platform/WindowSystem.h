#pragma once
// How our own top-level windows behave among the desktop's windows: kept off
// the taskbar and the pager, on every workspace, above ordinary windows, with
// our mark as their icon; and bringing one of them forward with the keyboard.
//
// The X11 implementation speaks EWMH to the window manager over Qt's own xcb
// connection. Where Qt does not run on X (the offscreen platform, a native
// Wayland session) nothing is sent to any window manager: isAvailable() is
// false, the manners are only remembered and activate() falls back to Qt's
// own activation.

#include <QIcon>
#include <QtGlobal>
#include <optional>

class QWidget;

namespace vantle {

// What a window asks of the window manager. A flag that is false is not asked
// for; it does not take back what Qt itself sets (a window with
// Qt::WindowStaysOnTopHint is kept above anyway).
struct WindowManners {
    bool skipTaskbar = true;    // not listed as a task in taskbars
    bool skipPager = true;      // not shown in pagers and workspace switchers
    bool allWorkspaces = false; // on every workspace (sticky)
    bool keepAbove = false;     // above ordinary windows
    QIcon icon;                 // the window's icon; a null icon keeps the current one
};

// Who asks for an activation; window managers weigh it against their
// focus-stealing rules.
enum class ActivationSource : quint32 {
    Application = 1, // the program decided on its own to come forward
    User = 2,        // a direct request of the user: a hot key, a menu choice, a relaunch
};

namespace WindowSystem {

// True where the window manager can be spoken to (Qt runs on an X display).
bool isAvailable();

// Applies manners to window, a top-level widget: now when it is on screen,
// and again before every time it is mapped (a window manager forgets a
// window's states when it is withdrawn). Calling it again replaces the
// manners. Returns false when they could only be remembered (no X display)
// or window is not a top-level widget.
bool apply(QWidget* window, const WindowManners& manners);

// The manners last applied to window, whether or not they could be sent.
std::optional<WindowManners> mannersOf(const QWidget* window);

// Brings our own window forward with the keyboard: _NET_ACTIVE_WINDOW with
// source and a fresh server time, or keyboard focus set directly when no
// window manager handles that message. A window that is shown but not mapped
// yet is activated as soon as it is. Once the X server gives one of our
// windows the keyboard, Qt counts it as the active window, also when it was
// hidden only moments before. Without an X display, Qt's own activation is
// used and false returned.
bool activate(QWidget* window, ActivationSource source = ActivationSource::User);

// Whether a compositing manager runs (it owns _NET_WM_CM_S<screen>), so that
// a translucent window shows through where it paints nothing. Without one,
// those parts are black: a rounded window then needs a shape mask. True where
// Qt does not run on X (offscreen renders keep their transparency).
bool compositing();

// Asks the X server now what the next show of window (a hidden top-level
// widget with manners) will need: the states already on it and whether a
// compositing manager runs. The show, a moment later, then finds the answers
// there instead of waiting for each in turn; a show more than a fraction of
// a second later asks again. Does nothing where Qt does not run on X.
void prepareShow(QWidget* window);

// Makes the surface a hidden window keeps ready for its next show, while
// nobody waits: starting a paint waits until the X server has read the last
// frame out of it (a round trip), which the next show's first paint would
// otherwise do. Does nothing for a window without a surface.
void readySurface(QWidget* window);

// The X server's current time, for requests that want a real time stamp;
// 0 (CurrentTime) when it cannot be had.
quint32 serverTime();

} // namespace WindowSystem

} // namespace vantle
