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

QString errorBodyText(const QByteArray& contentType, const QByteArray& body, bool cut)
{
    if (isHtml(contentType))
        return htmlErrorText(body);
    if (!cut)
        return utf8Text(body).value_or(QString());
    // A character cut where the reading stopped is left out.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(body);
    return decoder.hasError() ? QString() : text;
}

QString readableText(const QString& text)
{
    qsizetype end = qMin(text.size(), qsizetype(readableCharacters));
    int lines = 0;
    for (qsizetype i = 0; i < end; ++i) {
        if (text.at(i) == u'\n' && ++lines == readableLines) {
            end = i;
            break;
        }
    }
    if (end >= text.size())
        return text;
    // A surrogate pair stays whole.
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    QString cut = text.left(end);
    while (!cut.isEmpty() && cut.back().isSpace())
        cut.chop(1);
    return cut + QChar(0x2026);
}

namespace {

// A reader of the start of a JSON text, which may end anywhere.
class CutJson {
public:
    explicit CutJson(const QByteArray& bytes) : m_p(bytes.constData()), m_end(bytes.constData() + bytes.size()) {}

    bool atEnd() const { return m_p >= m_end; }
    char peek() const { return *m_p; }
    void skipSpace()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
    }
    bool take(char c)
    {
        skipSpace();
        if (atEnd() || *m_p != c)
            return false;
        ++m_p;
        return true;
    }

    // A string from its opening quote: its UTF-8 bytes (escapes decoded,
    // at most keep of them), and whether its closing quote was reached.
    // False on a malformed string.
    bool string(QByteArray* out, qsizetype keep, bool* closed)
    {
        *closed = false;
        if (!take('"'))
            return false;
        while (m_p < m_end) {
            const char c = *m_p++;
            if (c == '"') {
                *closed = true;
                return true;
            }
            // A control character inside is taken as it is, as the parser
            // of whole bodies takes it.
            if (c != '\\') {
                if (out && out->size() < keep)
                    out->append(c);
                continue;
            }
            if (m_p >= m_end)
                return true; // cut inside the escape
            const char e = *m_p++;
            char plain = 0;
            switch (e) {
            case '"': plain = '"'; break;
            case '\\': plain = '\\'; break;
            case '/': plain = '/'; break;
            case 'b': plain = '\b'; break;
            case 'f': plain = '\f'; break;
            case 'n': plain = '\n'; break;
            case 'r': plain = '\r'; break;
            case 't': plain = '\t'; break;
            case 'u': {
                char32_t unit = 0;
                const auto hex = [this](char32_t* value) {
                    if (m_end - m_p < 4)
                        return 0; // cut
                    char32_t v = 0;
                    for (int i = 0; i < 4; ++i) {
                        const char h = m_p[i];
                        v <<= 4;
                        if (h >= '0' && h <= '9')
                            v |= char32_t(h - '0');
                        else if (h >= 'a' && h <= 'f')
                            v |= char32_t(h - 'a' + 10);
                        else if (h >= 'A' && h <= 'F')
                            v |= char32_t(h - 'A' + 10);
                        else
                            return -1;
                    }
                    m_p += 4;
                    *value = v;
                    return 1;
                };
                const int got = hex(&unit);
                if (got < 0)
                    return false;
                if (got == 0)
                    return true;
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    // The low half follows as its own escape.
                    if (m_end - m_p < 2)
                        return true;
                    if (m_p[0] != '\\' || m_p[1] != 'u') {
                        unit = 0xFFFD;
                    } else {
                        m_p += 2;
                        char32_t low = 0;
                        const int gotLow = hex(&low);
                        if (gotLow < 0)
                            return false;
                        if (gotLow == 0)
                            return true;
                        unit = (low >= 0xDC00 && low <= 0xDFFF) ? 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)
                                                                 : 0xFFFD;
                    }
                } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                    unit = 0xFFFD;
                }
                if (out && out->size() < keep)
                    out->append(QString::fromUcs4(&unit, 1).toUtf8());
                continue;
            }
            default:
                // The byte taken as the character of that number, as the
                // parser of whole bodies takes it.
                if (out && out->size() < keep)
                    out->append(QString(QChar(uchar(e))).toUtf8());
                continue;
            }
            if (out && out->size() < keep)
                out->append(plain);
        }
        return true; // cut before the closing quote
    }

    // Skips one value of any kind; false when malformed or cut.
    bool skipValue()
    {
        skipSpace();
        if (atEnd())
            return false;
        if (peek() == '"') {
            bool closed = false;
            return string(nullptr, 0, &closed) && closed;
        }
        int depth = 0;
        while (m_p < m_end) {
            const char c = *m_p;
            if (c == '"') {
                bool closed = false;
                if (!string(nullptr, 0, &closed) || !closed)
                    return false;
                continue;
            }
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (depth == 0)
                    return true;
                if (--depth == 0) {
                    ++m_p;
                    return true;
                }
            } else if (c == ',' && depth == 0) {
                return true;
            }
            ++m_p;
        }
        return false;
    }

private:
    const char* m_p;
    const char* m_end;
};

} // namespace

namespace {

// The last string `error` member of the outermost object in bytes (a whole
// body, or the start of one): its UTF-8 bytes, at most keep of them. A member
// cut off where the bytes end counts with what it has; a member of another
// kind is passed over. Nothing when the bytes are not (the start of) a JSON
// object or hold no such member.
std::optional<QByteArray> lastErrorMember(const QByteArray& bytes, qsizetype keep)
{
    CutJson json(bytes);
    if (!json.take('{'))
        return std::nullopt;
    std::optional<QByteArray> last;
    for (;;) {
        QByteArray key;
        bool closed = false;
        json.skipSpace();
        if (json.atEnd() || !json.string(&key, 16, &closed) || !closed || !json.take(':'))
            return last;
        json.skipSpace();
        if (key == "error" && !json.atEnd() && json.peek() == '"') {
            QByteArray text;
            if (!json.string(&text, keep, &closed))
                return last;
            last = std::move(text);
            if (!closed)
                return last;
        } else if (!json.skipValue()) {
            return last;
        }
        if (!json.take(','))
            return last;
    }
}

std::optional<QString> strictUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

} // namespace

std::optional<QString> errorMemberOfCutObject(const QByteArray& start)
{
    // Enough bytes for the characters that are shown, however wide.
    const std::optional<QByteArray> member = lastErrorMember(start, qsizetype(readableCharacters) * 4 + 4);
    if (!member)
        return std::nullopt;
    const std::optional<QString> text = strictUtf8(*member);
    if (!text)
        return std::nullopt;
    return readableText(*text);
}

std::optional<QString> lastErrorText(const QByteArray& body)
{
    const std::optional<QByteArray> member = lastErrorMember(body, body.size());
    return member ? utf8Text(*member) : std::nullopt;
}

} // namespace vantle
