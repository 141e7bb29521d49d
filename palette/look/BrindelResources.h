#pragma once
// The palette's own resources (images, fonts, provider marks). They are looked
// up in a list of folders, first match wins; the images the program ships are
// compiled in and always come last.

#include <QIcon>
#include <QImage>
#include <QString>
#include <QStringList>

namespace vantle::BrindelResources {

// The folders searched, in order; by default only the compiled-in one.
QStringList directories();
// Folders searched before the compiled-in one (a bundle's resource folder,
// or a test's fixture folder). An empty list restores the default.
void setDirectories(const QStringList& folders);
// The path of the first existing file `relative` (for example
// "ProviderMarks/openai.png"), or an empty string when none exists.
QString path(const QString& relative);
// The V mark drawn at pixels x pixels from the first of `names` that is found
// and reads; a null image when none does. For an SVG, a drawing of it made
// ahead at that size ("<name>-<pixels>.png" in the same folder) is taken
// when there is one. Every place that shows the mark reads it here.
QImage markImage(int pixels, const QStringList& names = {QStringLiteral("vantle-small.svg"),
                                                         QStringLiteral("vantle-small.png")});
// The V mark ("vantle-small.svg", else ".png") as a window icon at the usual
// icon sizes, all from one file; a null icon when neither can be read.
QIcon windowIcon();

} // namespace vantle::BrindelResources
