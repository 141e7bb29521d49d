#pragma once
// Reading a JSON body straight into value records, without a document tree.
//
// `json::Reader` is a pull parser over UTF-8 bytes. It accepts exactly the
// JSON of RFC 8259 and nothing else: strict number grammar and escapes,
// control characters only escaped, valid UTF-8 only, no byte order mark, at
// most `kMaxDepth` nested arrays and objects, nothing but whitespace after
// the value. Where it reads more than the grammar says:
//  - of duplicate member names, the last one counts;
//  - a lone surrogate written as a \u escape is kept as that code unit;
//  - an integer literal beyond 64 bits is a number that is not an integer;
//  - a number too large for a double fails the body; one too small is zero.
//
// A record is read by a `members(visitor, record)` function that lists its
// members in order, once, with their kinds (see JsonDecode.h for the rules):
//
//   template <class V> void members(V& v, Output& o)
//   {
//       v.string("label", o.label);
//       v.optionalString("asset_id", o.asset_id);
//   }
//
// A text member marked `Text::repeated` (a state, a label, a name) shares
// one string among the records that hold the same value.
//
// `decodeDocument<T>` reads a whole body with it; `decodeTree<T>` reads a
// QJsonValue by the same rules. The first member in listed order that fails
// gives the error, with the same texts as JsonFields.

#include "VantleFalve/client/JsonDecode.h"
#include "VantleFalve/client/SharedOptional.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

#include <array>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>

namespace vantle::json {

enum class ValueType : quint8 { null, boolean, number, string, array, object };

// The name error texts use ("string", "number", "null", ...).
QString typeName(ValueType type);

class Reader {
public:
    static constexpr int kMaxDepth = 1024;

    explicit Reader(QByteArrayView text);

    // A syntax error was met; every read fails from then on.
    bool failed() const { return m_failed; }

    // The type of the next value (whitespace skipped), or nullopt on a
    // syntax error.
    std::optional<ValueType> peek();

    bool readNull();
    bool readBoolean(bool& out);

    struct Number {
        double value = 0;
        qint64 integer = 0;
        // Written without fraction and exponent, and within 64 bits.
        bool isIntegerLiteral = false;
        // Written without fraction and exponent, but beyond 64 bits.
        bool integerOverflow = false;
    };
    bool readNumber(Number& out);
    bool readString(QString& out);
    // The same for texts that repeat across records (states, labels, names):
    // equal texts share one string rather than each holding a copy.
    bool readSharedString(QString& out);
    // Reads and drops one value of any type.
    bool skipValue();

    // Objects: enterObject(), then `while (nextMember(key, first))` reads
    // one value per member. The key stays valid until the next call.
    bool enterObject();
    bool nextMember(QByteArrayView& key, bool& first);
    // Arrays: enterArray(), then `while (nextElement(first))` reads one value.
    bool enterArray();
    bool nextElement(bool& first);

    // Only whitespace is left.
    bool atEnd();

    // What the caller gave the records to compare themselves with as they
    // decode (their `afterDecode(Reader&, T&)` reads it), or none.
    struct Context {
        virtual ~Context() = default;
    };
    void setContext(Context* context) { m_context = context; }
    Context* context() const { return m_context; }

private:
    bool fail();
    void skipWhitespace();
    // Past the comma before the next member or element: true; at `close`
    // (consumed): false.
    bool nextEntry(char close, bool& first);
    struct StringExtent {
        const char* begin = nullptr; // after the opening quote
        const char* end = nullptr;   // at the closing quote
        bool ascii = true;
        bool escaped = false;
    };
    bool scanString(StringExtent& extent);
    bool readString(QString& out, bool shared);
    bool decodeString(const char* begin, const char* end, bool ascii, QString& out);

    const char* m_pos;
    const char* m_end;
    int m_depth = 0;
    bool m_failed = false;
    struct SharedText {
        QByteArrayView bytes; // in the text being read
        QString text;
    };
    static constexpr qsizetype kMaxSharedSize = 64;
    static constexpr size_t kSharedSlots = 512;
    std::unique_ptr<std::array<SharedText, kSharedSlots>> m_shared;
    QByteArray m_key; // an unescaped key, when the key had escapes
    Context* m_context = nullptr;
    QStringDecoder m_utf8{QStringDecoder::Utf8,
                          QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom};
};

// --- records ------------------------------------------------------------------

// The largest number of members one record lists.
inline constexpr int kMaxMembers = 24;

struct MemberStates {
    enum State : quint8 { absent, present, failed };
    std::array<State, kMaxMembers> state{};
    std::array<QString, kMaxMembers> error{};
};

template <class T> bool readRecord(Reader& reader, T& out, QString& error);
// Reads one element of a list of strings, by readRecord's contract.
bool readStringElement(Reader& reader, QString& out, QString& error);

// How often a text member's value recurs across records: `repeated` ones
// (states, labels, names) share one string per distinct value.
enum class Text : quint8 { unique, repeated };

// Reads the value of the member named `key` into the record member that
// lists it (the first pass over a record's members, once per JSON member).
class MemberReader {
public:
    MemberReader(Reader& reader, MemberStates& states)
        : m_reader(reader)
        , m_states(states)
    {
    }

