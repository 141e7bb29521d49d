#pragma once
// Reading the files that name each type's default application:
// mimeapps.list ([Default Applications], [Added Associations]) and
// mimeinfo.cache ([MIME Cache]), key files of "type=a.desktop;b.desktop;"
// lines. Read line by line, since QSettings would mangle the '/' in a type.

#include <QIODevice>
#include <QString>
#include <QStringList>

namespace vantle::MimeApps {

// The value of the first "key=value" line of [group] (sections of the same
// name count as one), key and value trimmed; empty when there is none.
QString value(QIODevice& file, const QString& group, const QString& key);

// The desktop ids a value lists in order: each item trimmed, then without a
// final ".desktop"; empty ones left out ("a.desktop; ;b.desktop;" gives a, b).
QStringList desktopIds(const QString& value);

} // namespace vantle::MimeApps
