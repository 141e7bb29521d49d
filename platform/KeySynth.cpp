#include "platform/KeySynth.h"

#include <QHash>
#include <QLoggingCategory>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

Q_LOGGING_CATEGORY(lcKeys, "vantle.keys", QtWarningMsg)

namespace vantle {

KeySynth::~KeySynth() = default;

KeySynth::Typing KeySynth::typeText(const QString&, const Target&) { return Typing::failed; }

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

// The core keyboard map: keysyms per keycode, a row for each keycode.
struct KeyMap {
    xcb_keycode_t first = 0;
    int perKeycode = 0;
    std::vector<xcb_keysym_t> symbols;

    static std::optional<KeyMap> read(xcb_connection_t* c)
    {
        const xcb_setup_t* setup = xcb_get_setup(c);
        KeyMap map;
        map.first = setup->min_keycode;
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
            c, xcb_get_keyboard_mapping(c, setup->min_keycode, uint8_t(count)), nullptr);
        if (!reply)
            return std::nullopt;
        map.perKeycode = reply->keysyms_per_keycode;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
        map.symbols.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply));
        std::free(reply);
        if (map.perKeycode <= 0 || map.symbols.size() < size_t(count) * size_t(map.perKeycode))
            return std::nullopt;
        return map;
    }
    int keycodes() const { return perKeycode > 0 ? int(symbols.size()) / perKeycode : 0; }
    xcb_keysym_t at(int row, int column) const { return symbols[size_t(row) * size_t(perKeycode) + size_t(column)]; }
    bool empty(int row) const
    {
        for (int column = 0; column < perKeycode; ++column)
            if (at(row, column) != 0)
                return false;
        return true;
    }
    // Keycodes without any symbol, highest first (the low end holds the
    // keys a keyboard has). Keycode 8 is left alone: some toolkits take it
    // for no key at all.
    std::vector<xcb_keycode_t> spares() const
    {
        std::vector<xcb_keycode_t> out;
        for (int row = keycodes() - 1; row >= 0; --row)
            if (first + row > 8 && empty(row))
                out.push_back(xcb_keycode_t(first + row));
        return out;
    }
    // The keycode that gives symbol without any modifier.
    xcb_keycode_t plain(xcb_keysym_t symbol) const
    {
        for (int row = 0; row < keycodes(); ++row)
            if (at(row, 0) == symbol)
                return xcb_keycode_t(first + row);
        return 0;
    }
};

// The keysym of a character: Latin-1 as itself, the rest of Unicode in the
// keysym range set aside for it.
xcb_keysym_t keysymOf(char32_t c)
{
    if ((c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff))
        return c;
    return 0x01000000 | c;
}

constexpr xcb_keysym_t returnKeysym = 0xff0d;
constexpr int remapSettleMs = 60;

// Sets each keycode's row to one symbol in every column (so that no
// modifier or group changes it), or back to the row it had.
void setRow(xcb_connection_t* c, const KeyMap& map, xcb_keycode_t code, std::optional<xcb_keysym_t> symbol)
{
    std::vector<xcb_keysym_t> row(size_t(map.perKeycode));
    for (int column = 0; column < map.perKeycode; ++column)
        row[size_t(column)] = symbol ? *symbol : map.at(code - map.first, column);
    xcb_change_keyboard_mapping(c, 1, code, uint8_t(map.perKeycode), row.data());
}

// The server has taken every request sent so far.
bool roundTrip(xcb_connection_t* c)
{
    xcb_get_input_focus_reply_t* focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const bool taken = focus != nullptr;
    std::free(focus);
    return taken && xcb_connection_has_error(c) == 0;
}

} // namespace

int XTestKeySynth::spareKeycodes()
{
    Connection x;
    if (!x.c)
        return 0;
    const auto map = KeyMap::read(x.c);
    return map ? int(map->spares().size()) : 0;
}