    void start(QByteArrayView key)
    {
        m_key = key;
        m_index = 0;
        m_matched = false;
    }
    bool matched() const { return m_matched; }

    void string(std::string_view name, QString& out, Text text = Text::unique)
    {
        if (!claim(name))
            return;
        if (isNull())
            out.clear();
        else
            readStringValue(name, out, text);
    }
    void optionalString(std::string_view name, std::optional<QString>& out, Text text = Text::unique)
    {
        optionalMember(name, out, [&](QString& value) { return readStringValue(name, value, text); });
    }
    void boolean(std::string_view name, bool& out)
    {
        if (claim(name) && !isNull())
            readBooleanValue(name, out);
    }
    void optionalBoolean(std::string_view name, std::optional<bool>& out)
    {
        optionalMember(name, out, [&](bool& value) { return readBooleanValue(name, value); });
    }
    void integer(std::string_view name, qint64& out)
    {
        if (claim(name) && !isNull())
            readIntegerValue(name, out);
    }
    void optionalInteger(std::string_view name, std::optional<qint64>& out)
    {
        optionalMember(name, out, [&](qint64& value) { return readIntegerValue(name, value); });
    }
    void strings(std::string_view name, QStringList& out)
    {
        if (claim(name) && !isNull())
            readListValue(name, out, &readStringElement);
    }
    template <class T> void record(std::string_view name, T& out)
    {
        if (!claim(name))
            return;
        out = T{};
        if (!isNull())
            readRecordValue(name, out);
    }
    template <class T> void optionalRecord(std::string_view name, std::optional<T>& out)
    {
        optionalMember(name, out, [&](T& value) { return readRecordValue(name, value); });
    }
    template <class T> void optionalRecord(std::string_view name, SharedOptional<T>& out)
    {
        // Read as an optional; set only when this member was the key.
        const bool claimedBefore = m_matched;
        std::optional<T> value;
        optionalRecord(name, value);
        if (!claimedBefore && m_matched)
            out = std::move(value);
    }
    template <class T> void records(std::string_view name, QList<T>& out)
    {
        if (claim(name) && !isNull())
            readListValue(name, out, &readRecord<T>);
    }
    template <class T> void optionalRecords(std::string_view name, std::optional<QList<T>>& out)
    {
        optionalMember(name, out, [&](QList<T>& value) { return readListValue(name, value, &readRecord<T>); });
    }

private:
    // True when `name` is the current key; its slot is then reset.
    bool claim(std::string_view name)
    {
        const int index = m_index++;
        Q_ASSERT(index < kMaxMembers);
        if (m_matched || m_key.size() != qsizetype(name.size())
            || std::char_traits<char>::compare(m_key.data(), name.data(), name.size()) != 0)
            return false;
        m_matched = true;
        m_slot = index;
        m_states.state[index] = MemberStates::absent;
        m_states.error[index].clear();
        return true;
    }
    // An optional member: absent when missing or null, else what `read`
    // reads into it (and absent again when that fails).
    template <class T, class Read> void optionalMember(std::string_view name, std::optional<T>& out, Read read)
    {
        if (!claim(name))
            return;
        out.reset();
        if (isNull())
            return;
        out.emplace();
        if (!read(*out))
            out.reset();
    }
    // A null value is consumed and leaves the member absent.
    bool isNull();
    bool wrongType(std::string_view name, const char* expected, ValueType found);
    void failWith(QString text);
    bool readStringValue(std::string_view name, QString& out, Text text);
    bool readBooleanValue(std::string_view name, bool& out);
    bool readIntegerValue(std::string_view name, qint64& out);

    template <class T> bool readRecordValue(std::string_view name, T& out)
    {
        QString nested;
        if (readRecord(m_reader, out, nested)) {
            m_states.state[m_slot] = MemberStates::present;
            return true;
        }
        if (!m_reader.failed())
            failWith(prefixError(QString::fromLatin1(name.data(), name.size()), nested));
        return false;
    }

