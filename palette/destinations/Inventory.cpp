/*
 * Builds the list of destinations the palette can offer and holds the rules for ordering,
 * filtering and looking them up. targets() puts the known websites first, then running
 * applications, then installed ones that do not run. The functions in TargetRules take such a
 * list, or link texts, and work on them without the inventory's own state. Links pass through
 * webURL before they become targets, and the order of a list matters, because lookups by name take
 * the first match.
 */
#include "palette/destinations/Inventory.h"

#include "palette/policy/OfficialSites.h"
#include "palette/policy/Policy.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace vantle::palette {

namespace {

const QString middleDot = QStringLiteral("\u00B7 ");

// The one application whose entry file alone names it.
QString nameOf(const QString& name, const QUrl& location)
{
    // A location that is no local file gives an empty file name here, so the given name stays.
    return QFileInfo(location.toLocalFile()).fileName() == u"Hermes.desktop" ? QStringLiteral("Hermes") : name;
}

} // namespace

QList<AppTarget> Inventory::targets() const
{
    QList<AppTarget> list;
    for (const Destination& site : Destination::all())
        list << AppTarget{site.name, AppTarget::Kind::destination, QUrl(site.url), std::nullopt, site.url};

    // Filled with the running applications' keys and then used to leave out installed rows, so
    // both sides must form the key alike: the desktop id, or the path when there is none.
    QSet<QString> seen;
    const qint64 self = m_workspace.ownProcessId();
    for (const RunningApplication& app : m_workspace.runningApplications()) {
        if (!app.regular || app.pid == self || app.url.isEmpty() || app.name.isEmpty()
            || m_workspace.isTerminated(app))
            continue;
        const QString key = app.desktopId.isEmpty() ? app.url.path() : app.desktopId;
        // Several processes of one application share a key; the first one listed stands for them
        // all.
        if (seen.contains(key))
            continue;
        seen.insert(key);
        list << AppTarget{nameOf(app.name, app.url), AppTarget::Kind::running, app.url, app.accessibility(),
                          QStringLiteral("Running ") + middleDot
                              + (app.desktopId.isEmpty() ? QStringLiteral("application") : app.desktopId)};
    }

    // An installed application is listed unless it runs.
    for (const InstalledRow& row : installedRows()) {
        if (!seen.contains(row.key))
            list << row.target;
    }
    return list;
}

const QList<Inventory::InstalledRow>& Inventory::installedRows() const
{
    // The workspace hands out the same list while its entries are unchanged,
    // which compares equal at once; any other list is compared in full.
    const QList<InstalledApplication> installed = m_workspace.installedApplications();
    // The reference returned points at a member that a later call clears and refills when the
    // installed list has changed, so it should not be held across calls.
    if (installed == m_installedFrom)
        return m_installedRows;
    m_installedRows.clear();
    QSet<QString> seen;
    for (const InstalledApplication& app : installed) {
        QString name = app.name;
        if (name.isEmpty())
            name = QFileInfo(app.path).completeBaseName();
        const QString key = app.desktopId.isEmpty() ? app.path : app.desktopId;
        // The first entry with a key wins; later ones are dropped even when their name differs.
        if (seen.contains(key))
            continue;
        seen.insert(key);
        const QString lower = name.toLower();
        // The name is in lower case here, so a fragment must be written in lower case to match.
        // The result changes only the detail text, not whether the application is listed.
        const bool detected = std::any_of(detectedNames.cbegin(), detectedNames.cend(),
                                          [&](const QString& fragment) { return lower.contains(fragment); });
        m_installedRows << InstalledRow{
            key, AppTarget{nameOf(name, app.url()), AppTarget::Kind::installed, app.url(), std::nullopt,
                           (detected ? QStringLiteral("Detected native AI / work app ")
                                     : QStringLiteral("Installed app "))
                               + middleDot + key}};
    }
    // Remembered only once the rows are complete, so the stored list and the rows belong together.
    m_installedFrom = installed;
    return m_installedRows;
}

std::optional<QUrl> Inventory::originalActivity(const QString& path)
{
    // The identifier on disk decides, so another bundle lying at that path gives no URL.
    if (const auto found = BrindelBundle::companion(path))
        return QUrl::fromLocalFile(*found);
    return std::nullopt;
}

