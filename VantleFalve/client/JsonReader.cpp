/*
 * Reads JSON values straight from the bytes in one forward pass, without building a tree. A caller
 * peeks at the type of the next value, then reads, skips or enters it; once inside an object or
 * array it asks for the next entry until the answer is false. The reader keeps pointers into the
 * bytes, so they must outlive it. A syntax error is final: it moves the position to the end, and
 * reads fail from then on. A well-formed value of the wrong type is only noted in its member's
 * slot and passed over, and MemberCheck later picks the error to report.
 */
#include "VantleFalve/client/JsonReader.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <charconv>
#include <cmath>
#include <cstring>

namespace vantle::json {

namespace {

// Bytes that end a run of plain text in a string: the closing quote, an
// escape and control characters (which must be escaped).
constexpr std::array<bool, 256> kTextEnd = [] {
    std::array<bool, 256> t{};
    // 0x7F is left out on purpose of the format: JSON demands escapes only below 0x20.
    for (int c = 0; c < 0x20; ++c)
        t[size_t(c)] = true;
    t[size_t('"')] = true;
    t[size_t('\\')] = true;
    return t;
}();

// The same, and every byte beyond ASCII: what a plain member name is made of.
constexpr std::array<bool, 256> kNameEnd = [] {
    std::array<bool, 256> t = kTextEnd;
    // Bytes beyond ASCII end the quick scan in nextMember because it does not check UTF-8; such a
    // name goes through readString, which does.
    for (int c = 0x80; c < 0x100; ++c)
        t[size_t(c)] = true;
    return t;
}();

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Four hexadecimal digits at `p` (the caller made sure they are there).
int hex4(const char* p)
{
    // Each digit shifts the value by four bits: "00e9" goes 0, 0, 14, 14 * 16 + 9 = 233. Results
    // lie in 0 to 65535, so -1 is free to mean a bad digit.
    int value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hexValue(p[i]);
        if (digit < 0)
            return -1;
        value = value << 4 | digit;
    }
    return value;
}

} // namespace

// The names match those given for a QJsonValue, so both ways of decoding word an error alike.
QString typeName(ValueType type)
{
    switch (type) {
    case ValueType::null: return QStringLiteral("null");
    case ValueType::boolean: return QStringLiteral("Boolean");
    case ValueType::number: return QStringLiteral("number");
    case ValueType::string: return QStringLiteral("string");
    case ValueType::array: return QStringLiteral("array");
    case ValueType::object: return QStringLiteral("object");
    }
    return QStringLiteral("nothing");
}

QString invalidJsonText()
{
    return QStringLiteral("The data isn't valid JSON.");
}

