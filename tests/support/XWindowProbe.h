#pragma once
// Reads what the X server holds about windows, over a connection of the
// test's own: properties, the window manager's client list and the active
// window. Also makes a plain window of "another application".

#include <QList>
#include <QtGlobal>

#include <xcb/xcb.h>

namespace vantle::test {

class XWindowProbe {
public:
    XWindowProbe();
    ~XWindowProbe();
    XWindowProbe(const XWindowProbe&) = delete;
    XWindowProbe& operator=(const XWindowProbe&) = delete;

    xcb_atom_t atom(const char* name);
    // A 32-bit property's values (any type); empty when absent.
    QList<quint32> property(xcb_window_t window, const char* name, quint32 longLength = 1024);
    bool hasState(xcb_window_t window, const char* state);
    bool wmRuns();
    bool wmSupports(const char* name);
    // Taken on by the window manager (listed in _NET_CLIENT_LIST).
    bool managed(xcb_window_t window);
    xcb_window_t activeWindow();

    xcb_connection_t* connection() const { return m_conn; }
    xcb_window_t root() const { return m_root; }

private:
    xcb_connection_t* m_conn = nullptr;
    xcb_window_t m_root = 0;
};

// An ordinary top-level window of another X client, mapped at once and
// destroyed with the object.
class ForeignWindow {
public:
    explicit ForeignWindow(XWindowProbe& probe);
    ~ForeignWindow();
    ForeignWindow(const ForeignWindow&) = delete;
    ForeignWindow& operator=(const ForeignWindow&) = delete;

    xcb_window_t id() const { return m_id; }

private:
    XWindowProbe& m_probe;
    xcb_window_t m_id = 0;
};

} // namespace vantle::test
