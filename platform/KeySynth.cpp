#include "platform/KeySynth.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

Q_LOGGING_CATEGORY(lcKeys, "vantle.keys", QtWarningMsg)

namespace vantle {

KeySynth::~KeySynth() = default;

KeySynth::Typing KeySynth::typeText(const QString&, const Target&) { return Typing::failed; }

namespace {

qint64 monotonicMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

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
constexpr xcb_keysym_t escapeKeysym = 0xff1b;
constexpr xcb_keysym_t numLockKeysym = 0xff7f;
constexpr int remapSettleMs = 60;
constexpr std::chrono::milliseconds releasePoll{15};

// Sets a keycode's row to one symbol in every column (so that no modifier
// or group changes it); symbol 0 empties it.
void setRowTo(xcb_connection_t* c, const KeyMap& map, xcb_keycode_t code, xcb_keysym_t symbol)
{
    std::vector<xcb_keysym_t> row(size_t(map.perKeycode), symbol);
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

// The modifiers that turn a key into a shortcut or another character:
// Control, Mod1 to Mod5, but the one Num Lock sets (it changes the keypad
// only). Shift and Caps Lock are typed around (spare keycodes carry the
// character in every column).
uint16_t holdingMask(xcb_connection_t* c, const KeyMap& map)
{
    uint16_t mask = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_2 | XCB_MOD_MASK_3 | XCB_MOD_MASK_4
                    | XCB_MOD_MASK_5;
    xcb_get_modifier_mapping_reply_t* reply =
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr);
    if (!reply)
        return mask;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
    const int per = reply->keycodes_per_modifier;
    for (int modifier = 3; modifier < 8; ++modifier) // Mod1..Mod5
        for (int i = 0; i < per; ++i) {
            const int row = int(codes[modifier * per + i]) - map.first;
            if (codes[modifier * per + i] == 0 || row < 0 || row >= map.keycodes())
                continue;
            for (int column = 0; column < map.perKeycode; ++column)
                if (map.at(row, column) == numLockKeysym)
                    mask &= uint16_t(~(1u << modifier));
        }
    std::free(reply);
    return mask;
}

// The keyboard as the X server has it now: the modifiers in effect (what a
// key pressed now would carry) and whether Escape is down. Both questions
// go out together: one round trip, which also makes sure the server has
// taken every key sent before.
struct KeyboardState {
    uint16_t modifiers = 0;
    bool escape = false;
};

std::optional<KeyboardState> keyboardState(xcb_connection_t* c, xcb_window_t root, xcb_keycode_t escape)
{
    const auto pointerCookie = xcb_query_pointer(c, root);
    const auto keymapCookie = xcb_query_keymap(c);
    xcb_query_pointer_reply_t* pointer = xcb_query_pointer_reply(c, pointerCookie, nullptr);
    xcb_query_keymap_reply_t* keymap = xcb_query_keymap_reply(c, keymapCookie, nullptr);
    std::optional<KeyboardState> state;
    if (pointer && keymap) {
        state = KeyboardState{};
        state->modifiers = pointer->mask & 0xff;
        state->escape = escape != 0 && (keymap->keys[escape / 8] & (1u << (escape % 8))) != 0;
    }
    std::free(pointer);
    std::free(keymap);
    return state;
}

// The record of keycodes lent on one display: written before the map
// changes (a keycode about to take another character names both), so that
// whoever reads it after this process ended can recognise what is ours.
// The file is the owner's only, replaced whole at each write.
class LendingRecord {
public:
    explicit LendingRecord(QString path) : m_path(std::move(path)) {}
    // Notes that code is about to show symbol; written with write().
    void lend(xcb_keycode_t code, xcb_keysym_t symbol)
    {
        auto& symbols = m_lent[code];
        symbols = {symbols.empty() ? symbol : symbols.back(), symbol};
    }
    bool write() const
    {
        if (m_path.isEmpty())
            return false;
        QByteArray content = "pid " + QByteArray::number(qint64(::getpid())) + '\n';
        for (const auto& [code, symbols] : m_lent) {
            content += QByteArray::number(int(code));
            for (const xcb_keysym_t symbol : symbols)
                content += ' ' + QByteArray::number(quint32(symbol));
            content += '\n';
        }
        const QByteArray path = QFile::encodeName(m_path);
        const QByteArray temporary = path + ".new";
        const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return false;
        bool written = ::fchmod(fd, 0600) == 0;
        for (qsizetype at = 0; written && at < content.size();) {
            const ssize_t n = ::write(fd, content.constData() + at, size_t(content.size() - at));
            if (n < 0 && errno == EINTR)
                continue;
            written = n > 0;
            at += n > 0 ? n : 0;
        }
        written = ::close(fd) == 0 && written;
        if (!written || ::rename(temporary.constData(), path.constData()) != 0) {
            ::unlink(temporary.constData());
            return false;
        }
        return true;
    }
    void clear()
    {
        m_lent.clear();
        if (!m_path.isEmpty())
            ::unlink(QFile::encodeName(m_path).constData());
    }

private:
    QString m_path;
    std::map<xcb_keycode_t, std::vector<xcb_keysym_t>> m_lent;
};

std::optional<LentKeys> readRecord(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return parseLentKeys(file.readAll());
}

// The process that wrote a record still runs (and is not this one).
bool anotherLiveWriter(qint64 pid)
{
    return pid > 0 && pid != qint64(::getpid()) && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

} // namespace

LentKeys parseLentKeys(const QByteArray& record)
{
    LentKeys lent;
    for (const QByteArray& line : record.split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() == 2 && words[0] == "pid") {
            lent.pid = words[1].toLongLong();
            continue;
        }
        bool ok = false;
        const int code = words[0].toInt(&ok);
        if (!ok || code < 8 || code > 255)
            continue;
        for (qsizetype i = 1; i < words.size(); ++i)
            if (const quint32 symbol = words[i].toUInt(&ok); ok && symbol != 0)
                lent.codes[quint8(code)].push_back(symbol);
    }
    return lent;
}

int XTestKeySynth::spareKeycodes()
{
    Connection x;
    if (!x.c)
        return 0;
    const auto map = KeyMap::read(x.c);
    return map ? int(map->spares().size()) : 0;
}

QString XTestKeySynth::lendingRecordPath()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        return {};
    // One record per X server: the display's host and number, without the
    // screen.
    QString display = qEnvironmentVariable("DISPLAY");
    if (const qsizetype colon = display.lastIndexOf(QLatin1Char(':')); colon >= 0) {
        if (const qsizetype dot = display.indexOf(QLatin1Char('.'), colon); dot >= 0)
            display.truncate(dot);
    }
    QString name;
    for (const QChar c : std::as_const(display))
        name += (c.isLetterOrNumber() && c.unicode() < 0x80) || c == QLatin1Char('-') ? c : QLatin1Char('_');
    return runtime + QStringLiteral("/vantle-lent-keys-") + name;
}

