#include "platform/XkbOptions.h"

#include <QList>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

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
    const QByteArray name = displayName.toLocal8Bit();
    if (name.isEmpty() && qEnvironmentVariableIsEmpty("DISPLAY"))
        return std::nullopt;
    int screenNumber = 0;
    xcb_connection_t* conn = xcb_connect(name.isEmpty() ? nullptr : name.constData(), &screenNumber);
    if (!conn || xcb_connection_has_error(conn)) {
        if (conn)
            xcb_disconnect(conn);
        return std::nullopt;
    }
    std::optional<XkbRulesNames> result;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    static const char atomName[] = "_XKB_RULES_NAMES";
    xcb_intern_atom_reply_t* atom = it.rem && it.data
        ? xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 1, std::strlen(atomName), atomName), nullptr)
        : nullptr;
    if (atom && atom->atom != XCB_ATOM_NONE) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            conn, xcb_get_property(conn, 0, it.data->root, atom->atom, XCB_ATOM_STRING, 0, 1024), nullptr);
        if (reply && reply->format == 8) {
            result = parseXkbRulesNames(QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                                                   xcb_get_property_value_length(reply)));
        }
        std::free(reply);
    }
    std::free(atom);
    xcb_disconnect(conn);
    return result;
}

} // namespace vantle
