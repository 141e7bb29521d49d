#pragma once
// Text in images, recognised by tesseract with its English data. Only PNG,
// JPEG and WebP are read, chosen by the bytes' signature (never by a reader
// guessing the format: a vector format could pull in other files). Images are
// decoded within Qt's allocation limit and scaled down to a long side of at
// most maxSide pixels first. Blocking: call it from a worker thread, or better
// a child process, since a recognition cannot be interrupted.
//
// Tesseract parallelises with OpenMP; the number of threads it may use is
// read from OMP_THREAD_LIMIT when the library is loaded, so a caller that
// wants it bounded sets that variable in the environment of the process.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <expected>

namespace vantle {

class TextRecognizer {
public:
    static constexpr int maxSide = 4000;

    enum class Failure {
        unsupported,  // not PNG, JPEG or WebP by its signature
        tooLarge,     // more pixels than can be decoded
        undecodable,  // of a supported format, but broken
        unavailable,  // the recogniser could not start or failed
    };
    struct Error {
        Failure failure = Failure::unavailable;
        QString detail; // for the log
    };

    // The image as it is handed to the recogniser: decoded as the format its
    // signature names, scaled to a long side of at most maxSide, in grey.
    static std::expected<QImage, Error> prepared(const QByteArray& image);

    // The recognised lines in reading order, without empty ones.
    static std::expected<QStringList, Error> lines(const QByteArray& image);
};

} // namespace vantle
