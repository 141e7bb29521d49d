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
class CommandButton : public QPushButton {
    Q_OBJECT
public:
    explicit CommandButton(const QString& title, QWidget* parent = nullptr);

    bool primary = false;

    // Title width (next whole pixel up) + 19 wide, 27 high.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The fill drawn now.
    QColor currentFill() const;

protected:
    void paintEvent(QPaintEvent* event) override;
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

Q_SIGNALS:
    void changed(const QString& text);
};

// The document of a scrolling page. Qt lays widgets out from the top edge
// already; the class names the role and keeps the page's background clear.
class FlippedDocument : public QWidget {
    Q_OBJECT
public:
    explicit FlippedDocument(QWidget* parent = nullptr);
};

} // namespace vantle::palette
