#pragma once
// User defaults: one INI file per defaults domain under
// $XDG_CONFIG_HOME/vantle/ (else ~/.config/vantle/), e.g.
// ~/.config/vantle/app.vantle.Vantle.ini. A value of the wrong type reads as
// absent, never as a converted value.

#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace vantle {

class Defaults {
public:
    explicit Defaults(QString domain);
    static QString configDirectory();
    QString filePath() const;
    QString domain() const { return m_domain; }

    std::optional<QString> string(const QString& key) const;
    std::optional<bool> boolean(const QString& key) const;       // "true"/"false" only
    std::optional<qint64> integer(const QString& key) const;     // optional '-' then ASCII digits, fits in 64 bits
    std::optional<double> number(const QString& key) const;
    std::optional<QStringList> stringList(const QString& key) const;
    // A group of string values, e.g. [projectDisplayNames] with id=label lines.
    std::optional<QMap<QString, QString>> stringMap(const QString& group) const;

    void setString(const QString& key, const QString& value);
    void setBoolean(const QString& key, bool value);
    void setInteger(const QString& key, qint64 value);
    void setNumber(const QString& key, double value);
    void setStringList(const QString& key, const QStringList& value);
    void setStringMap(const QString& group, const QMap<QString, QString>& value);
    void remove(const QString& key);
    bool contains(const QString& key) const;
    void sync();

private:
    QString m_domain;
};

} // namespace vantle
