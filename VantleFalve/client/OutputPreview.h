#pragma once
// Previews of a work item's output files: a text or an image that the server
// stores as an asset (GET /api/asset-file?id=...). The fetch itself is
// VantleAPI::fetchActivityOutput; the rules here decide what a response
// becomes and are usable without a network.

#include "VantleFalve/client/VantleAPIError.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <expected>
#include <optional>
#include <variant>

namespace vantle {

class ActivityOutputPreview {
public:
    enum class Kind { Text, Image };

    static ActivityOutputPreview text(QString text) { return ActivityOutputPreview(std::move(text)); }
    static ActivityOutputPreview image(QImage image) { return ActivityOutputPreview(std::move(image)); }

    Kind kind() const { return std::holds_alternative<QString>(m_value) ? Kind::Text : Kind::Image; }
    bool isText() const { return kind() == Kind::Text; }
    bool isImage() const { return kind() == Kind::Image; }
    // The whole body as text (empty for an image).
    QString text() const { return isText() ? std::get<QString>(m_value) : QString(); }
    // The decoded image (null for a text).
    QImage image() const { return isImage() ? std::get<QImage>(m_value) : QImage(); }

private:
    explicit ActivityOutputPreview(QString text) : m_value(std::move(text)) {}
    explicit ActivityOutputPreview(QImage image) : m_value(std::move(image)) {}
    std::variant<QString, QImage> m_value;
};

// A preview fetch fails with a VantleAPIError, except a transport failure
// (server down, refused connection, time-out), which is reported as the
// network layer's own error text, without the "Can't reach" prefix.
class ActivityOutputError {
public:
    static ActivityOutputError api(VantleAPIError error) { return ActivityOutputError(std::move(error)); }
    static ActivityOutputError transport(QString description)
    {
        return ActivityOutputError(std::move(description));
    }

    bool isTransport() const { return std::holds_alternative<QString>(m_value); }
    // The client error, when it is one.
    std::optional<VantleAPIError> apiError() const
    {
        if (isTransport())
            return std::nullopt;
        return std::get<VantleAPIError>(m_value);
    }
    QString errorDescription() const
    {
        return isTransport() ? std::get<QString>(m_value) : std::get<VantleAPIError>(m_value).errorDescription();
    }

private:
    explicit ActivityOutputError(VantleAPIError error) : m_value(std::move(error)) {}
    explicit ActivityOutputError(QString description) : m_value(std::move(description)) {}
    std::variant<VantleAPIError, QString> m_value;
};

namespace outputpreview {

inline constexpr qsizetype kMaxAssetIdLength = 128;
inline constexpr qint64 kMaxTextBytes = 1'000'000;
inline constexpr qint64 kMaxImageBytes = 20'000'000;
// Larger declared dimensions are refused before any pixel is decoded.
inline constexpr int kMaxImageSide = 16384;
inline constexpr qint64 kMaxImagePixels = 50'000'000;

// 1 to 128 characters, each an ASCII letter or digit.
bool isValidAssetId(const QString& assetId);

enum class BodyKind { Text, Image, Unsupported };
// From the Content-Type header value (any case; parameters ignored).
BodyKind classifyContentType(const QByteArray& contentType);

// The most body bytes worth receiving for that content type; -1 when the
// body is not wanted at all (the answer is already known from the headers).
qint64 bodyCapFor(BodyKind kind);

// Turns a complete 200 response into a preview. `overflow` says the body was
// cut off at the cap. Image decoding may be slow: run it off the main thread.
std::expected<ActivityOutputPreview, VantleAPIError> decodeBody(const QByteArray& contentType,
                                                                const QByteArray& body, bool overflow);

// Decodes a PNG, JPEG or WebP image after checking its declared size; null
// when it is none of those, too large, or undecodable.
QImage decodeImage(const QByteArray& body);

} // namespace outputpreview

} // namespace vantle