bool XTestKeySynth::giveBackLentKeys()
{
    const QString path = lendingRecordPath();
    if (path.isEmpty())
        return false;
    const auto lent = readRecord(path);
    if (!lent)
        return true; // nothing lent
    if (anotherLiveWriter(lent->pid))
        return true; // still typing: its own put-back follows
    Connection x;
    if (!x.c)
        return false;
    const auto map = KeyMap::read(x.c);
    if (!map)
        return false;
    int given = 0;
    xcb_grab_server(x.c);
    for (const auto& [code, symbols] : lent->codes) {
        const int row = int(code) - map->first;
        if (row < 0 || row >= map->keycodes())
            continue;
        // Only a keycode that still shows one of the symbols it was given
        // (the server may read a row of one symbol back with some columns
        // empty) and nothing else: anything else is someone else's since.
        bool ours = !map->empty(row);
        for (int column = 0; ours && column < map->perKeycode; ++column) {
            const xcb_keysym_t held = map->at(row, column);
            ours = held == 0 || std::find(symbols.begin(), symbols.end(), held) != symbols.end();
        }
        if (!ours)
            continue;
        setRowTo(x.c, *map, code, 0);
        ++given;
    }
    xcb_ungrab_server(x.c);
    if (!roundTrip(x.c))
        return false;
    qCDebug(lcKeys) << "gave back" << given << "lent keycodes of process" << lent->pid;
    ::unlink(QFile::encodeName(path).constData());
    return true;
}

