#include "VantleFalve/client/BodyText.h"

#include "VantleFalve/client/HtmlText.h"

#include <QByteArrayList>
#include <QByteArrayView>
#include <QStringDecoder>

namespace vantle {

namespace {

bool isHtml(const QByteArray& contentType)
{
    const QByteArray type = contentType.split(';').value(0).trimmed().toLower();
    return type == "text/html" || type == "application/xhtml+xml";
}

// An error page is read for its text from its first 256 KiB only: an error
// line needs no more, and a page of megabytes costs no time.
constexpr qsizetype kMaxHtmlErrorBytes = 256 * 1024;

QString htmlErrorText(const QByteArray& body)
{
    // A decoder that keeps state leaves a character cut at the limit out
    // instead of calling it an error; a bad byte before it still is one.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(QByteArrayView(body).first(qMin(body.size(), kMaxHtmlErrorBytes)));
    if (decoder.hasError())
        return QString();
    return htmlText(text);
}

} // namespace

std::optional<QString> utf8Text(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString errorBodyText(const QByteArray& contentType, const QByteArray& body)
{
    if (isHtml(contentType))
        return htmlErrorText(body);
    return utf8Text(body).value_or(QString());
}

} // namespace vantle
