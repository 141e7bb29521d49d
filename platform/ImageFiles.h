#pragma once
// Reading an image whose format is known. A QImageReader left to work the
// format out (from a path, or even when given the format, with its automatic
// detection on) loads every image format plugin to ask each of them, and they
// stay loaded with their libraries for the life of the process.

#include <QByteArray>
#include <QImage>
#include <QString>

namespace vantle {

// The image in `path`, read as `format` ("png", "jpeg", "webp") only: a null
// image when it is missing or not of that format.
QImage readImageFile(const QString& path, const QByteArray& format = "png");

// The format of encoded image bytes from their signature ("png", "jpeg",
// "webp"), or empty for anything else.
QByteArray imageFormatOf(const QByteArray& bytes);

} // namespace vantle
