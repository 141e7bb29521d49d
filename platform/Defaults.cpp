/*
 * Stores typed settings in one INI file per domain and reads them back strictly. Each call opens a
 * short-lived QSettings on the same path; within the process these share QSettings' cache, so a
 * value set by one is seen by the next. The scalar readers go through value() and a text form,
 * then parse that text; a missing key and an unusable value both give nothing. The scalar setters
 * store that same text, so a value reads alike before and after a restart. Writers first make the
 * directory, then sync at once, and report failure only as a warning.
 */
#include "platform/Defaults.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QLoggingCategory>
#include <QMetaType>
#include <QMutex>
#include <QSet>
#include <QSettings>

#include <cerrno>
#include <cmath>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace vantle {

namespace {

Q_LOGGING_CATEGORY(lcDefaults, "vantle.defaults", QtWarningMsg)

// Says a failure to make or write `path` once per process: a program that
// writes its defaults often would otherwise repeat it at every write.
void warnOnce(const char* what, const QString& path)
{
    // The path alone is the key: after one warning about a path, a different failure on it stays
    // silent too. The lock is released before logging, so a message handler that ends up here
    // again does not deadlock.
    static QMutex mutex;
    static QSet<QString> said;
    {
        QMutexLocker lock(&mutex);
        if (said.contains(path))
            return;
        said.insert(path);
    }
    qCWarning(lcDefaults, "Could not %s %s", what, qPrintable(path));
}

// The text of a scalar value. Values read from the file are strings; values
// set in this process stay in QSettings' cache with their own type until the
// file is read again, so those are given the text they will have in the file.
std::optional<QString> scalarText(const QVariant& v)
{
    switch (v.metaType().id()) {
    case QMetaType::QString:
        return v.toString();
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        return v.toString();
    case QMetaType::Double:
    case QMetaType::Float:
        // The fewest digits that read back as the same double: 0.1 gives "0.1".
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    default:
        // Lists and invalid values have no scalar text, so string() and the readers built on it
        // return nothing for them.
        return std::nullopt;
    }
}

bool isDigit(QChar c)
{
    // ASCII digits only; QChar::isDigit() would also accept those of other scripts.
    return c >= u'0' && c <= u'9';
}

// The length of the run of digits at `from`.
qsizetype digitsAt(QStringView text, qsizetype from)
{
    // A start at the end of the text gives 0, which the callers rely on for inputs such as "-" or
    // "5.".
    qsizetype end = from;
    while (end < text.size() && isDigit(text[end]))
        ++end;
    return end - from;
}

// Only "-?[0-9]+": no plus sign, spaces, line breaks, group separators or
// other bases, which QString's conversion would let through.
std::optional<qint64> parseInteger(const QString& text)
{
    const qsizetype sign = text.startsWith(u'-') ? 1 : 0;
    const qsizetype digits = digitsAt(text, sign);
    // The digits must reach the end of the text: "12a" has 2 digits but 3 characters and is
    // refused.
    if (digits == 0 || sign + digits != text.size())
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    // Well-formed but out of range, such as 9223372036854775808, one above the largest qint64.
    if (!ok)
        return std::nullopt;
    return value;
}

// Only a decimal "[-+]?([0-9]+.?[0-9]*|.[0-9]+)([eE][-+]?[0-9]+)?": no
// spaces, line breaks, hexadecimal, "nan" or "inf".
bool isDecimal(QStringView text)
{
    // For "-1.5e3", at goes to 1 after the sign, 2 after the whole part, 4 after the fraction, 5
    // after the "e" and 6 after the exponent, which is the size: accepted.
    qsizetype at = (text.startsWith(u'-') || text.startsWith(u'+')) ? 1 : 0;
    const qsizetype whole = digitsAt(text, at);
    at += whole;
    qsizetype fraction = 0;
    if (at < text.size() && text[at] == u'.') {
        fraction = digitsAt(text, at + 1);
        at += 1 + fraction;
    }
    // "5." and ".5" pass, a lone "." does not.
    if (whole == 0 && fraction == 0)
        return false;
    if (at < text.size() && (text[at] == u'e' || text[at] == u'E')) {
        ++at;
        if (at < text.size() && (text[at] == u'-' || text[at] == u'+'))
            ++at;
        const qsizetype exponent = digitsAt(text, at);
        if (exponent == 0)
            return false;
        at += exponent;
    }
    return at == text.size();
}

std::optional<double> parseNumber(const QString& text)
{
    if (!isDecimal(text))
        return std::nullopt;
    bool ok = false;
    // The C locale keeps the decimal point a "." whatever the user's language. The grammar admits
    // "1e999", which is too large for a double and is refused below.
    const double value = QLocale::c().toDouble(text, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Creates each missing directory of path owner-only.
bool makeOwnerOnlyPath(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Each part brings its own slash, so an absolute path starts empty: "/a/b" tries "/a", then
    // "/a/b". A relative one starts at the current directory.
    QString current = clean.startsWith(QLatin1Char('/')) ? QStringLiteral("") : QStringLiteral(".");
    for (const QString& part : parts) {
        current += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(current);
        // A directory that exists keeps its mode; 0700 applies to new ones only. EEXIST is also
        // what a plain file gives, hence the final isDir() check.
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return QFileInfo(clean).isDir();
}

} // namespace

Defaults::Defaults(QString domain)
    : m_domain(std::move(domain))
{
}

QString Defaults::configDirectory()
{
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules ask.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return QDir::cleanPath(xdg) + QStringLiteral("/vantle");
    return QDir::homePath() + QStringLiteral("/.config/vantle");
}

QString Defaults::homeFrom(const QString& homeVariable, const std::function<QString()>& accountHome)
{
    // An absolute variable wins as it stands, even if no such directory exists, and accountHome is
    // then not called. The account's directory has to pass more: absolute, existing and not "/".
    // An empty result means no usable home.
    if (QDir::isAbsolutePath(homeVariable))
        return homeVariable;
    const QString account = accountHome ? accountHome() : QString();
    if (!QDir::isAbsolutePath(account) || QDir::cleanPath(account) == QStringLiteral("/")
        || !QFileInfo(account).isDir())
        return {};
    return account;
}

QString Defaults::ensureHome()
{
    const QString home = homeFrom(qEnvironmentVariable("HOME"), [] {
        const struct passwd* entry = ::getpwuid(::getuid());
        // getpwuid() returns storage that a later call may overwrite, so the path is copied out at
        // once.
        return entry && entry->pw_dir ? QFile::decodeName(entry->pw_dir) : QString();
    });
    // Written back so that QDir::homePath(), which configDirectory() uses, and child processes see
    // the same home. A HOME that was already usable is left untouched.
    if (!home.isEmpty() && home != qEnvironmentVariable("HOME"))
        qputenv("HOME", QFile::encodeName(home));
    return home;
}

QString Defaults::filePath() const
{
    // Worked out on every call, so a change of HOME or XDG_CONFIG_HOME moves the file for the next
    // read or write.
    return configDirectory() + QLatin1Char('/') + m_domain + QStringLiteral(".ini");
}

std::optional<QVariant> Defaults::value(const QString& key) const
{
    QSettings settings(filePath(), QSettings::IniFormat);
    // Tells an absent key from one stored as @Invalid(): the latter gives an invalid QVariant
    // inside the optional, which stringList() takes as an empty list.
    if (!settings.contains(key))
        return std::nullopt;
    return settings.value(key);
}

std::optional<QString> Defaults::string(const QString& key) const
{
    const auto v = value(key);
    if (!v)
        return std::nullopt;
    return scalarText(*v);
}

std::optional<bool> Defaults::boolean(const QString& key) const
{
    const auto text = string(key);
    // Only these exact lowercase words count; "1", "TRUE" and a missing key all give nothing.
    if (text == QLatin1String("true"))
        return true;
    if (text == QLatin1String("false"))
        return false;
    return std::nullopt;
}

std::optional<qint64> Defaults::integer(const QString& key) const
{
    const auto text = string(key);
    if (!text)
        return std::nullopt;
    return parseInteger(*text);
}

std::optional<double> Defaults::number(const QString& key) const
{
    const auto text = string(key);
    if (!text)
        return std::nullopt;
    // Infinity and NaN can be written by setNumber() but read back as nothing, since their text is
    // no decimal number.
    return parseNumber(*text);
}

std::optional<QStringList> Defaults::stringList(const QString& key) const
{
    const auto v = value(key);
    if (!v)
        return std::nullopt;
    if (v->metaType().id() == QMetaType::QStringList)
        return v->toStringList();
    // An empty list is written as @Invalid(); a one-item list as its item.
    if (!v->isValid())
        return QStringList();
    // A string is taken whole as one item, never split here; an empty string gives a list holding
    // one empty string.
    if (v->metaType().id() == QMetaType::QString)
        return QStringList{v->toString()};
    return std::nullopt;
}

std::optional<QMap<QString, QString>> Defaults::stringMap(const QString& group) const
{
    QSettings settings(filePath(), QSettings::IniFormat);
    if (settings.contains(group))
        return std::nullopt; // a plain value, not a group
    settings.beginGroup(group);
    const QStringList keys = settings.allKeys();
    // An empty group looks the same as a missing one, so an empty map saved by setStringMap()
    // reads back as nothing.
    if (keys.isEmpty())
        return std::nullopt;
    QMap<QString, QString> out;
    for (const QString& key : keys) {
        const QVariant v = settings.value(key);
        // QSettings splits an unquoted value at its commas: a label written as A,B arrives as two
        // items and becomes "A, B", whatever the spacing was.
        if (v.metaType().id() == QMetaType::QStringList) {
            // A hand-written label with unquoted commas.
            out.insert(key, v.toStringList().join(QStringLiteral(", ")));
            continue;
        }
        const auto text = scalarText(v);
        // One value without a text form discards the whole map rather than returning part of it.
        if (!text)
            return std::nullopt;
        out.insert(key, *text);
    }
    return out;
}

void Defaults::setValue(const QString& key, const QVariant& value)
{
    // Has to come before the write, so that missing directories are made with the owner-only mode.
    if (!makeOwnerOnlyPath(configDirectory())) {
        warnOnce("create the user defaults directory", configDirectory());
        return;
    }
    QSettings settings(filePath(), QSettings::IniFormat);
    settings.setValue(key, value);
    // Writes the file now; before this, status() could not tell whether the write works.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        warnOnce("write the user defaults file", filePath());
}

void Defaults::setString(const QString& key, const QString& value)
{
    setValue(key, value);
}

void Defaults::setBoolean(const QString& key, bool value)
{
    // The very words boolean() accepts.
    setValue(key, value ? QStringLiteral("true") : QStringLiteral("false"));
}

void Defaults::setInteger(const QString& key, qint64 value)
{
    setValue(key, QString::number(value));
}

void Defaults::setNumber(const QString& key, double value)
{
    setValue(key, QString::number(value, 'g', QLocale::FloatingPointShortest));
}

// A one-item list is stored as a plain string, so string() can read it too; for an empty or longer
// list string() gives nothing.
void Defaults::setStringList(const QString& key, const QStringList& value)
{
    // Kept in the form it reads back as, so this process sees what a later one will.
    if (value.size() == 1)
        setValue(key, value.first());
    else if (value.isEmpty())
        setValue(key, QVariant());
    else
        setValue(key, value);
}

void Defaults::setStringMap(const QString& group, const QMap<QString, QString>& value)
{
    if (!makeOwnerOnlyPath(configDirectory())) {
        warnOnce("create the user defaults directory", configDirectory());
        return;
    }
    QSettings settings(filePath(), QSettings::IniFormat);
    // Replaces instead of merging: entries missing from the new map disappear. It also clears a
    // plain value of the same name, which would make stringMap() return nothing.
    settings.remove(group);
    settings.beginGroup(group);
    for (auto it = value.cbegin(); it != value.cend(); ++it)
        settings.setValue(it.key(), it.value());
    settings.endGroup();
    settings.sync();
    if (settings.status() != QSettings::NoError)
        warnOnce("write the user defaults file", filePath());
}

void Defaults::remove(const QString& key)
{
    // Without a file there is nothing to remove, and none gets created.
    if (!QFile::exists(filePath()))
        return;
    QSettings settings(filePath(), QSettings::IniFormat);
    // Takes everything below key with it, so this removes a whole string map as well as a single
    // value.
    settings.remove(key);
    settings.sync();
}

bool Defaults::contains(const QString& key) const
{
    QSettings settings(filePath(), QSettings::IniFormat);
    if (settings.contains(key))
        return true;
    // QSettings::contains() is false for a group name, so a map saved by setStringMap() is
    // recognised by having at least one key below it.
    settings.beginGroup(key);
    return !settings.allKeys().isEmpty();
}

void Defaults::sync()
{
    // A temporary object is enough: through the shared cache its sync() writes out pending changes
    // and picks up those made to the file by other processes.
    QSettings settings(filePath(), QSettings::IniFormat);
    settings.sync();
}

} // namespace vantle