    // A list whose elements `readElement` reads (a record, a string); the
    // first element that fails gives the error.
    template <class T>
    bool readListValue(std::string_view name, QList<T>& out, bool (*readElement)(Reader&, T&, QString&))
    {
        out.clear();
        const std::optional<ValueType> type = m_reader.peek();
        if (!type)
            return false;
        if (*type != ValueType::array)
            return wrongType(name, "an array", *type);
        m_reader.enterArray();
        bool first = true;
        qsizetype index = 0;
        QString error;
        while (m_reader.nextElement(first)) {
            if (!error.isEmpty()) {
                m_reader.skipValue();
                continue;
            }
            T element;
            QString nested;
            if (readElement(m_reader, element, nested))
                out.append(std::move(element));
            else if (m_reader.failed())
                return false;
            else
                error = prefixError(QStringLiteral("[%1]").arg(index), nested);
            ++index;
        }
        // Lists grow by doubling; a decoded one is kept as long as its record.
        if (out.capacity() > out.size())
            out.squeeze();
        if (m_reader.failed())
            return false;
        if (!error.isEmpty()) {
            out.clear();
            failWith(prefixError(QString::fromLatin1(name.data(), name.size()), error));
            return false;
        }
        m_states.state[m_slot] = MemberStates::present;
        return true;
    }

    Reader& m_reader;
    MemberStates& m_states;
    QByteArrayView m_key;
    int m_index = 0;
    int m_slot = 0;
    bool m_matched = false;
};

// The second pass: finds the first member, in listed order, that failed or
// is required and missing.
class MemberCheck {
public:
    explicit MemberCheck(const MemberStates& states)
        : m_states(states)
    {
    }
    const std::optional<QString>& error() const { return m_error; }

    template <class T> void string(std::string_view name, T&, Text = Text::unique) { required(name); }
    template <class T> void boolean(std::string_view name, T&) { required(name); }
    template <class T> void integer(std::string_view name, T&) { required(name); }
    template <class T> void strings(std::string_view name, T&) { required(name); }
    template <class T> void record(std::string_view name, T&) { required(name); }
    template <class T> void records(std::string_view name, T&) { required(name); }
    template <class T> void optionalString(std::string_view, T&, Text = Text::unique) { optional(); }
    template <class T> void optionalBoolean(std::string_view, T&) { optional(); }
    template <class T> void optionalInteger(std::string_view, T&) { optional(); }
    template <class T> void optionalRecord(std::string_view, T&) { optional(); }
    template <class T> void optionalRecords(std::string_view, T&) { optional(); }

private:
    void required(std::string_view name);
    void optional();

    const MemberStates& m_states;
    int m_index = 0;
    std::optional<QString> m_error;
};

// Reads one record. False with `error` set when the value does not decode,
// false with the reader failed on a syntax error. Either way the whole value
// has been read. Records that derive values after decoding provide
// `afterDecode(T&)`, or `afterDecode(Reader&, T&)` to see the reader's
// context.
template <class T> bool readRecord(Reader& reader, T& out, QString& error)
{
    const std::optional<ValueType> type = reader.peek();
    if (!type)
        return false;
    if (*type != ValueType::object) {
        error = QStringLiteral(": expected an object, found ") + typeName(*type);
        reader.skipValue();
        return false;
    }
    reader.enterObject();
    MemberStates states;
    MemberReader memberReader(reader, states);
    QByteArrayView key;
    bool first = true;
    while (reader.nextMember(key, first)) {
        memberReader.start(key);
        members(memberReader, out);
        if (!memberReader.matched())
            reader.skipValue();
        if (reader.failed())
            return false;
    }
    if (reader.failed())
        return false;
    MemberCheck check(states);
    members(check, out);
    if (check.error()) {
        error = *check.error();
        return false;
    }
    if constexpr (requires { afterDecode(reader, out); })
        afterDecode(reader, out);
    else if constexpr (requires { afterDecode(out); })
        afterDecode(out);
    return true;
}

// The error text of a body that is not JSON.
QString invalidJsonText();

// Decodes a whole body as one record of type T, its records seeing `context`.
template <class T> std::expected<T, QString> decodeDocument(QByteArrayView body, Reader::Context* context = nullptr)
{
    Reader reader(body);
    reader.setContext(context);
    T out;
    QString error;
    const bool ok = readRecord(reader, out, error);
    if (reader.failed() || !reader.atEnd())
        return std::unexpected(invalidJsonText());
    if (!ok)
        return std::unexpected(error);
    return out;
}

// Writes a parsed object out again as JSON text.
QByteArray treeText(const QJsonObject& object);

// Decodes an already parsed value by the same rules.
template <class T> std::expected<T, QString> decodeTree(const QJsonValue& value)
{
    if (!value.isObject())
        return std::unexpected(QStringLiteral(": expected an object, found ") + typeName(value));
    return decodeDocument<T>(treeText(value.toObject()));
}

} // namespace vantle::json
