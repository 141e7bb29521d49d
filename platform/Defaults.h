#pragma once
// User defaults: one INI file per defaults domain under
// $XDG_CONFIG_HOME/vantle/ (when XDG_CONFIG_HOME is set to an absolute path;
// else ~/.config/vantle/), e.g. ~/.config/vantle/app.vantle.Vantle.ini. The
// directory is made owner-only (0700) on the first write. Every call reads the
// file afresh when it changed on disk, so edits by hand or by another process
// show at the next read; every set* writes the file at once. Safe to use from
// any thread.
//
// A directory or file that cannot be made or written is said once on
// standard error (category vantle.defaults), not at every write.
//
// A value of the wrong type reads as absent, never as a converted value. An
// INI file stores text, so the type is decided by the text:
//   string      any single value (a number or "true" reads as its text);
//               a list (below) is not a string
//   boolean     exactly "true" or "false"
//   integer     an optional '-' then ASCII digits, within 64 bits
//   number      a decimal number such as "3", "-0.5", "1e3" (finite)
//   stringList  a list as QSettings writes it: items separated by commas
//               (`a, b, "with, comma"`); a single item reads as a one-item
//               list and `@Invalid()` as the empty list (that is how one-item
//               and empty lists are written)
//
// stringMap(group) reads a section of key=value lines:
//   [projectDisplayNames]
//   abc123=My label
//   my project=Label of an id with a space
//   acme\app=Label of the id "acme/app"
// Keys follow QSettings' INI key syntax: in the file a '/' inside a key is
// written as '\' (a hand-written '/' works too), characters other than
// letters, digits, '_', '-' and '.' may be written as %XX (%20 for a space,
// %25 for '%') or, for spaces and most punctuation, as they are; setStringMap
// writes the escaped form. Keys starting or ending with '/' or holding "//"
// cannot be stored (QSettings folds the slashes). A value written with unquoted
// commas reads back as one string, its items joined by ", ". The map is absent
// when the section is missing or empty, when the name is a plain value, or
// when any value in it is not text.

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

namespace vantle {

class Defaults {
public:
    explicit Defaults(QString domain);
    static QString configDirectory();

    // The user's home folder, which Qt (QDir::homePath()) and these programs
    // read from HOME: HOME when it names an absolute path, else the
    // account's home from the password database. Empty when neither is
    // usable: no home there, "/", or a path that is not a folder.
    static QString homeFrom(const QString& homeVariable, const std::function<QString()>& accountHome);
    // Sets HOME to homeFrom(HOME, the password database) before anything
    // reads it, so that nothing is written into "/" for want of a HOME.
    // Returns the home; empty (HOME left alone) when there is none, and the
    // program should refuse to start.
    static QString ensureHome();
    QString filePath() const;
    QString domain() const { return m_domain; }

    std::optional<QString> string(const QString& key) const;
    std::optional<bool> boolean(const QString& key) const;       // "true"/"false" only
    std::optional<qint64> integer(const QString& key) const;     // optional '-' then ASCII digits, fits in 64 bits
    std::optional<double> number(const QString& key) const;
    std::optional<QStringList> stringList(const QString& key) const;
    // A group of string values, e.g. [projectDisplayNames] with id=label lines.
    std::optional<QMap<QString, QString>> stringMap(const QString& group) const;
    // The stored value as QSettings reads it (QString, QStringList or an
    // invalid QVariant for @Invalid()), for copying between domains.
    std::optional<QVariant> value(const QString& key) const;

    void setString(const QString& key, const QString& value);
    void setBoolean(const QString& key, bool value);
    void setInteger(const QString& key, qint64 value);
    void setNumber(const QString& key, double value);
    void setStringList(const QString& key, const QStringList& value);
    // Replaces the whole group.
    void setStringMap(const QString& group, const QMap<QString, QString>& value);
    void setValue(const QString& key, const QVariant& value);
    // Removes a value, or a whole group of that name.
    void remove(const QString& key);
    // True for a stored value or a non-empty group.
    bool contains(const QString& key) const;
    void sync();

private:
    QString m_domain;
};

} // namespace vantle
