/*
 * Turns a parsed JSON tree into typed values, and whatever does not fit into one error text that
 * names its place. A JsonFields holds the object and the error, and an empty error is what ok()
 * means. A read goes through member, which looks the key up, and then through a type check that
 * converts the value or records why not. The first error stays; later reads hand back fallbacks
 * without searching the object, so a caller can read straight on and ask for the outcome once at
 * the end.
 */
#include "VantleFalve/client/JsonDecode.h"

#include <QJsonDocument>
#include <QMetaType>
#include <QVariant>

#include <cmath>

namespace vantle {

namespace json {

QString prefixError(const QString& segment, const QString& nestedError)
{
    // Only a member name needs the dot: "path: text" under "[2]" gives "[2].path: text", while ":
    // text" gives "[2]: text", and that under "projects" gives "projects[2]: text".
    if (nestedError.startsWith(QLatin1Char(':')) || nestedError.startsWith(QLatin1Char('[')))
        return segment + nestedError;
    return segment + QLatin1Char('.') + nestedError;
}

std::optional<qint64> integralValue(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    // Qt keeps integers written without a fraction as 64-bit integers.
    const QVariant variant = value.toVariant();
    if (variant.metaType().id() == QMetaType::LongLong)
        return variant.toLongLong();
    // A whole number written another way, such as 1e3, may arrive as a double: 1000 passes, 1.5
    // does not. The range check must precede the cast, which is undefined for a double outside
    // qint64.
    const double d = value.toDouble();
    if (!std::isfinite(d) || std::trunc(d) != d)
        return std::nullopt;
    // [-2^63, 2^63): both bounds are exact doubles.
    if (d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        return std::nullopt;
    return static_cast<qint64>(d);
}

std::expected<QJsonValue, QString> parseBody(const QByteArray& body)
{
    // Qt only parses documents (an object or an array); a bare scalar is
    // read as the one element of an array around it.
    QByteArray wrapped;
    wrapped.reserve(body.size() + 2);
    wrapped.append('[').append(body).append(']');
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(wrapped, &error);
    // The count matters as much as the syntax: an empty body becomes [] with no element, and "1,2"
    // becomes [1,2] with two, both valid arrays but not one value.
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        return std::unexpected(QStringLiteral("The data isn't valid JSON."));
    return doc.array().at(0);
}

QString typeName(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Bool: return QStringLiteral("Boolean");
    case QJsonValue::Double: return QStringLiteral("number");
    case QJsonValue::String: return QStringLiteral("string");
    case QJsonValue::Array: return QStringLiteral("array");
    case QJsonValue::Object: return QStringLiteral("object");
    case QJsonValue::Undefined: break;
    }
    return QStringLiteral("nothing");
}

} // namespace json

JsonFields::JsonFields(const QJsonValue& value)
{
    // The error starts with a colon, the form for the root, so that prefixError can put a path
    // right in front of it.
    if (value.isObject())
        m_object = value.toObject();
    else
        m_error = QStringLiteral(": expected an object, found ") + json::typeName(value);
}

void JsonFields::fail(const char* key, const QString& text)
{
    if (m_error.isEmpty())
        m_error = QString::fromLatin1(key) + QStringLiteral(": ") + text;
}

void JsonFields::failNested(const QString& segment, const QString& nestedError)
{
    if (m_error.isEmpty())
        m_error = json::prefixError(segment, nestedError);
}

void JsonFields::wrongType(const char* key, const char* expected, const QJsonValue& got)
{
    fail(key, QStringLiteral("expected %1, found %2").arg(QLatin1String(expected), json::typeName(got)));
}

std::optional<QJsonValue> JsonFields::member(const char* key, bool required)
{
    if (!ok())
        return std::nullopt;
    const auto it = m_object.constFind(QLatin1String(key));
    if (it == m_object.constEnd() || it->isNull()) {
        if (required)
            fail(key, QStringLiteral("required member is missing"));
        return std::nullopt;
    }
    return *it;
}

std::optional<QString> JsonFields::optionalString(const char* key)
{
    auto value = member(key, false);
    if (!value)
        return std::nullopt;
    if (!value->isString()) {
        wrongType(key, "a string", *value);
        return std::nullopt;
    }
    return value->toString();
}

std::optional<bool> JsonFields::optionalBoolean(const char* key)
{
    auto value = member(key, false);
    if (!value)
        return std::nullopt;
    if (!value->isBool()) {
        wrongType(key, "a Boolean", *value);
        return std::nullopt;
    }
    return value->toBool();
}

std::optional<qint64> JsonFields::optionalInteger(const char* key)
{
    auto value = member(key, false);
    if (!value)
        return std::nullopt;
    auto integral = json::integralValue(*value);
    if (!integral) {
        // 2.5 has the right JSON type but not an integral value, so the text speaks of the value;
        // for "5" in quotes it names the type found.
        if (value->isDouble())
            fail(key, QStringLiteral("expected an integer, found a number that is not one"));
        else
            wrongType(key, "an integer", *value);
    }
    return integral;
}

std::optional<double> JsonFields::optionalNumber(const char* key)
{
    auto value = member(key, false);
    if (!value)
        return std::nullopt;
    if (!value->isDouble()) {
        wrongType(key, "a number", *value);
        return std::nullopt;
    }
    return value->toDouble();
}

std::optional<QStringList> JsonFields::optionalStrings(const char* key)
{
    auto value = member(key, false);
    if (!value)
        return std::nullopt;
    if (!value->isArray()) {
        wrongType(key, "an array", *value);
        return std::nullopt;
    }
    const QJsonArray array = value->toArray();
    QStringList out;
    out.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonValue element = array.at(i);
        // One bad element, null included, drops the whole list. With key "tags" and a number at
        // index 2 the error reads "tags[2]: expected a string, found number".
        if (!element.isString()) {
            failNested(QString::fromLatin1(key),
                       QStringLiteral("[%1]: expected a string, found ").arg(i) + json::typeName(element));
            return std::nullopt;
        }
        out.append(element.toString());
    }
    return out;
}

QString JsonFields::string(const char* key)
{
    // The first lookup records a missing member; the second, in optionalString, checks the type.
    // After an earlier error the first is skipped and the second yields nothing, so the empty
    // string comes back. The other required readers take the same two steps.
    if (ok() && !member(key, true))
        return {};
    return optionalString(key).value_or(QString());
}

bool JsonFields::boolean(const char* key)
{
    if (ok() && !member(key, true))
        return false;
    return optionalBoolean(key).value_or(false);
}

qint64 JsonFields::integer(const char* key)
{
    if (ok() && !member(key, true))
        return 0;
    return optionalInteger(key).value_or(0);
}

double JsonFields::number(const char* key)
{
    if (ok() && !member(key, true))
        return 0;
    return optionalNumber(key).value_or(0);
}

QStringList JsonFields::strings(const char* key)
{
    if (ok() && !member(key, true))
        return {};
    return optionalStrings(key).value_or(QStringList());
}

QString JsonFields::string(const char* key, const QString& fallback)
{
    // The fallback also comes back for a wrong type, but with the error recorded, so the value
    // means nothing until ok() or finish has been asked.
    return optionalString(key).value_or(fallback);
}

qint64 JsonFields::integer(const char* key, qint64 fallback)
{
    return optionalInteger(key).value_or(fallback);
}

} // namespace vantle
