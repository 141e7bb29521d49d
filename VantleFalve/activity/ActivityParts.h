#pragma once
// The small widgets the Activity view is built from: labels and buttons in
// the picker's fonts, the rounded boxes behind the project picker and the
// section row, the section buttons with their counts, dividers, symbols, the
// output sheet's fitted image and the details disclosure. Text is shown as
// written; "&" stays an ampersand in buttons and menus.

#include "VantleFalve/activity/ActivityRules.h"
#include "VantleFalve/activity/ActivitySymbols.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <QToolButton>
#include <QWidget>

class QLabel;
class QPushButton;

namespace vantle::activityparts {

QColor withAlpha(QColor c, qreal alpha);

// A plain-text label in the picker's font.
QLabel* makeLabel(const QString& text, int px, QFont::Weight weight, QWidget* parent, bool wrap = false);

// The text colour of a label or button.
void setForeground(QWidget* widget, const QColor& color);

// "&" stays an ampersand in buttons and menus.
QString buttonText(QString text);

// A plain, borderless text button.
QPushButton* plainButton(const QString& text, int px, QFont::Weight weight, QWidget* parent);

// A bordered button in the platform's style.
QPushButton* borderedButton(const QString& text, int px, QWidget* parent);

// A widget that paints a rounded rectangle behind its children.
class RoundedBox final : public QWidget {
public:
    RoundedBox(QColor fill, qreal radius, QWidget* parent, QColor border = {});
    void setColors(QColor fill, QColor border = {});

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor m_fill;
    QColor m_border;
    qreal m_radius;
};

// A one-pixel rule in the text colour at low opacity.
class Divider final : public QWidget {
public:
    explicit Divider(QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;
};

// A symbol in its own small box.
class SymbolView final : public QWidget {
public:
    SymbolView(ActivitySymbols::Symbol symbol, int size, QColor color, QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ActivitySymbols::Symbol m_symbol;
    QColor m_color;
};

// The image of the output sheet, scaled to fit and centred.
class FittedImage final : public QWidget {
public:
    FittedImage(QImage image, QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QImage m_image;
};

// "Files and technical details": a chevron and its title, open or closed,
// drawn flat in either state and under the pointer (a disclosure, not a
// toggle button).
class DisclosureButton final : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent*) override;
};

// One of the three section buttons: the title, two spaces and the count.
// The section shown is the checked one, so a screen reader tells it; a click
// only asks for the section, the view checks the one it shows.
class SectionButton final : public QAbstractButton {
public:
    SectionButton(ActivitySection section, QWidget* parent);
    ActivitySection section() const { return m_section; }
    void setState(int count, bool current, const QColor& accent);
    // "Finished, 1 item", "Working, 3 items".
    static QString spokenName(ActivitySection section, int count);

protected:
    void paintEvent(QPaintEvent*) override;
    QSize sizeHint() const override;
    void nextCheckState() override {}

private:
    ActivitySection m_section;
    int m_count = -1;
    bool m_current = false;
    QColor m_accent;
};

} // namespace vantle::activityparts
