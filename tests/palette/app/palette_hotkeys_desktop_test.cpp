// The palette's hot keys on the private X display: keys pressed through
// XTest run the closures once per press, and with the keyboard option that
// makes Ctrl+Alt+BackSpace end the X session the key is left to the server.
#include "palette/app/HotKeyManager.h"
#include "platform/XkbOptions.h"

#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstring>

using namespace vantle;
using vantle::palette::HotKeyManager;

namespace {

// True only if xdotool started, ended within ten seconds and exited with 0. The wait runs no event
// loop, so closures for the keys it sends run in a later qWait or qWaitFor.
bool xdotool(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Writes the root window's keyboard rules names, as setxkbmap would.
struct RulesNames {
    // Members initialise in declaration order: root needs conn, and the constructor needs both.
    xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
    xcb_atom_t atom = XCB_ATOM_NONE;
    QByteArray original;

    RulesNames()
    {
        auto* reply = xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, 16, "_XKB_RULES_NAMES"), nullptr);
        atom = reply->atom;
        free(reply);
        auto* prop = xcb_get_property_reply(conn, xcb_get_property(conn, 0, root, atom, XCB_ATOM_STRING, 0, 1024),
                                            nullptr);
        if (prop)
            original = QByteArray(static_cast<const char*>(xcb_get_property_value(prop)),
                                  xcb_get_property_value_length(prop));
        free(prop);
    }
    // Puts back the names read at construction, even when a failed ASSERT leaves the test early,
    // so later tests see the display's own options.
    ~RulesNames()
    {
        write(original);
        xcb_disconnect(conn);
    }
    void write(const QByteArray& value)
    {
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, root, atom, XCB_ATOM_STRING, 8, value.size(),
                            value.constData());
        xcb_flush(conn);
        // The reply comes only after the server has handled every earlier request on this
        // connection, so another client reading the property next sees the new value.
        free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr)); // round trip
    }
    // Whether this client can grab Ctrl+Alt+BackSpace, i.e. nobody else holds it.
    bool backSpaceIsFree()
    {
        xcb_key_symbols_t* syms = xcb_key_symbols_alloc(conn);
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(syms, 0xff08);
        bool free_ = false;
        // The keycode list ends with XCB_NO_SYMBOL. With no such key on the keyboard there is
        // nothing to grab, and the answer stays false.
        if (codes && codes[0] != XCB_NO_SYMBOL) {
            // The server refuses a key and modifier combination that another client has grabbed on
            // the same window. This connection is separate from the manager's, so the manager's
            // grab counts as another client's.
            auto cookie = xcb_grab_key_checked(conn, 1, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, codes[0],
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            xcb_generic_error_t* error = xcb_request_check(conn, cookie);
            free_ = error == nullptr;
            free(error);
            // The probe must not keep the key, or the manager's later registerKeys would find it
            // taken. After a refused grab this releases nothing.
            xcb_ungrab_key(conn, codes[0], root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);
            xcb_flush(conn);
        }
        free(codes);
        xcb_key_symbols_free(syms);
        return free_;
    }
};

} // namespace

TEST(PaletteHotKeysX11, EachKeyRunsItsClosureOncePerPress)
{
    HotKeyManager keys;
    int falves = 0, returns = 0;
    keys.onFalve = [&] { ++falves; };
    keys.onReturn = [&] { ++returns; };
    keys.registerKeys();
    ASSERT_EQ(keys.status(), QStringLiteral("Ctrl+Alt+Space: registered\nCtrl+Alt+BackSpace: registered"));

    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+space")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return falves == 1; }, 3000));
    // Held down with the key repeating: still one hand-off.
    ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+alt+BackSpace")}));
    ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("BackSpace")}));
    ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("BackSpace")}));
    QTest::qWait(500);
    ASSERT_TRUE(xdotool({QStringLiteral("keyup"), QStringLiteral("BackSpace"), QStringLiteral("keyup"),
                         QStringLiteral("ctrl+alt")}));
    // The key acts when let go, so the count is read only after the release and time for a surplus
    // run to show.
    QTest::qWait(300);
    EXPECT_EQ(returns, 1);
    EXPECT_EQ(falves, 1);

    keys.close();
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+space")}));
    // A press that should do nothing gives no condition to wait for, hence a fixed wait.
    QTest::qWait(400);
    EXPECT_EQ(falves, 1);
}

TEST(PaletteHotKeysX11, LeavesTheSessionEndingKeyAlone)
{
    RulesNames names;
    ASSERT_TRUE(parseXkbRulesNames(names.original).has_value()) << "Xvfb publishes its rules names";
    // Five fields, each ended by a null: rules, model, layout, variant (empty) and options. The
    // length is explicit because the constructor would otherwise stop at the first null: 6 + 6 + 3
    // + 1 + 45 = 61.
    names.write(QByteArray("evdev\0pc105\0us\0\0grp:alt_shift_toggle,terminate:ctrl_alt_bksp\0", 61));
    const auto read = readXkbRulesNames();
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->layout, QStringLiteral("us"));
    EXPECT_EQ(read->optionList(),
              (QStringList{QStringLiteral("grp:alt_shift_toggle"), QStringLiteral("terminate:ctrl_alt_bksp")}));

    HotKeyManager keys;
    keys.registerKeys();
    EXPECT_TRUE(keys.falveRegistered());
    EXPECT_FALSE(keys.returnRegistered());
    EXPECT_TRUE(keys.status().endsWith(QStringLiteral("use menu Return (the keyboard option "
                                                      "terminate:ctrl_alt_bksp ends the X session with this key)")));
    // Asks the server itself, since the manager could report the key as unregistered and still
    // hold it.
    EXPECT_TRUE(names.backSpaceIsFree());

    // Without the option the key is ours again.
    names.write(QByteArray("evdev\0pc105\0us\0\0\0", 17));
    // Registering again without close reads the options afresh. The write above also waited for
    // the server, so the probe's ungrab is done by now.
    keys.registerKeys();
    EXPECT_TRUE(keys.returnRegistered());
    EXPECT_FALSE(names.backSpaceIsFree());
}
