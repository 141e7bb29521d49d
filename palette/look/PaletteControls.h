#pragma once
// The small pieces every page of the palette window is made of: the five
// window colours, the square command button and the document widget of a
// scrolling page.

#include <QColor>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

namespace vantle::palette {

namespace Palette {
const QColor& canvas();   // window background; title of a primary button
const QColor& surface();  // fill of buttons, the search field and editors
const QColor& selected(); // fill of a pressed button
const QColor& lavender(); // navigation buttons that are not current; footer text
const QColor& lime();     // fill of a primary button
} // namespace Palette

// A flat, square-cornered button: lime when primary, plum otherwise, and a
// darker rose while pressed. Its title is plain text (an ampersand is drawn,
// never a mnemonic).
//
// A button turned off while it has the keyboard focus (a busy command, after
// a click or a key) keeps the focus: the focus does not jump to the next
// control, and the page does not scroll that control into view under the
// pointer, where the second click of a double click would land on it.
class CommandButton : public QPushButton {
    Q_OBJECT
public:
    explicit CommandButton(const QString& title, QWidget* parent = nullptr);

    bool primary = false;

    // A button whose command destroys something takes no press that comes
    // within the double-click interval of a press on another control: the
    // second click of a double click aimed elsewhere never runs it.
    void setDestructive(bool destructive);
    bool isDestructive() const { return m_destructive; }

    // Title width (next whole pixel up) + 19 wide, 27 high.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The fill drawn now.
    QColor currentFill() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    bool m_destructive = false;
};

// A flat button that is only its title, in its tint, with 2 px around it:
// the window's navigation.
class LinkButton : public QPushButton {
    Q_OBJECT
public:
    explicit LinkButton(const QString& title, QWidget* parent = nullptr);
    void setTint(const QColor& tint);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The palette's one status line: plain text, wrapped, hidden while empty,
// and reporting each new text so the view the user is on can show it.
class StatusLine : public QLabel {
    Q_OBJECT
public:
    explicit StatusLine(QWidget* parent = nullptr);
    void setText(const QString& text);
    void clear() { setText({}); }
    // Another page has opened: a message left from before the user's last
    // press of a key or a mouse button goes, so that no page shows what
    // another one said. A message that came with the opening (set by what
    // that press, or a hot key, started) stays.
    void pageOpened();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

Q_SIGNALS:
    void changed(const QString& text);

private:
    bool m_sinceInput = false; // the text was set after the user's last press
};

// The document of a scrolling page. Qt lays widgets out from the top edge
// already; the class names the role and keeps the page's background clear.
class FlippedDocument : public QWidget {
    Q_OBJECT
public:
    explicit FlippedDocument(QWidget* parent = nullptr);
};

} // namespace vantle::palette