namespace TargetRules {

const QStringList& builtInSiteLinks()
{
    static const QStringList links{
        QStringLiteral("https://www.%1/").arg(OfficialSites::perplexity),
        QStringLiteral("https://%1/").arg(OfficialSites::higgsfield),
        QStringLiteral("https://%1/").arg(OfficialSites::ltx),
        QStringLiteral("https://%1/").arg(OfficialSites::kling),
        QStringLiteral("https://%1/").arg(OfficialSites::typeSafe),
    };
    return links;
}

const QStringList& preferredNativeApps()
{
    // The order counts: placeNativeApps handles the names one after the other.
    static const QStringList names{QStringLiteral("Claude"), QStringLiteral("ChatGPT"), QStringLiteral("Kimi"),
                                   QStringLiteral("Perplexity")};
    return names;
}

const QList<std::pair<QString, QString>>& agentClients()
{
    // The keys are in lower case because inboxClient lowers the target's name first. It compares
    // whole names, so "code" does not catch "zcode".
    static const QList<std::pair<QString, QString>> pairs{
        {QStringLiteral("hermes"), QStringLiteral("hermes")},
        {QStringLiteral("rabbit os3"), QStringLiteral("rabbit-os3")},
        {QStringLiteral("cursor"), QStringLiteral("cursor")},
        {QStringLiteral("antigravity"), QStringLiteral("antigravity")},
        {QStringLiteral("visual studio code"), QStringLiteral("vscode-copilot")},
        {QStringLiteral("code"), QStringLiteral("vscode-copilot")},
        {QStringLiteral("zcode"), QStringLiteral("zcode")},
    };
    return pairs;
}

std::optional<QUrl> webURL(const QString& text)
{
    // Counted in UTF-8 bytes, not characters: 2731 characters of three bytes each make 8193 and
    // are refused.
    if (text.toUtf8().size() > 8192)
        return std::nullopt;
    for (const char32_t c : text.toUcs4()) {
        if (c == U'\\' || c < 33 || c == 127)
            return std::nullopt;
    }
    // Spaces, controls and backslashes are refused above; other characters
    // (an international path) are taken as the browser would.
    const QUrl url(text, QUrl::TolerantMode);
    // An empty text gets past the character loop and is stopped here, as an empty URL is not
    // valid.
    if (!url.isValid() || url.scheme().toLower() != u"https" || url.host().isEmpty())
        return std::nullopt;
    // Any user information, even an empty one ("https://@host/"), is refused.
    if (!url.userName().isEmpty() || !url.password().isEmpty() || url.authority().contains(u'@'))
        return std::nullopt;
    // The link is stored and handed to the browser written out in full; it
    // must name the same host and port read back that way. An IPv6 zone id
    // ("[::1%eth0]") names an interface of this machine, never a website, and
    // one with other than plain characters reads back as another host.
    if (url.host().contains(u'%'))
        return std::nullopt;
    // The strict second parse takes the encoded form as a later reader would. A URL without a port
    // gives -1 on both sides, so it passes the port comparison.
    const QUrl again(url.toString(QUrl::FullyEncoded), QUrl::StrictMode);
    if (!again.isValid() || again.host() != url.host() || again.port() != url.port())
        return std::nullopt;
    const qsizetype start = text.indexOf(QStringLiteral("//"));
    if (start >= 0) {
        const QString rest = text.mid(start + 2);
        // The authority ends at the first '/', '?' or '#'.
        const auto end = std::find_if(rest.cbegin(), rest.cend(),
                                      [](QChar c) { return c == u'/' || c == u'?' || c == u'#'; });
        if (rest.left(end - rest.cbegin()).contains(u'@'))
            return std::nullopt;
    }
    return url;
}

QList<AppTarget> linkTargets(const QStringList& savedSites)
{
    // Saved links keep their order and come before the built-in ones. Only an exactly equal text
    // counts as already there.
    QStringList links = savedSites;
    for (const QString& link : builtInSiteLinks()) {
        if (!links.contains(link))
            links << link;
    }
    QList<AppTarget> out;
    for (const QString& link : links) {
        const auto url = webURL(link);
        // A saved link that webURL refuses is left out without a message.
        if (!url || url->host().isEmpty())
            continue;
        // The link's own text goes into the detail, so the filter finds the target by what was
        // saved as well as by its host.
        out << AppTarget{url->host(), AppTarget::Kind::destination, *url, std::nullopt, link};
    }
    return out;
}

void placeNativeApps(QList<AppTarget>& targets)
{
    for (const QString& name : preferredNativeApps()) {
        // Finds the first target of that name, either a website or an application, running or
        // installed alike; -1 means none.
        auto named = [&](bool website) {
            for (qsizetype i = 0; i < targets.size(); ++i) {
                const AppTarget& t = targets.at(i);
                if (t.name.compare(name, Qt::CaseInsensitive) == 0
                    && (t.kind == AppTarget::Kind::destination) == website)
                    return i;
            }
            return qsizetype(-1);
        };
        const qsizetype app = named(false);
        if (app < 0)
            continue;
        const qsizetype site = named(true);
        if (site < 0)
            continue;
        // With the website at 2 and the application at 9, the application moves to 2 and the
        // website slides to 3. An application already ahead of its website stays put, and the
        // other targets keep their order among themselves.
        if (site < app)
            targets.move(app, site);
    }
}

QList<AppTarget> filter(const QList<AppTarget>& targets, const QString& query)
{
    const QString q = query.trimmed().toLower();
    QList<AppTarget> out;
    for (const AppTarget& t : targets) {
        // An empty query keeps everything. The detail is searched too, so "running" brings up the
        // running applications through their "Running" text.
        if (q.isEmpty() || t.name.toLower().contains(q) || t.detail.toLower().contains(q))
            out << t;
    }
    return out;
}

std::optional<QString> inboxClient(const AppTarget& target)
{
    // A website has no inbox client, even when it shares its name with an agent application.
    if (target.kind == AppTarget::Kind::destination)
        return std::nullopt;
    const QString name = target.name.toLower();
    for (const auto& [key, client] : agentClients()) {
        if (key == name)
            return client;
    }
    return std::nullopt;
}

namespace {

const QStringList& quickNames(bool agents)
{
    // The order of these names is the order in which quickTargets returns its matches.
    static const QStringList apps{QStringLiteral("Claude"), QStringLiteral("ChatGPT"), QStringLiteral("Grok"),
                                  QStringLiteral("Kimi"),   QStringLiteral("Gemini"),  QStringLiteral("Hermes"),
                                  QStringLiteral("Cursor")};
    static const QStringList agentApps{QStringLiteral("Hermes"),      QStringLiteral("rabbit OS3"),
                                       QStringLiteral("Cursor"),      QStringLiteral("ZCode"),
                                       QStringLiteral("Antigravity"), QStringLiteral("Code")};
    return agents ? agentApps : apps;
}

std::optional<AppTarget> targetNamed(const QList<AppTarget>& targets, const QString& name)
{
    // The first match wins. In a list from targets() a website precedes the application of the
    // same name, unless placeNativeApps has moved the application up.
    for (const AppTarget& target : targets) {
        if (target.name.compare(name, Qt::CaseInsensitive) == 0)
            return target;
    }
    return std::nullopt;
}

} // namespace

QList<AppTarget> quickTargets(const QList<AppTarget>& targets, bool agents,
                              const std::optional<AppTarget>& destination, const QString& source)
{
    QList<AppTarget> quick;
    for (const QString& name : quickNames(agents)) {
        // The current destination and the source are skipped by name, before the lookup.
        if ((destination && name == destination->name) || name == source)
            continue;
        if (const std::optional<AppTarget> target = targetNamed(targets, name))
            quick << *target;
    }
    return quick;
}

QString noQuickTargetsText(const QList<AppTarget>& targets, bool agents)
{
    bool any = false;
    // Looks at the full list, without the names quickTargets leaves out. If Hermes is the only
    // agent present and is also the destination, quickTargets returns nothing while this finds
    // one, so the text says "No other agent apps installed."
    for (const QString& name : quickNames(agents))
        any = any || targetNamed(targets, name).has_value();
    if (agents)
        return any ? QStringLiteral("No other agent apps installed.") : QStringLiteral("No agent apps installed.");
    return any ? QStringLiteral("No other AI apps installed.") : QStringLiteral("No AI apps installed.");
}

const QList<Browser>& browserIDs()
{
    // An entry with no desktop ids is still a known title, but browserFor finds no application for
    // it.
    static const QList<Browser> browsers{
        {QStringLiteral("Safari"), QStringLiteral("com.apple.Safari"), {}},
        {QStringLiteral("Google Chrome"), QStringLiteral("com.google.Chrome"),
         {QStringLiteral("google-chrome"), QStringLiteral("com.google.Chrome")}},
        {QStringLiteral("Microsoft Edge"), QStringLiteral("com.microsoft.edgemac"),
         {QStringLiteral("microsoft-edge"), QStringLiteral("com.microsoft.Edge")}},
        {QStringLiteral("Firefox"), QStringLiteral("org.mozilla.firefox"),
         {QStringLiteral("firefox"), QStringLiteral("firefox-esr"), QStringLiteral("org.mozilla.firefox"),
          QStringLiteral("firefox_firefox")}},
        {QStringLiteral("Brave"), QStringLiteral("com.brave.Browser"),
         {QStringLiteral("brave-browser"), QStringLiteral("com.brave.Browser")}},
        {QStringLiteral("Arc"), QStringLiteral("company.thebrowser.Browser"), {}},
        {QStringLiteral("Comet"), QStringLiteral("ai.perplexity.comet"), {}},
    };
    return browsers;
}

std::optional<QUrl> browserFor(const QString& title, Workspace& workspace)
{
    for (const Browser& browser : browserIDs()) {
        if (browser.title != title)
            continue;
        // The ids are tried in the order listed and the first one the workspace knows is taken, so
        // "firefox" comes before "firefox-esr".
        for (const QString& id : browser.desktopIds) {
            if (const auto app = workspace.application(id))
                return app->url();
        }
        return std::nullopt; // the first entry with that title decides
    }
    return std::nullopt;
}

} // namespace TargetRules

} // namespace vantle::palette
