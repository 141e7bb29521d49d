/*
 * Asks the X server about windows through blocking round trips on one xcb connection. The window
 * manager queries all go through property(), which resolves the name with atom(); a missing
 * property and a failed request both give an empty list. ForeignWindow borrows the same
 * connection, so the probe must outlive it.
 */
#include "support/XWindowProbe.h"

#include <cstdlib>
#include <cstring>

namespace vantle::test {

XWindowProbe::XWindowProbe()
{
    m_conn = xcb_connect(nullptr, nullptr);
    // xcb_connect returns a connection object even on failure, so the error is checked here;
    // m_root then stays 0.
    if (!xcb_connection_has_error(m_conn))
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data->root;
}

XWindowProbe::~XWindowProbe()
{
    xcb_disconnect(m_conn);
}

xcb_atom_t XWindowProbe::atom(const char* name)
{
    // The 0 makes the server create an unknown name instead of answering with no atom.
    auto* reply = xcb_intern_atom_reply(m_conn, xcb_intern_atom(m_conn, 0, quint16(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

QList<quint32> XWindowProbe::property(xcb_window_t window, const char* name, quint32 longLength)
{
    QList<quint32> values;
    auto* reply = xcb_get_property_reply(
        m_conn, xcb_get_property(m_conn, 0, window, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, longLength), nullptr);
    if (reply && reply->format == 32) {
        const auto* data = static_cast<const quint32*>(xcb_get_property_value(reply));
        // The length is in bytes, so a 12-byte reply gives three values.
        for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i)
            values.append(data[i]);
    }
    std::free(reply);
    return values;
}

bool XWindowProbe::hasState(xcb_window_t window, const char* state)
{
    return property(window, "_NET_WM_STATE").contains(atom(state));
}

bool XWindowProbe::wmRuns()
{
    return !property(m_root, "_NET_SUPPORTING_WM_CHECK").isEmpty();
}

bool XWindowProbe::wmSupports(const char* name)
{
    return property(m_root, "_NET_SUPPORTED").contains(atom(name));
}

bool XWindowProbe::managed(xcb_window_t window)
{
    return property(m_root, "_NET_CLIENT_LIST").contains(window);
}

xcb_window_t XWindowProbe::activeWindow()
{
    const QList<quint32> v = property(m_root, "_NET_ACTIVE_WINDOW");
    return v.isEmpty() ? xcb_window_t(XCB_WINDOW_NONE) : v.first();
}

ForeignWindow::ForeignWindow(XWindowProbe& probe) : m_probe(probe)
{
    xcb_connection_t* conn = probe.connection();
    m_id = xcb_generate_id(conn);
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, m_id, probe.root(), 100, 100, 300, 200, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(conn, m_id);
    // xcb queues requests; without the flush the window could stay unmapped until a later call
    // sends them.
    xcb_flush(conn);
}

ForeignWindow::~ForeignWindow()
{
    xcb_destroy_window(m_probe.connection(), m_id);
    xcb_flush(m_probe.connection());
}

} // namespace vantle::test
