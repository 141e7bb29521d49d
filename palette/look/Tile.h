#pragma once
// The palette's custom-drawn button: a square-cornered fill, an optional
// small mark at the left, a title cut at the tail, and an optional arrow
// glyph at the right ("→", or the outward arrow for any other suffix).

#include "palette/look/CutText.h"

#include <QAbstractButton>
#include <QColor>
#include <QImage>

#include <functional>

namespace vantle {

class Tile : public QAbstractButton {
    Q_OBJECT
public:
    Tile(const QString& title, std::function<void()> onClick, const QRect& frame, QWidget* parent = nullptr);

    QColor fill;  // background; plum at creation
    QColor tint;  // title and glyph colour; white at creation
    QImage marker; // drawn in (8, 4, 22, 22) when set
    QString suffix; // "→" or another non-empty text selects a glyph
    std::function<void()> onClick;

    // Sets the title. Titles are often names from outside (applications,
    // saved links) and are drawn as they are: an ampersand is a character,
    // never a keyboard mnemonic that could click the tile.
    void setText(const QString& title);

    // Where the title starts and how wide it may be, for the current state.
    qreal textLeft() const;
    qreal textWidth() const;
    // The background colour drawn now (lighter while pressed).
    QColor currentFill() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void clickTile();
    CutText m_title; // the title as last cut to its room, laid out
};

} // namespace vantle
