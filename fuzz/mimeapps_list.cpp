// The default-application lists of the desktop (mimeapps.list,
// mimeinfo.cache). The input is such a file. The value found for a type agrees
// with an independent reading (lines split on '\n', a section header switches
// the section, the first "key=" line of the wanted section wins); a file of
// just that section and line reads the same value back; the desktop ids of a
// value are its items trimmed, then without ".desktop" (so "a .desktop" gives
// "a "), never empty, free of ';' and listed in the value's order.

#include "FuzzCheck.h"

#include "platform/MimeApps.h"

#include <QBuffer>

using namespace vantle;

namespace {

QString read(const QByteArray& text, const QString& group, const QString& key)
{
    QBuffer buffer;
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly);
    return MimeApps::value(buffer, group, key);
}

QString reference(const QByteArray& text, const QString& group, const QString& key)
{
    bool inGroup = false;
    for (const QByteArray& raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty())
            continue;
        if (line.front() == u'[') {
            inGroup = line == QLatin1Char('[') + group + QLatin1Char(']');
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (inGroup && eq > 0 && line.first(eq).trimmed() == key)
            return line.sliced(eq + 1).trimmed();
    }
    return {};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text = fuzz::bytes(data, size);
    const QString group = QStringLiteral("Default Applications");
    for (const QString& key : {QStringLiteral("x-scheme-handler/https"), QStringLiteral("text/html")}) {
        const QString value = read(text, group, key);
        FUZZ_CHECK(value == reference(text, group, key), fuzz::show(text) + QLatin1String(" -> ") + value);
        FUZZ_CHECK(!value.contains(u'\n'), fuzz::show(text));
        if (!value.isEmpty()) {
            const QByteArray alone = '[' + group.toUtf8() + "]\n" + key.toUtf8() + '=' + value.toUtf8() + '\n';
            FUZZ_CHECK(read(alone, group, key) == value, value);
        }
        const QStringList ids = MimeApps::desktopIds(value);
        qsizetype from = 0;
        for (const QString& id : ids) {
            FUZZ_CHECK(!id.isEmpty() && !id.front().isSpace() && !id.contains(u';'),
                       value);
            const qsizetype at = value.indexOf(id, from);
            FUZZ_CHECK(at >= 0, value + QLatin1String(" / ") + id);
            from = at + id.size();
        }
    }
    return 0;
}
