#pragma once
// The small pieces every page of the palette window is made of: the five
// window colours, the square command button and the document widget of a
// scrolling page.

#include <QColor>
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

// The document of a scrolling page. Qt lays widgets out from the top edge
// already; the class names the role and keeps the page's background clear.
class FlippedDocument : public QWidget {
    Q_OBJECT
public:
    explicit FlippedDocument(QWidget* parent = nullptr);
};

} // namespace vantle::palette