QByteArray treeText(const QJsonObject& object)
{
    // QJsonObject keeps its members sorted by name, so the text need not follow the order they
    // were read in.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// --- Reader -----------------------------------------------------------------

Reader::Reader(QByteArrayView text)
    : m_pos(text.data())
    , m_end(text.data() + text.size())
{
}

bool Reader::fail()
{
    // Moving to the end makes every loop over the input stop by itself. The result is false so
    // that callers can write "return fail()", also where false may mean a plain end; m_failed
    // tells the two apart.
    m_failed = true;
    m_pos = m_end;
    return false;
}

void Reader::skipWhitespace()
{
    while (m_pos < m_end) {
        const char c = *m_pos;
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t')
            return;
        ++m_pos;
    }
}

std::optional<ValueType> Reader::peek()
{
    if (m_failed)
        return std::nullopt;
    skipWhitespace();
    if (m_pos == m_end) {
        fail();
        return std::nullopt;
    }
    // Only the first byte is looked at and nothing but white space is consumed, so peeking twice
    // is harmless. "tru" passes as a Boolean here and fails in readBoolean.
    switch (*m_pos) {
    case '{': return ValueType::object;
    case '[': return ValueType::array;
    case '"': return ValueType::string;
    case 't':
    case 'f': return ValueType::boolean;
    case 'n': return ValueType::null;
    case '-': return ValueType::number;
    default:
        if (isDigit(*m_pos))
            return ValueType::number;
        fail();
        return std::nullopt;
    }
}

bool Reader::readNull()
{
    // What follows the literal is not looked at: "nullx" leaves the x, which nextEntry then
    // refuses because it wants a comma or a closing bracket, and which keeps atEnd from answering
    // true.
    if (peek() != ValueType::null || m_end - m_pos < 4 || std::memcmp(m_pos, "null", 4) != 0)
        return fail();
    m_pos += 4;
    return true;
}

bool Reader::readBoolean(bool& out)
{
    if (peek() != ValueType::boolean)
        return fail();
    if (m_end - m_pos >= 4 && std::memcmp(m_pos, "true", 4) == 0) {
        m_pos += 4;
        out = true;
        return true;
    }
    if (m_end - m_pos >= 5 && std::memcmp(m_pos, "false", 5) == 0) {
        m_pos += 5;
        out = false;
        return true;
    }
    return fail();
}

bool Reader::readNumber(Number& out)
{
    if (peek() != ValueType::number)
        return fail();
    const char* const start = m_pos;
    const char* p = m_pos;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    if (p == m_end || !isDigit(*p))
        return fail();
    // Integer part: "0" or a digit 1-9 followed by digits; accumulated while
    // it fits in 64 bits.
    quint64 magnitude = 0;
    bool overflow = false;
    // The decimal exponent of the first significant digit, roughly: what
    // tells a number too large for a double from one too small.
    qint64 scale = 0;
    // A leading zero stands alone: "01" reads as 0 and leaves the 1 behind as a stray byte.
    if (*p == '0') {
        ++p;
    } else {
        while (p < m_end && isDigit(*p)) {
            const quint64 digit = quint64(*p - '0');
            // Tests before multiplying, since unsigned arithmetic would wrap silently. With
            // 1844674407370955161 so far, a next digit of 5 still fits and gives 2^64 - 1; a 6
            // sets overflow.
            if (magnitude > (~quint64(0) - digit) / 10)
                overflow = true;
            else
                magnitude = magnitude * 10 + digit;
            ++scale;
            ++p;
        }
    }
    bool integral = true;
    if (p < m_end && *p == '.') {
        integral = false;
        ++p;
        if (p == m_end || !isDigit(*p))
            return fail();
        // Only a number with integer part 0 gets here with scale 0. 12.5 has scale 2, 0.5 has 0
        // and 0.005 has -2.
        if (scale == 0) {
            // 0.000d: the zeros before the first significant digit.
            while (p < m_end && *p == '0') {
                --scale;
                ++p;
            }
        }
        while (p < m_end && isDigit(*p))
            ++p;
    }
    if (p < m_end && (*p == 'e' || *p == 'E')) {
        integral = false;
        ++p;
        bool exponentNegative = false;
        if (p < m_end && (*p == '+' || *p == '-')) {
            exponentNegative = *p == '-';
            ++p;
        }
        if (p == m_end || !isDigit(*p))
            return fail();
        qint64 exponent = 0;
        while (p < m_end && isDigit(*p)) {
            // The cap keeps a long run of exponent digits from overflowing qint64.
            exponent = std::min<qint64>(exponent * 10 + (*p - '0'), 1000000);
            ++p;
        }
        scale += exponentNegative ? -exponent : exponent;
    }
    m_pos = p;

    out = Number{};
    if (integral) {
        constexpr quint64 limit = quint64(1) << 63;
        // The negative side reaches one further: 9223372036854775808 is refused, but with a minus
        // sign it is the smallest qint64. Subtracting from zero as unsigned avoids negating a
        // value that has no positive qint64.
        if (!overflow && (negative ? magnitude <= limit : magnitude < limit)) {
            out.isIntegerLiteral = true;
            out.integer = negative ? qint64(0 - magnitude) : qint64(magnitude);
            out.value = double(out.integer);
            return true;
        }
        // The flag is needed beside the double: -9223372036854775809 rounds to exactly -2^63,
        // which a range check on the double alone would let through as an integer.
        out.integerOverflow = true;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(start, p, value);
    if (end != p)
        return fail();
    // from_chars reports both extremes alike, so scale decides: 1e400 has 1 + 400 = 401 and fails,
    // 1e-400 has 1 - 400 = -399 and becomes zero, keeping its sign.
    if (error == std::errc::result_out_of_range) {
        // Too small for a double reads as zero; too large is no number.
        if (scale > 0)
            return fail();
        value = negative ? -0.0 : 0.0;
    } else if (error != std::errc() || !std::isfinite(value)) {
        return fail();
    }
    out.value = value;
    return true;
}

namespace {

// Skips plain text, eight bytes at a time where it can; `high` gathers the
// bytes' top bits (non-zero: there was text beyond ASCII).
const char* skipPlain(const char* p, const char* end, quint64& high)
{
    constexpr quint64 ones = 0x0101010101010101ull;
    constexpr quint64 highs = 0x8080808080808080ull;
    // Non-zero when some byte of x is zero: subtracting 1 from a zero byte borrows and sets its
    // top bit, and ~x drops bytes whose top bit was set before. A borrow may also mark a byte
    // above a real zero, so the result says whether there is one, not where.
    const auto hasZero = [](quint64 x) { return (x - ones) & ~x & highs; };
    while (end - p >= 8) {
        quint64 word;
        // Copying the bytes allows any alignment, which reading through a quint64 pointer would
        // not.
        std::memcpy(&word, p, sizeof word);
        // A byte below 0x20 (bytes from 0x80 on count as not below), a
        // quote or a backslash ends the run.
        const quint64 control = (word - ones * 0x20) & ~word & highs;
        // XOR with a repeated quote turns each quote byte into zero, and likewise for the
        // backslash. The word is left unconsumed, and the byte loop below finds the exact end in
        // it.
        if (control | hasZero(word ^ (ones * '"')) | hasZero(word ^ (ones * '\\')))
            break;
        high |= word & highs;
        p += 8;
    }
    while (p < end && !kTextEnd[static_cast<unsigned char>(*p)]) {
        high |= static_cast<unsigned char>(*p) & 0x80;
        ++p;
    }
    return p;
}

// The length of the valid UTF-8 sequence at `p` (a byte from 0x80 on): no
// overlong forms, no surrogates, at most U+10FFFF; 0 when invalid.
int utf8Length(const char* p, const char* end)
{
    const unsigned char c = static_cast<unsigned char>(p[0]);
    int length;
    // The second byte alone settles the special cases: E0 A0 starts at U+0800, where three bytes
    // are first needed; ED 9F ends just before the surrogates at U+D800; F0 90 starts at U+10000;
    // F4 8F ends at U+10FFFF.
    unsigned char low = 0x80, high = 0xBF; // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0)
            low = 0xA0;
        else if (c == 0xED)
            high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0)
            low = 0x90;
        else if (c == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (end - p < length)
        return 0;
    const unsigned char second = static_cast<unsigned char>(p[1]);
    if (second < low || second > high)
        return 0;
    for (int i = 2; i < length; ++i) {
        if ((static_cast<unsigned char>(p[i]) & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

} // namespace

bool Reader::readString(QString& out)
{
    return readString(out, false);
}

bool Reader::readSharedString(QString& out)
{
    return readString(out, true);
}

bool Reader::scanString(StringExtent& extent)
{
    if (peek() != ValueType::string)
        return fail();
    // The extent of the string, with its escapes checked. Its UTF-8 is
    // checked as it is converted (or by skipValue).
    const char* const begin = m_pos + 1;
    const char* p = begin;
    quint64 high = 0;
    bool escaped = false;
    for (;;) {
        p = skipPlain(p, m_end, high);
        if (p == m_end)
            return fail();
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"')
            break;
        if (c < 0x20)
            return fail();
        // Only a backslash is left, as skipPlain stops at nothing else. Stepping over the escape
        // as a whole keeps the quote in \" from ending the string.
        escaped = true;
        if (m_end - p < 2)
            return fail();
        switch (p[1]) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't': p += 2; break;
        case 'u':
            if (m_end - p < 6 || hex4(p + 2) < 0)
                return fail();
            p += 6;
            break;
        default: return fail();
        }
    }
    m_pos = p + 1;
    extent = StringExtent{begin, p, high == 0, escaped};
    return true;
}

namespace {
// A converted text got room for its bytes: one of escapes or of letters
// beyond ASCII needs less, and a decoded record keeps its texts for long.
void fitRoom(QString& text)
{
    // A few spare code units are left alone, since giving them back can cost a new allocation.
    if (text.capacity() - text.size() > 8)
        text.squeeze();
}
} // namespace

bool Reader::readString(QString& out, bool shared)
{
    // One conversion: Latin-1 for ASCII, else UTF-8 (piecewise between
    // escapes), failing on anything that is not UTF-8.
    StringExtent extent;
    if (!scanString(extent))
        return false;
    // Escaped strings never enter the shared slots, so the bytes compared there stand for the text
    // as they are.
    if (extent.escaped)
        return decodeString(extent.begin, extent.end, extent.ascii, out);
    const QByteArrayView bytes(extent.begin, extent.end - extent.begin);
    SharedText* entry = nullptr;
    if (shared && bytes.size() <= kMaxSharedSize) {
        // FNV-1a picks the one slot a text may sit in; a newer text of the
        // same slot replaces the older.
        quint32 hash = 2166136261u;
        for (const char c : bytes)
            hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
        if (!m_shared)
            m_shared = std::make_unique<std::array<SharedText, kSharedSlots>>();
        entry = &(*m_shared)[hash % kSharedSlots];
        // Without the test of data() a slot not yet filled could match an empty string. On a match
        // out shares the stored QString's data instead of getting its own.
        if (entry->bytes.data() && entry->bytes == bytes) {
            out = entry->text;
            return true;
        }
    }
    if (extent.ascii) {
        out = QString::fromLatin1(bytes);
    } else {
        // The decoder is a member and keeps state between calls; an earlier string must not affect
        // this one.
        m_utf8.resetState();
        out = m_utf8(bytes);
        if (m_utf8.hasError())
            return fail();
        fitRoom(out);
    }
    if (entry) {
        // The slot is filled only here, after the conversion has succeeded, so a hit needs no
        // further check.
        entry->bytes = bytes;
        entry->text = out;
    }
    return true;
}

bool Reader::decodeString(const char* p, const char* end, bool ascii, QString& out)
{
    // Never more UTF-16 code units than bytes. The escapes are checked
    // already, the UTF-8 of the runs between them as they convert.
    out.resize(end - p);
    QChar* const first = out.data();
    QChar* d = first;
    m_utf8.resetState();
    while (p < end) {
        // Each round converts the run up to the next backslash, then the escape itself. For a\nb
        // that is "a", a line feed, then "b", where no further backslash is found and the run
        // extends to the end.
        const char* escape = static_cast<const char*>(std::memchr(p, '\\', size_t(end - p)));
        if (!escape)
            escape = end;
        if (ascii) {
            while (p < escape)
                *d++ = QLatin1Char(*p++);
        } else if (escape != p) {
            d = m_utf8.appendToBuffer(d, QByteArrayView(p, escape - p));
        }
        p = escape;
        if (p == end)
            break;
        // Reading p[1], and four digits after a u, stays inside the string because scanString has
        // measured each escape.
        const char kind = p[1];
        p += 2;
        switch (kind) {
        case 'b': *d++ = u'\b'; break;
        case 'f': *d++ = u'\f'; break;
        case 'n': *d++ = u'\n'; break;
        case 'r': *d++ = u'\r'; break;
        case 't': *d++ = u'\t'; break;
        case 'u':
            // A lone surrogate stays as it is, a pair forms one character.
            *d++ = QChar(char16_t(hex4(p)));
            p += 4;
            break;
        default: *d++ = QLatin1Char(kind); break; // '"', '\\' or '/'
        }
    }
    if (m_utf8.hasError())
        return fail();
    out.truncate(d - first);
    fitRoom(out);
    return true;
}

bool Reader::skipValue()
{
    const std::optional<ValueType> type = peek();
    if (!type)
        return false;
    switch (*type) {
    case ValueType::null: return readNull();
    case ValueType::boolean: {
        bool ignored;
        return readBoolean(ignored);
    }
    case ValueType::number: {
        Number ignored;
        return readNumber(ignored);
    }
    case ValueType::string: {
        // Checked like any string, without converting it.
        StringExtent extent;
        if (!scanString(extent))
            return false;
        for (const char* p = extent.begin; p < extent.end;) {
            if (static_cast<unsigned char>(*p) < 0x80) {
                ++p;
                continue;
            }
            // The limit is the closing quote, not the end of the input, so a sequence cut short by
            // the quote is refused.
            const int length = utf8Length(p, extent.end);
            if (length == 0)
                return fail();
            p += length;
        }
        return true;
    }
    case ValueType::array: {
        // The result can be ignored: if entering fails, nextElement answers false at once and
        // m_failed gives the verdict. Nested values recurse through skipValue, and the depth limit
        // in enterArray and enterObject bounds the stack used.
        enterArray();
        bool first = true;
        while (nextElement(first)) {
            if (!skipValue())
                return false;
        }
        return !m_failed;
    }
    case ValueType::object: {
        enterObject();
        QByteArrayView key;
        bool first = true;
        while (nextMember(key, first)) {
            if (!skipValue())
                return false;
        }
        return !m_failed;
    }
    }
    return fail();
}

bool Reader::enterObject()
{
    // The depth grows only when the type fits, and nextEntry takes it back at the closing bracket.
    if (peek() != ValueType::object || ++m_depth > kMaxDepth)
        return fail();
    ++m_pos;
    return true;
}

bool Reader::nextEntry(char close, bool& first)
{
    if (m_failed)
        return false;
    skipWhitespace();
    if (m_pos == m_end)
        return fail();
    // For [1,2] the first call stops at 1, the second steps over the comma to 2, and the third
    // takes the bracket and answers false. In [1,] the second call answers true after the comma,
    // and reading the value then fails on the bracket, as a name would fail on a brace.
    if (*m_pos == close) {
        ++m_pos;
        --m_depth;
        return false;
    }
    if (!first) {
        if (*m_pos != ',')
            return fail();
        ++m_pos;
        skipWhitespace();
    }
    first = false;
    return true;
}

bool Reader::nextMember(QByteArrayView& key, bool& first)
{
    if (!nextEntry('}', first))
        return false;
    if (m_pos == m_end || *m_pos != '"')
        return fail();
    // Keys are plain ASCII nearly always: then the key is the bytes as they
    // stand; otherwise it is decoded and written out as UTF-8 again.
    const char* const begin = m_pos + 1;
    const char* p = begin;
    while (p < m_end && !kNameEnd[static_cast<unsigned char>(*p)])
        ++p;
    // The key is a view of the input here, without a copy. Anything but a closing quote at this
    // point, be it an escape, a letter beyond ASCII, a control character or the end, is left to
    // readString, which starts over from the opening quote.
    if (p < m_end && *p == '"') {
        key = QByteArrayView(begin, p - begin);
        m_pos = p + 1;
    } else {
        QString text;
        if (!readString(text))
            return false;
        // The view now points into m_key, which the next decoded name overwrites, even one in a
        // nested object. The caller must be done with key before reading the value.
        m_key = text.toUtf8();
        key = m_key;
    }
    skipWhitespace();
    if (m_pos == m_end || *m_pos != ':')
        return fail();
    ++m_pos;
    return true;
}

bool Reader::enterArray()
{
    if (peek() != ValueType::array || ++m_depth > kMaxDepth)
        return fail();
    ++m_pos;
    return true;
}

bool Reader::nextElement(bool& first)
{
    return nextEntry(']', first);
}

bool Reader::atEnd()
{
    // Stray bytes after the value give false without marking the reader as failed, so the caller
    // has to act on the result.
    if (m_failed)
        return false;
    skipWhitespace();
    return m_pos == m_end;
}

// --- MemberReader -------------------------------------------------------------

bool MemberReader::isNull()
{
    if (m_reader.peek() != ValueType::null)
        return false;
    m_reader.readNull();
    return true;
}

void MemberReader::failWith(QString text)
{
    // The reader itself does not fail, so the rest of the input is still read and checked for
    // syntax. If a slot is filled twice, the later state stands.
    m_states.state[m_slot] = MemberStates::failed;
    m_states.error[m_slot] = std::move(text);
}

bool MemberReader::wrongType(std::string_view name, const char* expected, ValueType found)
{
    if (m_reader.failed())
        return false;
    failWith(QString::fromLatin1(name.data(), name.size())
             + QStringLiteral(": expected %1, found %2").arg(QLatin1String(expected), typeName(found)));
    // peek left the value in place; it must be passed over so that the next entry is found. If it
    // is malformed, this turns the type error into a failure of the reader.
    m_reader.skipValue();
    return false;
}

bool MemberReader::readStringValue(std::string_view name, QString& out, Text text)
{
    const std::optional<ValueType> type = m_reader.peek();
    if (!type)
        return false;
    if (*type != ValueType::string)
        return wrongType(name, "a string", *type);
    // False here means broken JSON, and the slot is left as it was; only a wrong type leaves an
    // error in it.
    if (!(text == Text::repeated ? m_reader.readSharedString(out) : m_reader.readString(out)))
        return false;
    m_states.state[m_slot] = MemberStates::present;
    return true;
}

bool MemberReader::readBooleanValue(std::string_view name, bool& out)
{
    const std::optional<ValueType> type = m_reader.peek();
    if (!type)
        return false;
    if (*type != ValueType::boolean)
        return wrongType(name, "a Boolean", *type);
    if (!m_reader.readBoolean(out))
        return false;
    m_states.state[m_slot] = MemberStates::present;
    return true;
}

bool MemberReader::readIntegerValue(std::string_view name, qint64& out)
{
    const std::optional<ValueType> type = m_reader.peek();
    if (!type)
        return false;
    if (*type != ValueType::number)
        return wrongType(name, "an integer", *type);
    Reader::Number number;
    if (!m_reader.readNumber(number))
        return false;
    if (number.isIntegerLiteral) {
        out = number.integer;
    } else {
        // [-2^63, 2^63): both bounds are exact doubles.
        const double d = number.value;
        // 1e3 and 5.0 pass as 1000 and 5, while 2.5 does not. The number is already consumed, so
        // unlike wrongType nothing has to be skipped.
        if (number.integerOverflow || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0) {
            failWith(QString::fromLatin1(name.data(), name.size())
                     + QStringLiteral(": expected an integer, found a number that is not one"));
            return false;
        }
        out = static_cast<qint64>(d);
    }
    m_states.state[m_slot] = MemberStates::present;
    return true;
}

bool readStringElement(Reader& reader, QString& out, QString& error)
{
    const std::optional<ValueType> type = reader.peek();
    if (!type)
        return false;
    if (*type != ValueType::string) {
        // The text begins with a colon so that the caller can put the element's path in front.
        // When the JSON itself is broken, error stays untouched.
        error = QStringLiteral(": expected a string, found ") + typeName(*type);
        reader.skipValue();
        return false;
    }
    return reader.readString(out);
}

// --- MemberCheck --------------------------------------------------------------

void MemberCheck::required(std::string_view name)
{
    // Each call takes the next slot, so the calls must follow the order of the slots, one for
    // each. The index moves on even when an error is already held. The first error in this order
    // wins, whatever the order in the input.
    const int index = m_index++;
    if (m_error)
        return;
    if (m_states.state[index] == MemberStates::failed)
        m_error = m_states.error[index];
    else if (m_states.state[index] == MemberStates::absent)
        m_error = QString::fromLatin1(name.data(), name.size()) + QStringLiteral(": required member is missing");
}

void MemberCheck::optional()
{
    const int index = m_index++;
    // An absent slot is fine here; a value of the wrong type still fails the record.
    if (!m_error && m_states.state[index] == MemberStates::failed)
        m_error = m_states.error[index];
}

} // namespace vantle::json
