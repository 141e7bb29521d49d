#pragma once
// Text in images, recognised by tesseract with its English data. Images are
// decoded within Qt's allocation limit and scaled down to a long side of at
// most maxSide pixels first. Blocking: call it from a worker thread.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <expected>

namespace vantle {

class TextRecognizer {
public:
    static constexpr int maxSide = 4000;

    // The recognised lines in reading order, without empty ones; an error text
    // when the image cannot be decoded or the recogniser cannot start.
    static std::expected<QStringList, QString> lines(const QByteArray& image);
};

} // namespace vantle