KeySynth::Typing XTestKeySynth::typeText(const QString& text, const Target& target)
{
    Connection x;
    if (!x.c) {
        qCWarning(lcKeys) << "no X display for synthetic keys";
        return Typing::failed;
    }
    const auto map = KeyMap::read(x.c);
    if (!map)
        return Typing::failed;
    const std::vector<xcb_keycode_t> spares = map->spares();
    // A character on a key of its own needs no modifier; with Shift or Caps
    // Lock held, every character goes on a spare keycode instead.
    bool plainKeys = false;
    if (xcb_query_pointer_reply_t* pointer = xcb_query_pointer_reply(x.c, xcb_query_pointer(x.c, x.root), nullptr)) {
        plainKeys = (pointer->mask & (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK)) == 0;
        std::free(pointer);
    }
    const xcb_keycode_t returnKey = map->plain(returnKeysym);

    struct Key {
        xcb_keycode_t code;
        qsizetype end; // UTF-16 units of the text typed once this key is
    };
    std::vector<xcb_keycode_t> lent; // spares given a character so far
    const auto restore = [&] {
        xcb_grab_server(x.c);
        for (const xcb_keycode_t code : lent)
            setRow(x.c, *map, code, std::nullopt);
        xcb_ungrab_server(x.c);
        if (!lent.empty())
            roundTrip(x.c);
        lent.clear();
    };

    qsizetype at = 0;
    while (at < text.size()) {
        // One run: keys up to the first character that finds no keycode left.
        std::vector<Key> run;
        QHash<char32_t, xcb_keycode_t> onSpares;
        size_t nextSpare = 0;
        qsizetype next = at;
        while (next < text.size()) {
            char32_t c = text.at(next).unicode();
            qsizetype width = 1;
            if (text.at(next).isHighSurrogate() && next + 1 < text.size() && text.at(next + 1).isLowSurrogate()) {
                c = QChar::surrogateToUcs4(text.at(next), text.at(next + 1));
                width = 2;
            }
            xcb_keycode_t code = 0;
            if (c == U'\n')
                code = returnKey;
            else if (plainKeys && (code = map->plain(keysymOf(c))) != 0)
                ;
            else if (onSpares.contains(c))
                code = onSpares.value(c);
            else if (nextSpare < spares.size()) {
                code = spares[nextSpare++];
                onSpares.insert(c, code);
            } else if (run.empty()) {
                restore();
                return Typing::failed; // not even one key for it
            } else
                break;
            if (code == 0) {
                restore();
                return Typing::failed;
            }
            next += width;
            run.push_back(Key{code, next});
        }
        if (!target.active || !target.active()) {
            restore();
            return Typing::inactive;
        }
        // The run's keycodes change all at once: an application that reads
        // the map when told of the first change must not see it half done
        // (it may take the later changes for ones it has already read).
        bool reused = false;
        xcb_grab_server(x.c);
        for (auto it = onSpares.cbegin(); it != onSpares.cend(); ++it) {
            setRow(x.c, *map, it.value(), keysymOf(it.key()));
            if (std::find(lent.begin(), lent.end(), it.value()) == lent.end())
                lent.push_back(it.value());
            else
                reused = true;
        }
        xcb_ungrab_server(x.c);
        // An application that has looked a keycode up before may go on
        // using what it read until it has handled the news of the change
        // (Chromium takes the first key after it the old way): the keys go
        // out once the server has made the change and it has had a moment.
        if (reused) {
            if (!roundTrip(x.c)) {
                restore();
                return Typing::failed;
            }
            ::usleep(remapSettleMs * 1000);
        }
        for (const Key& key : run) {
            xcb_test_fake_input(x.c, XCB_KEY_PRESS, key.code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            xcb_test_fake_input(x.c, XCB_KEY_RELEASE, key.code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        }
        if (!roundTrip(x.c)) {
            restore();
            return Typing::failed;
        }
        // Only once the receiver shows the run have its keys been looked up.
        if (!target.shows || !target.shows(next)) {
            restore();
            return Typing::unread;
        }
        at = next;
    }
    restore();
    return Typing::typed;
}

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
