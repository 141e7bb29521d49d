#include "platform/KeySynth.h"

#include <QLoggingCategory>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>

Q_LOGGING_CATEGORY(lcKeys, "vantle.keys", QtWarningMsg)

namespace vantle {

KeySynth::~KeySynth() = default;

namespace {

struct Connection {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    Connection()
    {
        int screen = 0;
        c = xcb_connect(nullptr, &screen);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            c = nullptr;
            return;
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; i < screen && it.rem; ++i)
            xcb_screen_next(&it);
        root = it.rem ? it.data->root : 0;
    }
    ~Connection()
    {
        if (c)
            xcb_disconnect(c);
    }
    xcb_atom_t atom(const char* name) const
    {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return result;
    }
    std::optional<uint32_t> cardinal(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) const
    {
        if (property == XCB_ATOM_NONE)
            return std::nullopt;
        xcb_get_property_reply_t* reply =
            xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 1), nullptr);
        std::optional<uint32_t> result;
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
            result = *static_cast<uint32_t*>(xcb_get_property_value(reply));
        std::free(reply);
        return result;
    }
    std::optional<qint64> activeProcess() const
    {
        const auto window = cardinal(root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
        if (!window || *window == 0)
            return std::nullopt;
        const auto pid = cardinal(*window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
        if (!pid)
            return std::nullopt;
        return qint64(*pid);
    }
};

} // namespace

std::optional<qint64> XTestKeySynth::activeProcess()
{
    Connection x;
    if (!x.c)
        return std::nullopt;
    return x.activeProcess();
}

bool XTestKeySynth::tapSpace(qint64 pid)
{
    Connection x;
    if (!x.c) {
        qCWarning(lcKeys) << "no X display for synthetic keys";
        return false;
    }
    if (x.activeProcess() != pid)
        return false;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(x.c);
    xcb_keycode_t* codes = symbols ? xcb_key_symbols_get_keycode(symbols, 0x0020 /* XK_space */) : nullptr;
    const xcb_keycode_t code = codes ? codes[0] : 0;
    std::free(codes);
    if (symbols)
        xcb_key_symbols_free(symbols);
    if (code == 0)
        return false;
    xcb_test_fake_input(x.c, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(x.c, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    // Closing the connection right after a flush can lose the key: the
    // server may see the end of the connection before it reads the requests
    // still waiting in its socket. A round trip makes sure it has taken them.
    xcb_get_input_focus_reply_t* focus = xcb_get_input_focus_reply(x.c, xcb_get_input_focus(x.c), nullptr);
    const bool delivered = focus != nullptr;
    std::free(focus);
    return delivered && xcb_connection_has_error(x.c) == 0;
}

} // namespace vantle
