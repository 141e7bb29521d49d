#include "palette/app/SettingsImport.h"

#include "platform/Defaults.h"

#include <QFileInfo>
#include <QSettings>

namespace vantle::palette {

namespace {

// QSettings stores a key with a leading, trailing or doubled slash under
// another name (it folds the slashes; "/" alone names the group itself).
bool storableAsItIs(const QString& key)
{
    return !key.isEmpty() && !key.startsWith(u'/') && !key.endsWith(u'/') && !key.contains(QLatin1String("//"));
}

} // namespace

const QStringList& importedSettingKeys()
{
    static const QStringList keys{
        QStringLiteral("brindelDestination"), QStringLiteral("brindelAlwaysChoose"),
        QStringLiteral("preferredBrowser"),   QStringLiteral("savedSites"),
        QStringLiteral("customEndpoint"),     QStringLiteral("customModel"),
        QStringLiteral("brindelRouteStats"),  QStringLiteral("didConnect12"),
    };
    return keys;
}

bool importSettingsOnce(Defaults& own, const Defaults& main)
{
    static const QString flag = QStringLiteral("importedBrindel");
    if (own.boolean(flag).value_or(false))
        return false;

    // A missing domain reads as empty; QSettings never creates the file.
    const bool mainExists = QFileInfo(main.filePath()).isFile();
    for (const QString& key : importedSettingKeys()) {
        if (!mainExists || own.contains(key))
            continue;
        if (const auto value = main.value(key)) {
            own.setValue(key, *value);
            continue;
        }
        // A dictionary (the route statistics) is a group of keys.
        QSettings source(main.filePath(), QSettings::IniFormat);
        source.beginGroup(key);
        const QStringList inner = source.allKeys();
        for (const QString& sub : inner) {
            // Such a key is left out rather than written over another one.
            if (storableAsItIs(sub))
                own.setValue(key + u'/' + sub, source.value(sub));
        }
    }
    own.setBoolean(flag, true);
    return true;
}

} // namespace vantle::palette
