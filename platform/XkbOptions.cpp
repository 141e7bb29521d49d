/*
 * Reads one string property of the root window over a connection that lives only for the call,
 * cuts it at its NUL bytes into five fields, and leaves the options as one string that is split at
 * commas on each query.
 */
#include "platform/XkbOptions.h"

#include "platform/XConnection.h"

#include <QList>

#include <xcb/xcb.h>

namespace vantle {

QStringList XkbRulesNames::optionList() const
{
    QStringList list;
    for (const QString& part : options.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString option = part.trimmed();
        if (!option.isEmpty())
            list << option;
    }
    return list;
}

std::optional<XkbRulesNames> parseXkbRulesNames(const QByteArray& value)
{
    if (value.isEmpty())
        return std::nullopt;
    // A closing NUL adds one empty part: "evdev\0pc105\0us\0" gives four, padded to five so that
    // the at() calls stay in range. Parts past the fifth are ignored.
    QList<QByteArray> parts = value.split('\0');
    while (parts.size() < 5)
        parts.append(QByteArray());
    XkbRulesNames names;
    names.rules = QString::fromLatin1(parts.at(0));
    names.model = QString::fromLatin1(parts.at(1));
    names.layout = QString::fromLatin1(parts.at(2));
    names.variant = QString::fromLatin1(parts.at(3));
    names.options = QString::fromLatin1(parts.at(4));
    return names;
}

std::optional<XkbRulesNames> readXkbRulesNames(const QString& displayName)
{
    XConnection x(displayName);
    if (!x.open())
        return std::nullopt;
    const xcb_atom_t atom = internAtom(x.get(), "_XKB_RULES_NAMES", true);
    if (atom == XCB_ATOM_NONE)
        return std::nullopt;
    quint8 format = 0;
    const QByteArray value = readProperty(x.get(), x.root(), atom, XCB_ATOM_STRING, 1024, &format);
    // An absent property leaves format at 0, and 16- or 32-bit units are no string.
    if (format != 8)
        return std::nullopt;
    return parseXkbRulesNames(value);
}

} // namespace vantle
