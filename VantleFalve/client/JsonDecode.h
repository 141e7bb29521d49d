#pragma once
// Strict decoding of server JSON into value records.
//
// Rules shared by every record:
//  - member names match exactly; members a record does not read are ignored;
//  - a required member that is missing or null fails the record;
//  - an optional member that is missing or null is absent;
//  - a member of the wrong JSON type fails the record (also when optional);
//  - a Boolean must be JSON true/false; an integer must be a number with an
//    integral value that fits in 64 bits;
//  - one failing element of an array fails the array, and with it the record.
//
// A record decodes through a JsonFields reader: it reads every member, then
// `finish` yields either the record or the first error met. Errors name the
// member path, e.g. "projects[2].path: required member is missing".
//
// The activity report, the one long body, reads straight from its bytes by
// the same rules and texts instead (JsonReader.h).

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <expected>
#include <optional>
#include <utility>

namespace vantle {

namespace json {

// Joins a member path segment ("name" or "[3]") in front of a nested error.
// Nested errors have the form "<path>: <text>" or ": <text>" (at the root).
QString prefixError(const QString& segment, const QString& nestedError);

// Reads an integral number that fits in qint64; nullopt for anything else.
std::optional<qint64> integralValue(const QJsonValue& value);

// Parses a whole response body as one JSON value: objects, arrays and bare
// scalars alike. The error is "The data isn't valid JSON.".
std::expected<QJsonValue, QString> parseBody(const QByteArray& body);

// Type name used in error texts ("string", "number", "null", ...).
QString typeName(const QJsonValue& value);

} // namespace json

class JsonFields {
public:
    // `value` must be a JSON object; anything else is an error.
    explicit JsonFields(const QJsonValue& value);

    bool ok() const { return m_error.isEmpty(); }
    const QString& error() const { return m_error; }
    const QJsonObject& object() const { return m_object; }

    // Required members: the fallback value is returned on failure (and the
    // error recorded), so a decode function reads straight through.
    QString string(const char* key);
    bool boolean(const char* key);
    qint64 integer(const char* key);
    double number(const char* key);
    QStringList strings(const char* key);

    // Optional members: missing or null → nullopt.
    std::optional<QString> optionalString(const char* key);
    std::optional<bool> optionalBoolean(const char* key);
    std::optional<qint64> optionalInteger(const char* key);
    std::optional<double> optionalNumber(const char* key);
    std::optional<QStringList> optionalStrings(const char* key);

    // Defaulted members: missing or null → the default; wrong type fails.
    QString string(const char* key, const QString& fallback);
    qint64 integer(const char* key, qint64 fallback);

    // Nested records (T::decode(const QJsonValue&) → std::expected<T, QString>).
    template <class T> T record(const char* key);
    template <class T> std::optional<T> optionalRecord(const char* key);
    template <class T> QList<T> records(const char* key);
    template <class T> std::optional<QList<T>> optionalRecords(const char* key);
    // Array member whose missing or null value means the empty list.
    template <class T> QList<T> recordsOrEmpty(const char* key);

    template <class T> std::expected<T, QString> finish(T&& value) const
    {
        if (!ok())
            return std::unexpected(m_error);
        return std::forward<T>(value);
    }

    // Records an error for `key` (first error wins).
    void fail(const char* key, const QString& text);
    void failNested(const QString& segment, const QString& nestedError);

private:
    // Present and not null; records "missing" when required.
    std::optional<QJsonValue> member(const char* key, bool required);
    void wrongType(const char* key, const char* expected, const QJsonValue& got);

    template <class T>
    std::optional<QList<T>> decodeArray(const char* key, const QJsonValue& value);

    QJsonObject m_object;
    QString m_error;
};

// Decodes a whole array of records (used for top-level arrays).
template <class T>
std::expected<QList<T>, QString> decodeRecordArray(const QJsonValue& value)
{
    if (!value.isArray())
        return std::unexpected(QStringLiteral(": expected an array, found ") + json::typeName(value));
    const QJsonArray array = value.toArray();
    QList<T> out;
    out.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        auto element = T::decode(array.at(i));
        if (!element)
            return std::unexpected(json::prefixError(QStringLiteral("[%1]").arg(i), element.error()));
        out.append(std::move(*element));
    }
    return out;
}

template <class T>
std::optional<QList<T>> JsonFields::decodeArray(const char* key, const QJsonValue& value)
{
    auto decoded = decodeRecordArray<T>(value);
    if (!decoded) {
        failNested(QString::fromLatin1(key), decoded.error());
        return std::nullopt;
    }
    return std::move(*decoded);
}

template <class T> T JsonFields::record(const char* key)
{
    auto value = member(key, true);
    if (!value)
        return T{};
    auto decoded = T::decode(*value);
    if (!decoded) {
        failNested(QString::fromLatin1(key), decoded.error());
        return T{};
    }
    return std::move(*decoded);
}

template <class T> std::optional<T> JsonFields::optionalRecord(const char* key)
{
    auto value = member(key, false);
    if (!value)
        return std::nullopt;
    auto decoded = T::decode(*value);
    if (!decoded) {
        failNested(QString::fromLatin1(key), decoded.error());
        return std::nullopt;
    }
    return std::move(*decoded);
}

template <class T> QList<T> JsonFields::records(const char* key)
{
    auto value = member(key, true);
    if (!value)
        return {};
    return decodeArray<T>(key, *value).value_or(QList<T>{});
}

template <class T> std::optional<QList<T>> JsonFields::optionalRecords(const char* key)
{
    auto value = member(key, false);
    if (!value)
        return std::nullopt;
    return decodeArray<T>(key, *value);
}

template <class T> QList<T> JsonFields::recordsOrEmpty(const char* key)
{
    return optionalRecords<T>(key).value_or(QList<T>{});
}

} // namespace vantle
