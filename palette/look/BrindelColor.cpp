/*
 * Builds the palette's shared colours and its fonts. Each named colour is made by rgb() on first
 * use and kept for the life of the process, so callers get a reference to one constant object. A
 * font request passes from brindelFont() through the family lookup to either the matching face or
 * systemFontOf().
 */
#include "palette/look/BrindelColor.h"

#include <QFontDatabase>

namespace vantle {

namespace BrindelColor {

QColor rgb(quint32 value)
{
    // Bits above the low 24 are ignored. 0xFF80B0 splits into 255, 128 and 176, giving about 1.0,
    // 0.502 and 0.690.
    return QColor::fromRgbF(float((value >> 16) & 0xFF) / 255.0f, float((value >> 8) & 0xFF) / 255.0f,
                            float(value & 0xFF) / 255.0f, 1.0f);
}

const QColor& ink()
{
    static const QColor colour = rgb(0x201321);
    return colour;
}
const QColor& plum()
{
    static const QColor colour = rgb(0x29192D);
    return colour;
}
const QColor& pink()
{
    static const QColor colour = rgb(0xFF80B0);
    return colour;
}
const QColor& lime()
{
    static const QColor colour = rgb(0xC8FA34);
    return colour;
}
const QColor& muted()
{
    static const QColor colour = rgb(0xD0B6D2);
    return colour;
}

} // namespace BrindelColor

int brindelWeightAxis(QFont::Weight weight)
{
    switch (weight) {
    case QFont::Bold:
        return 700;
    case QFont::DemiBold:
        return 620;
    default:
        return 500;
    }
}

namespace {

void applySize(QFont& font, qreal size)
{
    // Qt rejects a pixel size of zero or less, so 0.4, which rounds to 0, becomes 1.
    font.setPixelSize(qMax(1, qRound(size)));
}

} // namespace

QFont systemFontOf(qreal size, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    applySize(font, size);
    font.setWeight(weight);
    return font;
}

QFont brandFontOrSystem(const QString& family, qreal size, QFont::Weight weight)
{
    const QStringList families = QFontDatabase::families();
    const auto found = std::find_if(families.begin(), families.end(), [&](const QString& candidate) {
        return candidate.compare(family, Qt::CaseInsensitive) == 0;
    });
    // The fallback takes the requested weight unmapped: DemiBold stays 600 here but becomes 620 on
    // the matched face.
    if (found == families.end())
        return systemFontOf(size, weight);
    QFont font(*found);
    applySize(font, size);
    // Qt 6.4 has no variation-axis attribute; the axis value is asked for as
    // the weight, which font matching maps onto the face's weight axis.
    font.setWeight(QFont::Weight(brindelWeightAxis(weight)));
    return font;
}

QFont brindelFont(qreal size, QFont::Weight weight)
{
    return brandFontOrSystem(brindelFontFamily, size, weight);
}

} // namespace vantle
