// A bare Qt hot-key app: the peer of the benchmarks that time a global key
// until a window of ours has been painted. It grabs Ctrl+Alt+<key> on the
// root window (with the Caps Lock and Num Lock variants, detectable
// auto-repeat asked for) through its own xcb connection, and shows a small
// window on it, as a lean program would do that work.
//
//   bare_hotkey_app --key <a..z|space>              a press shows the window; the next hides it
//   bare_hotkey_app --key <name> --read-selection   when the key is let go, the focused text
//                                                    field's selection is read through AT-SPI
//                                                    and shown; Escape hides the window
//
// At the first paint after each show it writes "window painted at <ms>" on
// standard error, or with --read-selection "window painted with the
// selection at <ms>" when a selection was read (else "... without a
// selection at <ms>"), in milliseconds of the monotonic clock; "hot key
// ready at <ms>" once the key is grabbed.
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QSocketNotifier>
#include <QWidget>

#include <atspi/atspi.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
// The XKB header names a member "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <X11/keysym.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <time.h>

namespace {

// The keysym of a lower-case letter (its own code) or of "space".
xcb_keysym_t keysymOf(std::string_view name)
{
    if (name == "space")
        return XK_space;
    if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z')
        return xcb_keysym_t(name[0]);
    return XCB_NO_SYMBOL;
}

double monotonicMs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

class BareWindow final : public QWidget {
public:
    explicit BareWindow(const QSize& size)
    {
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        setWindowTitle(QStringLiteral("Bare hot-key window"));
        resize(size);
    }

    // Shown with these lines; the first paint after the show is marked.
    void present(const QStringList& lines, const char* mark)
    {
        m_lines = lines;
        m_mark = mark;
        show();
        raise();
        activateWindow();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().window());
        for (qsizetype row = 0; row < m_lines.size(); ++row)
            p.drawText(QPoint(24, 40 + int(row) * 44), m_lines[row]);
        if (!m_mark)
            return;
        std::fprintf(stderr, "%s at %.3f\n", m_mark, monotonicMs());
        std::fflush(stderr);
        m_mark = nullptr;
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape)
            hide();
    }

private:
    QStringList m_lines;
    const char* m_mark = nullptr;
};

// The element that last took the keyboard focus, from AT-SPI's focus events.
AtspiAccessible* g_focused = nullptr;

void onFocus(AtspiEvent* event, void*)
{
    if (!event->source || event->detail1 != 1)
        return;
    if (g_focused)
        g_object_unref(g_focused);
    g_focused = static_cast<AtspiAccessible*>(g_object_ref(event->source));
}

// The selected text of the focused element, empty when there is none.
QString focusedSelection()
{
    if (!g_focused)
        return {};
    QString selection;
    if (AtspiText* text = atspi_accessible_get_text_iface(g_focused)) {
        if (AtspiRange* range = atspi_text_get_selection(text, 0, nullptr)) {
            if (range->end_offset > range->start_offset) {
                if (gchar* chars = atspi_text_get_text(text, range->start_offset, range->end_offset, nullptr)) {
                    selection = QString::fromUtf8(chars);
                    g_free(chars);
                }
            }
            g_free(range);
        }
        g_object_unref(text);
    }
    return selection;
}

} // namespace

int main(int argc, char** argv)
{
    std::string_view keyName;
    bool readSelection = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg == "--key" && i + 1 < argc)
            keyName = argv[++i];
        else if (arg == "--read-selection")
            readSelection = true;
    }
    const xcb_keysym_t keysym = keysymOf(keyName);
    if (keysym == XCB_NO_SYMBOL) {
        std::fputs("usage: bare_hotkey_app --key <a..z|space> [--read-selection]\n", stderr);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    BareWindow window(readSelection ? QSize(484, 313) : QSize(680, 460));

    if (readSelection) {
        atspi_init();
        AtspiEventListener* listener = atspi_event_listener_new(onFocus, nullptr, nullptr);
        atspi_event_listener_register(listener, "object:state-changed:focused", nullptr);
    }

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 1;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    free(xcb_xkb_use_extension_reply(c, xcb_xkb_use_extension(c, 1, 0), nullptr));
    constexpr uint32_t detectable = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
    free(xcb_xkb_per_client_flags_reply(
        c, xcb_xkb_per_client_flags(c, XCB_XKB_ID_USE_CORE_KBD, detectable, detectable, 0, 0, 0), nullptr));
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
    const xcb_keycode_t code = codes ? codes[0] : 0;
    std::free(codes);
    xcb_key_symbols_free(symbols);
    if (!code)
        return 1;
    // Ctrl+Alt (Mod1) with Caps Lock and Num Lock (Mod2) on or off.
    const uint16_t mask = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
    for (const uint16_t lock : {0, int(XCB_MOD_MASK_LOCK), int(XCB_MOD_MASK_2), XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2}) {
        xcb_generic_error_t* error = xcb_request_check(
            c, xcb_grab_key_checked(c, 1, root, uint16_t(mask | lock), code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        if (error) {
            std::fprintf(stderr, "bare_hotkey_app: the key is taken (X error %d)\n", error->error_code);
            free(error);
            return 1;
        }
    }

    bool down = false;
    QSocketNotifier notifier(xcb_get_file_descriptor(c), QSocketNotifier::Read);
    const auto drain = [&] {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            const uint8_t type = event->response_type & ~0x80;
            if (type == XCB_KEY_PRESS && !down) {
                down = true;
                if (!readSelection) {
                    if (window.isVisible())
                        window.hide();
                    else
                        window.present({QStringLiteral("Project 1"), QStringLiteral("Project 2"),
                                        QStringLiteral("Project 3"), QStringLiteral("Project 4"),
                                        QStringLiteral("Project 5"), QStringLiteral("Project 6")},
                                       "window painted");
                }
            } else if (type == XCB_KEY_RELEASE && down) {
                down = false;
                if (readSelection) {
                    const QString selection = focusedSelection();
                    window.present({QStringLiteral("From the focused field:"), selection},
                                   selection.isEmpty() ? "window painted without a selection"
                                                       : "window painted with the selection");
                }
            }
            free(event);
        }
    };
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, drain);
    drain();
    std::fprintf(stderr, "hot key ready at %.3f\n", monotonicMs());
    std::fflush(stderr);
    return app.exec();
}
