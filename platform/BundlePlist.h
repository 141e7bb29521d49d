#pragma once
// The identifier an application bundle gives itself: CFBundleIdentifier in
// the top-level dictionary of its Contents/Info.plist (an XML property
// list). One reader for both programs' bundles.

#include <QByteArray>
#include <QString>

#include <optional>

namespace vantle::BundlePlist {

// CFBundleIdentifier's string in the text of an XML property list whose root
// is plist > dict; none for anything else.
std::optional<QString> bundleIdentifier(const QByteArray& plist);

} // namespace vantle::BundlePlist
