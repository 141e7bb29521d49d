/*
 * Finds one key's value in an INI-like file and cuts such a value into desktop ids.
 */
#include "platform/MimeApps.h"

namespace vantle::MimeApps {

// Reads on from the device's current position and stops at the match, so a second lookup on the
// same device needs a rewind first.
QString value(QIODevice& file, const QString& group, const QString& key)
{
    bool inGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            inGroup = line == u'[' + group + u']';
            continue;
        }
        if (!inGroup)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0 && line.left(eq).trimmed() == key)
            return line.mid(eq + 1).trimmed();
    }
    return {};
}

QStringList desktopIds(const QString& value)
{
    QStringList ids;
    for (QString id : value.split(u';', Qt::SkipEmptyParts)) {
        id = id.trimmed();
        // ".desktop" is 8 characters long, so "a.desktop" becomes "a".
        if (id.endsWith(QStringLiteral(".desktop")))
            id.chop(8);
        if (!id.isEmpty())
            ids << id;
    }
    return ids;
}

} // namespace vantle::MimeApps
