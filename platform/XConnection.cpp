/*
 * Wraps an xcb connection that opens on demand and reads atoms and window properties through it.
 * open() must succeed before requests can return anything; without a connection, lookups give
 * XCB_ATOM_NONE or empty bytes instead of failing. Property reads for several windows are split
 * into ask(), which only sends, and take(), which collects the answers in the same order, so a
 * batch doesn't wait for one round trip per property. Atoms are cached for as long as the
 * connection lasts, and close() drops them together with the root window.
 */
#include "platform/XConnection.h"

#include <cstdlib>
#include <cstring>

namespace vantle {

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name, bool onlyIfExists)
{
    if (!connection)
        return XCB_ATOM_NONE;
    const auto cookie =
        xcb_intern_atom(connection, onlyIfExists ? 1 : 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_atom_t value = XCB_ATOM_NONE;
    if (auto* reply = xcb_intern_atom_reply(connection, cookie, nullptr)) {
        value = reply->atom;
        std::free(reply);
    }
    return value;
}

// maxLongs counts 4-byte units, so 2 reads at most 8 bytes and a longer value is cut there. A
// missing property and a failed request both give empty bytes; a format of 0 goes with either,
// while a property that exists but is empty keeps its own format.
QByteArray readProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name, xcb_atom_t type,
                        quint32 maxLongs, quint8* format)
{
    if (format)
        *format = 0;
    if (!connection || name == XCB_ATOM_NONE)
        return {};
    auto* reply = xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, name, type, 0, maxLongs),
                                         nullptr);
    if (!reply)
        return {};
    QByteArray data(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    if (format)
        *format = reply->format;
    std::free(reply);
    return data;
}

QList<QByteArray> XConnection::properties(xcb_window_t window, const QList<PropertyRequest>& requests,
                                         quint32 maxLongs)
{
    return properties(QList<xcb_window_t>{window}, requests, maxLongs).value(0);
}

QList<QList<QByteArray>> XConnection::properties(const QList<xcb_window_t>& windows,
                                                 const QList<PropertyRequest>& requests, quint32 maxLongs)
{
    // Every request goes out before the first answer is read.
    return take(ask(windows, requests, maxLongs));
}

XConnection::PendingProperties XConnection::ask(const QList<xcb_window_t>& windows,
                                                const QList<PropertyRequest>& requests, quint32 maxLongs)
{
    PendingProperties pending;
    pending.perWindow = requests.size();
    for (const xcb_window_t window : windows) {
        for (const PropertyRequest& request : requests) {
            // A zero cookie holds the place of a request that can't be sent, so positions still
            // match the requests.
            pending.cookies << (m_connection && request.name != XCB_ATOM_NONE
                                    ? xcb_get_property(m_connection, 0, window, request.name, request.type, 0, maxLongs)
                                    : xcb_get_property_cookie_t{0});
        }
    }
    return pending;
}

// Each reply can be fetched once, and only from the connection that was asked, so call this once
// per ask() and before close().
QList<QList<QByteArray>> XConnection::take(const PendingProperties& pending)
{
    const QList<xcb_get_property_cookie_t>& cookies = pending.cookies;
    QList<QList<QByteArray>> values;
    for (qsizetype i = 0; i < cookies.size(); ++i) {
        // Cookies run window by window: with 2 windows and 3 requests, i = 0 and i = 3 start new
        // lists, and i = 4 is the second window's second request. With no requests there are no
        // cookies, so the division by zero is never reached and the result is empty.
        if (i % pending.perWindow == 0)
            values.emplaceBack();
        const xcb_get_property_cookie_t cookie = cookies.at(i);
        xcb_get_property_reply_t* reply =
            cookie.sequence ? xcb_get_property_reply(m_connection, cookie, nullptr) : nullptr;
        values.last() << (reply ? QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                                             xcb_get_property_value_length(reply))
                                : QByteArray());
        std::free(reply);
    }
    return values;
}

XConnection::XConnection(QString displayName) : m_displayName(std::move(displayName)) {}

XConnection::~XConnection() { close(); }

void XConnection::close()
{
    if (m_connection)
        xcb_disconnect(m_connection);
    m_connection = nullptr;
    m_root = XCB_WINDOW_NONE;
    m_atoms.clear();
}

bool XConnection::open()
{
    if (m_connection && !xcb_connection_has_error(m_connection))
        return true;
    // Needed even when nothing is connected: atom() may have cached XCB_ATOM_NONE before the
    // connection existed, and this clears it.
    close();
    const QByteArray name = m_displayName.toLocal8Bit();
    if (name.isEmpty() && qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(name.isEmpty() ? nullptr : name.constData(), &screenNumber);
    if (!connection || xcb_connection_has_error(connection)) {
        // xcb hands back an object even when connecting fails, and it still has to be released.
        if (connection)
            xcb_disconnect(connection);
        return false;
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem || !it.data) {
        xcb_disconnect(connection);
        return false;
    }
    m_connection = connection;
    m_root = it.data->root;
    // Rises only on a successful connect, so a changed value means that earlier atoms and pending
    // cookies no longer apply.
    ++m_generation;
    return true;
}

xcb_atom_t XConnection::atom(const char* name)
{
    const QByteArray key(name);
    if (const auto found = m_atoms.constFind(key); found != m_atoms.constEnd())
        return *found;
    const xcb_atom_t value = internAtom(m_connection, name);
    m_atoms.insert(key, value);
    return value;
}

} // namespace vantle
