#pragma once
// The decision card's colours: the five brand colours (Brand) and the
// colours a card takes from its colour scheme.

#include <QColor>

namespace vantle {

// The five sRGB brand colours of the card.
namespace Brand {
QColor lime();
QColor purple();
QColor accessiblePurple();
QColor ink();
QColor paper();
} // namespace Brand

// The colours a card takes from its colour scheme.
struct DecisionColors {
    QColor text;
    QColor muted;      // text at opacity 0.6
    QColor background;
    QColor link;

    static DecisionColors forScheme(bool dark);
};

} // namespace vantle
