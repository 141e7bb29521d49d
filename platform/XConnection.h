#pragma once
// Reading the X server from a connection of our own: opened on first use
// (DISPLAY, or a display by name), opened again after an error, with the
// atom and property reads that the X readers of this layer share.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <xcb/xcb.h>

namespace vantle {

// The atom of a name; XCB_ATOM_NONE when the server does not answer, or,
// with onlyIfExists, when it has no such atom yet.
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name, bool onlyIfExists = false);

// A property's value as the server sends it (at most maxLongs 32-bit units);
// empty when the window has none of that type. format, when given, receives
// the property's format (8, 16 or 32; 0 when absent).
QByteArray readProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name, xcb_atom_t type,
                        quint32 maxLongs = 4096, quint8* format = nullptr);

class XConnection {
public:
    explicit XConnection(QString displayName = {});
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    // Opens the connection, or opens it again after an error. False without
    // a display or when the server cannot be reached.
    bool open();
    xcb_connection_t* get() const { return m_connection; }
    xcb_window_t root() const { return m_root; }
    // Counts the connections opened: a change means that resources made on
    // an earlier one are gone.
    quint64 generation() const { return m_generation; }

    // Atoms of this connection, asked for once each.
    xcb_atom_t atom(const char* name);
    QByteArray property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type, quint32 maxLongs = 4096)
    {
        return readProperty(m_connection, window, name, type, maxLongs);
    }
    // Several properties of one window in one round trip, in the order asked.
    struct PropertyRequest {
        xcb_atom_t name = XCB_ATOM_NONE;
        xcb_atom_t type = XCB_ATOM_ANY;
    };
    QList<QByteArray> properties(xcb_window_t window, const QList<PropertyRequest>& requests, quint32 maxLongs = 4096);
    // The same properties of several windows in one round trip: one list
    // per window, in the order of windows.
    QList<QList<QByteArray>> properties(const QList<xcb_window_t>& windows, const QList<PropertyRequest>& requests,
                                        quint32 maxLongs = 4096);
    // The same, asked now and read later (take, once), so that other
    // requests go out in the same round trip.
    struct PendingProperties {
        QList<xcb_get_property_cookie_t> cookies;
        qsizetype perWindow = 0;
    };
    PendingProperties ask(const QList<xcb_window_t>& windows, const QList<PropertyRequest>& requests,
                          quint32 maxLongs = 4096);
    QList<QList<QByteArray>> take(const PendingProperties& pending);

private:
    void close();

    QString m_displayName;
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    quint64 m_generation = 0;
    QHash<QByteArray, xcb_atom_t> m_atoms;
};

} // namespace vantle
