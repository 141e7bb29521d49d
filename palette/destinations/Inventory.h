#pragma once
// The palette's destinations: the official AI websites, the running regular
// applications and the installed ones (Inventory), and the small rules the
// target list is built with: saved and built-in links, the preferred native
// apps, the search filter, the HTTPS link rule, the local agent client of a
// target and the known browsers.

#include "palette/destinations/AppTarget.h"
#include "palette/destinations/BrindelBundle.h"
#include "platform/Workspace.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <utility>

namespace vantle::palette {

class Inventory {
public:
    explicit Inventory(Workspace& workspace) : m_workspace(workspace) {}

    // Lower-case name fragments of known native AI and work apps.
    const QStringList detectedNames{
        QStringLiteral("antigravity"), QStringLiteral("kimi"), QStringLiteral("rabbit os3"),
        QStringLiteral("claude"), QStringLiteral("codex"), QStringLiteral("hermes"),
        QStringLiteral("microsoft word"), QStringLiteral("microsoft excel"),
        QStringLiteral("microsoft powerpoint"), QStringLiteral("microsoft copilot")};

    // Official websites, then running applications, then installed ones; an
    // application is listed once (as running when it runs).
    QList<AppTarget> targets() const;

    // The installed VANTLE Falve bundle, when it is there with its own
    // identifier.
    static std::optional<QUrl> originalActivity(const QString& path = BrindelBundle::companionPath);

private:
    // One installed application's row, with the key it is listed once by.
    struct InstalledRow {
        QString key;
        AppTarget target;
    };
    // The installed applications' rows (each key once, in the workspace's
    // order), made again whenever the workspace lists other applications
    // than they were made from.
    const QList<InstalledRow>& installedRows() const;

    Workspace& m_workspace;
    mutable QList<InstalledApplication> m_installedFrom;
    mutable QList<InstalledRow> m_installedRows;
};

namespace TargetRules {

// The five built-in site links, added after the user's saved links.
const QStringList& builtInSiteLinks();
// Native apps placed right before their official website, in this order.
const QStringList& preferredNativeApps();
// Lower-case target name -> local agent client id.
const QList<std::pair<QString, QString>>& agentClients();

// The URL when text is an acceptable HTTPS link: at most 8192 UTF-8 bytes,
// no backslash, space or control character, scheme https in any letter case,
// a host, any port, no user name or password.
std::optional<QUrl> webURL(const QString& text);

// Saved links followed by the built-in links not among them (compared as
// written); each valid one becomes a website target named by its host whose
// detail is the link exactly as stored.
QList<AppTarget> linkTargets(const QStringList& savedSites);

// Moves each preferred native app right before its official website when it
// comes after it.
void placeNativeApps(QList<AppTarget>& targets);

// The targets whose lower-cased name or detail contains the trimmed,
// lower-cased query (all of them for an empty query), in order.
QList<AppTarget> filter(const QList<AppTarget>& targets, const QString& query);

// The local agent client of an application target, by its lower-cased name.
std::optional<QString> inboxClient(const AppTarget& target);

// The home view's quick targets, in the order of its list (the agent
// applications, or the AI apps), each the first target of that name in any
// letter case; the destination shown and the source application are left
// out.
QList<AppTarget> quickTargets(const QList<AppTarget>& targets, bool agents,
                              const std::optional<AppTarget>& destination, const QString& source);
// What the home view says where its quick targets would be, when there are
// none: none of the list is installed, or none but those left out.
QString noQuickTargetsText(const QList<AppTarget>& targets, bool agents);

// The browsers of the Tools page: pop-up title, the bundle identifier the
// preference is known by elsewhere, and the desktop ids that are the same
// browser here (none: it never resolves on this system).
struct Browser {
    QString title;
    QString bundleIdentifier;
    QStringList desktopIds;
};
const QList<Browser>& browserIDs();
// The installed browser chosen by title, as an application location.
std::optional<QUrl> browserFor(const QString& title, Workspace& workspace);

} // namespace TargetRules

} // namespace vantle::palette
