#pragma once
// Shared pieces of the fuzz targets: a property check that stops the run with
// the input's offending values, and independent readings of UTF-8 and JSON
// used to cross-check the decoders.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

// A property that must hold for every input. A failed check prints where and
// why, then aborts, which libFuzzer and the replay both report as a crash.
#define FUZZ_CHECK(condition, detail)                                                                            \
    do {                                                                                                       \
        if (!(condition)) {                                                                                    \
            std::fprintf(stderr, "%s:%d: property failed: %s\n  %s\n", __FILE__, __LINE__, #condition,          \
                         qPrintable(QString(detail)));                                                         \
            std::abort();                                                                                      \
        }                                                                                                      \
    } while (0)

namespace vantle::fuzz {

inline QByteArray bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Strict UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above
// U+10FFFF, no sequence cut short. Written apart from Qt's decoder on purpose.
inline bool isStrictUtf8(const QByteArray& text)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text.constData());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        const unsigned char c = s[i];
        int extra;
        char32_t min;
        char32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1, min = 0x80, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, min = 0x800, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, min = 0x10000, cp = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= n)
            return false;
        for (int k = 1; k <= extra; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

// The value written out compactly and read back: what a second decode sees.
inline QJsonValue reserialized(const QJsonValue& value)
{
    QJsonDocument doc = value.isArray() ? QJsonDocument(value.toArray())
                                        : QJsonDocument(QJsonArray{value});
    const QJsonDocument again = QJsonDocument::fromJson(doc.toJson(QJsonDocument::Compact));
    return value.isArray() ? QJsonValue(again.array()) : again.array().at(0);
}

// A private folder for targets that go through real files: in memory
// (/dev/shm) where there is one, since rewriting a file on disk for every
// input costs milliseconds.
inline QString privateFolderTemplate()
{
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    return (shm.isDir() && shm.isWritable() ? shm.filePath() : QDir::tempPath()) + QStringLiteral("/vantle-fuzz-XXXXXX");
}

// Points XDG_CONFIG_HOME at a private folder that lasts the whole run, for
// targets whose defaults files must not land in the user's configuration.
// Called from LLVMFuzzerInitialize, before any defaults file is opened.
inline void usePrivateConfigHome()
{
    static QTemporaryDir home(privateFolderTemplate());
    if (!home.isValid()) {
        std::fprintf(stderr, "fuzz: cannot make a private configuration folder: %s\n", qPrintable(home.errorString()));
        std::abort();
    }
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
}

inline QString show(const QByteArray& input)
{
    return QString::fromLatin1(input.left(400).toPercentEncoding(" :/?#[]@!$&'()*+,;={}\"<>"));
}

} // namespace vantle::fuzz
