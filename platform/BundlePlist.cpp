/*
 * Streams through the XML once, tracking element depth, and returns at the first value that
 * follows the wanted key directly inside the top dictionary.
 */
#include "platform/BundlePlist.h"

#include <QXmlStreamReader>

namespace vantle::BundlePlist {

std::optional<QString> bundleIdentifier(const QByteArray& plist)
{
    QXmlStreamReader xml(plist);
    int depth = 0;
    bool inTopDict = false;
    QString pendingKey;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++depth;
            const auto name = xml.name();
            if (depth == 1 && name != QStringLiteral("plist"))
                return std::nullopt;
            if (depth == 2) {
                if (name != QStringLiteral("dict"))
                    return std::nullopt;
                // Entries sit at depth 3; a same-named key in a nested dictionary is at depth 4 or
                // more and is passed over.
                inTopDict = true;
            } else if (depth == 3 && inTopDict) {
                if (name == QStringLiteral("key")) {
                    pendingKey = xml.readElementText();
                    // readElementText() has already consumed the key's end tag, so the branch
                    // below never sees it to count it.
                    --depth;
                    continue;
                }
                if (pendingKey == QStringLiteral("CFBundleIdentifier")) {
                    if (name != QStringLiteral("string"))
                        return std::nullopt;
                    return xml.readElementText();
                }
                pendingKey.clear();
            }
        } else if (xml.isEndElement()) {
            --depth;
        }
    }
    return std::nullopt;
}

} // namespace vantle::BundlePlist
