#pragma once
// The approvals page carries the token in its address, and an address handed
// to the browser shows in its command line to every user. So the page is
// opened through a forwarding page: a small HTML file that only its owner can
// read, which sends the browser on to the real address.

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace vantle::ForwardingPage {

// The page's HTML: a script that replaces the location with `target`, and a
// link to it for a browser without scripts. The address is escaped for both.
QByteArray html(const QUrl& target);

// Writes the page for `target` into a new file (0600, never an existing one)
// in a private directory: "vantle-falve" in `runtimeDir` when that is an
// absolute path to a directory only we can use, else "vantle-falve-<uid>" in
// the temporary folder. The file's path, or nothing when any step fails (a
// partly written file is removed).
std::optional<QString> write(const QUrl& target, const std::optional<QString>& runtimeDir);

} // namespace vantle::ForwardingPage
