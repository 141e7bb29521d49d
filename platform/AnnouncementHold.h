#pragma once
// Holds back the accessibility layer's "shown" announcements of a window's
// controls while the window comes onto the screen. Qt announces every control
// of a window that is shown, one bus message each; a window of twenty
// controls spends about a millisecond on them before it can paint. Held, they
// go out right after the first frame instead, in the order they came and
// before anything else the layer is told: an assistive technology still
// hears every one, before the window takes the keyboard.
//
//   AnnouncementHold hold(window);
//   window->show();
//   ...paint the first frame...
//   hold.release();   // or let it go out of scope
//
// Any other accessibility event while the hold lasts ends it: what is held
// is sent first, then that event, and the rest pass as usual. Nothing is
// dropped or reordered. One hold at a time: a second one, while another
// lasts, holds nothing. Without an active accessibility layer it does
// nothing.

class QWidget;

namespace vantle {

class AnnouncementHold {
public:
    explicit AnnouncementHold(QWidget* window);
    ~AnnouncementHold();
    AnnouncementHold(const AnnouncementHold&) = delete;
    AnnouncementHold& operator=(const AnnouncementHold&) = delete;

    // Sends what is held; holds nothing more.
    void release();
    // How many announcements are held now.
    static int heldCount();

private:
    bool m_holding = false;
};

} // namespace vantle
