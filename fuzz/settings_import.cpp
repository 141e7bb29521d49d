// The palette's one-time import of settings from the main app's defaults
// file, an INI file written by another program. The input is that file. Each
// of the eight keys the main file holds is copied unchanged (a value as
// Defaults reads it, a group key by key, but for keys with a leading,
// trailing or doubled slash, which QSettings cannot store as they are and
// which never land on another key), a key the palette already has is
// never overwritten, keys the file lacks stay absent, and the import runs once.

#include "FuzzCheck.h"

#include "palette/app/SettingsImport.h"
#include "platform/Defaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

using namespace vantle;

namespace {

QMap<QString, QVariant> group(const QString& path, const QString& name)
{
    QSettings settings(path, QSettings::IniFormat);
    settings.beginGroup(name);
    QMap<QString, QVariant> values;
    for (const QString& key : settings.allKeys())
        values.insert(key, settings.value(key));
    return values;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::usePrivateConfigHome();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Fresh names for every input: QSettings keeps what it read of a file.
    static int round = 0;
    ++round;
    const QByteArray input = fuzz::bytes(data, size);
    Defaults main(QStringLiteral("main-%1").arg(round));
    Defaults own(QStringLiteral("own-%1").arg(round));
    {
        QDir().mkpath(QFileInfo(main.filePath()).path());
        QFile file(main.filePath());
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(input) == input.size(),
                   main.filePath());
    }
    const QString kept = QStringLiteral("customModel");
    own.setString(kept, QStringLiteral("the palette's own"));

    FUZZ_CHECK(palette::importSettingsOnce(own, main), fuzz::show(input));
    for (const QString& key : palette::importedSettingKeys()) {
        if (key == kept) {
            FUZZ_CHECK(own.string(kept) == QStringLiteral("the palette's own"), fuzz::show(input));
            continue;
        }
        const std::optional<QVariant> value = main.value(key);
        if (value) {
            FUZZ_CHECK(own.value(key) == value, key + QLatin1String(": ") + fuzz::show(input));
            continue;
        }
        // A group is copied key by key. A key with a leading, trailing or
        // doubled slash cannot be stored as it is (QSettings folds the
        // slashes) and is left out; every other one arrives, and nothing
        // arrives under a key the group does not hold.
        const QMap<QString, QVariant> inner = group(main.filePath(), key);
        const QMap<QString, QVariant> copied = group(own.filePath(), key);
        const auto folded = [](const QString& k) {
            return k.startsWith(u'/') || k.endsWith(u'/') || k.contains(QLatin1String("//"));
        };
        for (auto entry = inner.begin(); entry != inner.end(); ++entry) {
            if (!folded(entry.key()))
                FUZZ_CHECK(copied.value(entry.key()) == entry.value(),
                           key + u'/' + entry.key() + QLatin1String(": ") + fuzz::show(input));
        }
        for (auto entry = copied.begin(); entry != copied.end(); ++entry)
            FUZZ_CHECK(inner.contains(entry.key()) && !folded(entry.key()),
                       key + u'/' + entry.key() + QLatin1String(" was not in the file: ") + fuzz::show(input));
        FUZZ_CHECK(!own.value(key), key + QLatin1String(" arrived as one value: ") + fuzz::show(input));
        FUZZ_CHECK(own.contains(key) == !copied.isEmpty(), key + QLatin1String(": ") + fuzz::show(input));
    }
    FUZZ_CHECK(!palette::importSettingsOnce(own, main), fuzz::show(input));
    QFile::remove(main.filePath());
    QFile::remove(own.filePath());
    return 0;
}
