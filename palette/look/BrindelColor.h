#pragma once
// The palette's brand: five colours and one font. Sizes are in device-
// independent pixels, the unit of every frame the palette lays out.

#include <QColor>
#include <QFont>

namespace vantle {

namespace BrindelColor {
const QColor& ink();   // 0x201321: home background, text on the card, letter marks
const QColor& plum();  // 0x29192D: default tile fill
const QColor& pink();  // 0xFF80B0: the FROM/TO card, "Context" and "Agents" text
const QColor& lime();  // 0xC8FA34: the Falve tile, letter-mark background
const QColor& muted(); // 0xD0B6D2: secondary and disabled text
// The opaque sRGB colour of 0xRRGGBB.
QColor rgb(quint32 value);
} // namespace BrindelColor

// The family of the brand face "SpaceGrotesk-Regular". The face lies outside
// the program; it is used when registered at launch or installed.
inline constexpr QLatin1String brindelFontFamily{"Space Grotesk"};

// The value of the brand face's weight axis for a requested weight: 700 for
// bold, 620 for semibold, 500 for every other weight.
int brindelWeightAxis(QFont::Weight weight);

// The brand font at `size` pixels and `weight`; the system font of that size
// and weight when the brand face is not available.
QFont brindelFont(qreal size, QFont::Weight weight);

// The same lookup for another family name (brindelFont uses the brand's).
QFont brandFontOrSystem(const QString& family, qreal size, QFont::Weight weight);

// The system font at `size` pixels and `weight`.
QFont systemFontOf(qreal size, QFont::Weight weight);

} // namespace vantle
