#pragma once
// Small helpers shared by the record tests.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace vantle::testing {

// Parses JSON text (object or array) into a value; fails the test on bad JSON.
inline QJsonValue parseJson(const QByteArray& text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text.constData();
    if (doc.isArray())
        return doc.array();
    return doc.object();
}

} // namespace vantle::testing