KeySynth::Typing XTestKeySynth::typeText(const QString& text, const Target& target)
{
    // Keycodes a program that ended while typing left lent are ours to give
    // back before any is looked for.
    giveBackLentKeys();
    Connection x;
    if (!x.c) {
        qCWarning(lcKeys) << "no X display for synthetic keys";
        return Typing::failed;
    }
    const auto map = KeyMap::read(x.c);
    if (!map)
        return Typing::failed;
    const std::vector<xcb_keycode_t> spares = map->spares();
    const xcb_keycode_t returnKey = map->plain(returnKeysym);
    const xcb_keycode_t escapeKey = map->plain(escapeKeysym);
    const uint16_t holding = holdingMask(x.c, *map);
    const auto state = [&] { return keyboardState(x.c, x.root, escapeKey); };
    const auto tell = [&](const Progress& progress) { return !target.progress || target.progress(progress); };

    // The user lets go of the keys that asked for the typing a moment
    // after: no key goes out before, nor at all when they stay down.
    for (const qint64 until = monotonicMs() + m_releaseWait.count();;) {
        const auto now = state();
        if (!now)
            return Typing::failed;
        if (now->escape)
            return Typing::stopped;
        if ((now->modifiers & holding) == 0)
            break;
        if (!tell(Progress{true, 0, text.size()}))
            return Typing::stopped;
        if (monotonicMs() >= until) {
            qCDebug(lcKeys) << "modifier keys" << Qt::hex << (now->modifiers & holding) << "still down; nothing typed";
            return Typing::keysHeld;
        }
        ::usleep(useconds_t(releasePoll.count()) * 1000);
    }

    struct Key {
        xcb_keycode_t code;
        qsizetype end; // UTF-16 units of the text typed once this key is
        bool plain;    // the character's own key, which Shift would change
    };
    std::vector<xcb_keycode_t> lent;      // spares given a character so far
    QHash<xcb_keycode_t, char32_t> shows; // what each of them shows now
    QHash<char32_t, xcb_keycode_t> shownOn;
    LendingRecord record(lendingRecordPath());
    const auto restore = [&] {
        xcb_grab_server(x.c);
        for (const xcb_keycode_t code : lent)
            setRowTo(x.c, *map, code, 0); // spares have no symbol of their own
        xcb_ungrab_server(x.c);
        if (!lent.empty() && roundTrip(x.c))
            record.clear();
        lent.clear();
        shows.clear();
        shownOn.clear();
    };

    qsizetype at = 0;
    while (at < text.size()) {
        // A character on a key of its own needs no modifier; with Shift or
        // Caps Lock held, every character goes on a spare keycode instead.
        const auto before = state();
        if (!before) {
            restore();
            return Typing::failed;
        }
        const bool plainKeys = (before->modifiers & (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK)) == 0;
        // One run: keys up to the first character that finds no keycode
        // left, runLength at most. A character a keycode already shows
        // (lent in an earlier run, already read back) keeps it; a new one
        // takes a spare no key of this run uses, one never lent first.
        std::vector<Key> run;
        QSet<xcb_keycode_t> usedInRun;
        std::vector<std::pair<xcb_keycode_t, char32_t>> changes; // spares to give a character
        qsizetype next = at;
        const auto freeSpare = [&]() -> xcb_keycode_t {
            for (const bool lentBefore : {false, true})
                for (const xcb_keycode_t code : spares)
                    if (!usedInRun.contains(code) && shows.contains(code) == lentBefore)
                        return code;
            return 0;
        };
        while (next < text.size() && qsizetype(run.size()) < runLength) {
            char32_t c = text.at(next).unicode();
            qsizetype width = 1;
            if (text.at(next).isHighSurrogate() && next + 1 < text.size() && text.at(next + 1).isLowSurrogate()) {
                c = QChar::surrogateToUcs4(text.at(next), text.at(next + 1));
                width = 2;
            }
            xcb_keycode_t code = 0;
            bool plain = false;
            if (c == U'\n')
                code = returnKey;
            else if (plainKeys && (code = map->plain(keysymOf(c))) != 0)
                plain = true;
            else if (const auto on = shownOn.constFind(c); on != shownOn.cend())
                code = on.value();
            else if ((code = freeSpare()) != 0) {
                if (const auto before = shows.constFind(code); before != shows.cend())
                    shownOn.remove(before.value());
                shows.insert(code, c);
                shownOn.insert(c, code);
                changes.emplace_back(code, c);
            } else if (run.empty()) {
                restore();
                return Typing::failed; // not even one key for it
            } else
                break;
            if (code == 0) {
                restore();
                return Typing::failed;
            }
            usedInRun.insert(code);
            next += width;
            run.push_back(Key{code, next, plain});
        }
        if (!target.active || !target.active()) {
            restore();
            return Typing::inactive;
        }
        // The record names every keycode about to change before it does.
        bool reused = false;
        for (const auto& [code, c] : changes)
            record.lend(code, keysymOf(c));
        if (!changes.empty() && !record.write()) {
            qCWarning(lcKeys) << "the record of lent keycodes cannot be written; nothing typed on spare keys";
            restore();
            return Typing::failed;
        }
        // The run's keycodes change all at once: an application that reads
        // the map when told of the first change must not see it half done
        // (it may take the later changes for ones it has already read).
        xcb_grab_server(x.c);
        for (const auto& [code, c] : changes) {
            setRowTo(x.c, *map, code, keysymOf(c));
            if (std::find(lent.begin(), lent.end(), code) == lent.end())
                lent.push_back(code);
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
        // Each key goes out only while the keyboard says it is still safe:
        // a modifier key down would make it a shortcut, Escape is the user
        // saying stop, and Shift down turns a character's own key into
        // another character (the rest of the run then waits for a run of
        // spare keys).
        std::optional<Typing> halt;
        size_t sent = 0;
        for (const Key& key : run) {
            const auto now = state();
            if (!now) {
                restore();
                return Typing::failed;
            }
            if (now->escape)
                halt = Typing::stopped;
            else if ((now->modifiers & holding) != 0)
                halt = Typing::interrupted;
            if (halt || (key.plain && (now->modifiers & (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK)) != 0))
                break;
            xcb_test_fake_input(x.c, XCB_KEY_PRESS, key.code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            xcb_test_fake_input(x.c, XCB_KEY_RELEASE, key.code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            ++sent;
        }
        if (!roundTrip(x.c)) {
            restore();
            return Typing::failed;
        }
        // Only once the receiver shows the keys sent have they been looked
        // up: then, and only then, may their keycodes change again.
        if (sent > 0) {
            const qsizetype shown = run[sent - 1].end;
            if (!target.shows || !target.shows(shown)) {
                restore();
                return Typing::unread;
            }
            at = shown;
        }
        if (halt) {
            qCDebug(lcKeys) << "typing stopped after" << at << "of" << text.size() << "units:"
                            << (*halt == Typing::stopped ? "Escape" : "a modifier key went down");
            restore();
            return *halt;
        }
        if (at < text.size() && !tell(Progress{false, at, text.size()})) {
            restore();
            return Typing::stopped;
        }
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
    const auto map = KeyMap::read(x.c);
    if (!map)
        return false;
    const xcb_keycode_t code = map->plain(0x0020 /* XK_space */);
    if (code == 0)
        return false;
    // With a modifier key down the space would be a shortcut (Ctrl+Alt+Space
    // is the palette's own): it waits, bounded, for the keys to be let go.
    const uint16_t holding = holdingMask(x.c, *map);
    for (const qint64 until = monotonicMs() + m_releaseWait.count();;) {
        const auto now = keyboardState(x.c, x.root, 0);
        if (!now)
            return false;
        if ((now->modifiers & holding) == 0)
            break;
        if (monotonicMs() >= until)
            return false;
        ::usleep(useconds_t(releasePoll.count()) * 1000);
    }
    if (x.activeProcess() != pid)
        return false;
    xcb_test_fake_input(x.c, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(x.c, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    // Closing the connection right after a flush can lose the key: the
    // server may see the end of the connection before it reads the requests
    // still waiting in its socket. A round trip makes sure it has taken them.
    return roundTrip(x.c);
}

} // namespace vantle
