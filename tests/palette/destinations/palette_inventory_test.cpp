// The destination list over a fake workspace: order, de-duplication and
// naming of applications, saved and built-in links, the native apps placed
// before their websites, the filter, the HTTPS link rule, agent clients and
// the browser table.
#include "palette/destinations/Inventory.h"
#include "platform/testing/FakeWorkspace.h"

#include <gtest/gtest.h>

using namespace vantle;
using namespace vantle::palette;
using Kind = AppTarget::Kind;

namespace {

// The desktop file is named after the id unless `file` says otherwise, as for Hermes Agent, whose
// id is "hermes-agent" while its entry is Hermes.desktop. Only the record is filled in; no file
// has to exist at the path.
InstalledApplication installed(const QString& id, const QString& name, const QString& file = {})
{
    InstalledApplication app;
    app.desktopId = id;
    app.name = name;
    app.path = QStringLiteral("/usr/share/applications/") + (file.isEmpty() ? id + QStringLiteral(".desktop") : file);
    return app;
}

// Reduces each target to its kind and name, so one comparison checks order, kind and duplicates
// together. Address and detail are left out and need checks of their own. A kind other than
// destination or running prints as "installed".
QStringList describe(const QList<AppTarget>& targets)
{
    QStringList out;
    for (const AppTarget& t : targets) {
        const char* kind = t.kind == Kind::destination ? "site" : t.kind == Kind::running ? "running" : "installed";
        out << QStringLiteral("%1 %2").arg(QString::fromLatin1(kind), t.name);
    }
    return out;
}

// The sites that head each inventory list, in order. The tests skip them with mid(websites.size())
// or count past them by index, so a site added here shifts targets.at(6) and the indexes after it.
const QStringList websites{"site ChatGPT", "site Claude", "site Grok", "site Gemini", "site Kimi",
                           "site Microsoft Copilot"};

// The whole target list as the palette builds it.
QList<AppTarget> targetList(Inventory& inventory, const QStringList& saved = {})
{
    QList<AppTarget> all = inventory.targets() + TargetRules::linkTargets(saved);
    // Placement works on the finished list in place, so it comes after the links are appended.
    TargetRules::placeNativeApps(all);
    return all;
}

} // namespace

// Claude is installed and runs twice, yet is expected once, as running. The other three
// applications follow as installed, and the hidden one is missing.
TEST(Inventory, WebsitesThenRunningThenInstalledEachAppOnce)
{
    FakeWorkspace ws;
    const auto claude = installed("com.anthropic.claude", "Claude");
    const auto editor = installed("org.example.Editor", "Editor");
    const auto hermes = installed("hermes-agent", "Hermes Agent", "Hermes.desktop");
    const auto helper = installed("my-claude-helper", "My Claude Helper");
    auto hidden = installed("hidden", "Hidden");
    hidden.noDisplay = true;
    ws.installed = {claude, editor, hermes, helper, hidden};

    // Editor does run, but not as a regular application, so the list must still show it as
    // installed rather than running.
    auto accessory = FakeWorkspace::runningFrom(editor, 11);
    accessory.regular = false;
    // The palette's own process, known by its pid, must not be offered as a destination.
    auto self = FakeWorkspace::runningFrom(installed("vantle-brindel", "VANTLE Brindel"), ws.ownPid);
    auto ended = FakeWorkspace::runningFrom(installed("ended", "Ended"), 12);
    // The process is still among the running ones below, but marked as terminated, which has to be
    // enough to leave it out.
    ws.terminated.insert(12);
    RunningApplication unknown;  // no desktop entry describes it
    unknown.pid = 13;
    unknown.name = QStringLiteral("xterm");
    ws.running = {accessory, FakeWorkspace::runningFrom(claude, 14), self, ended, unknown,
                  FakeWorkspace::runningFrom(claude, 15)};

    Inventory inventory(ws);
    const QList<AppTarget> targets = inventory.targets();
    const QStringList apps{"running Claude", "installed Editor", "installed Hermes", "installed My Claude Helper"};
    EXPECT_EQ(describe(targets), websites + apps);
    // Six websites take indexes 0 to 5, so 6 is the first application.
    const AppTarget& running = targets.at(6);
    EXPECT_EQ(running.url, claude.url());
    ASSERT_TRUE(running.application.has_value());
    // Of the two Claude processes, 14 and 15, the one listed first stands for the application.
    EXPECT_EQ(running.application->pid, 14);
    EXPECT_EQ(running.detail, QStringLiteral("Running \u00B7 com.anthropic.claude"));
    EXPECT_EQ(targets.at(7).detail, QStringLiteral("Installed app \u00B7 org.example.Editor"));
    EXPECT_EQ(targets.at(8).detail, QStringLiteral("Detected native AI / work app \u00B7 hermes-agent"));
    // "Claude" stands in the middle of this name and id, so the detection can't be tied to how
    // they begin. Editor, at index 7, gets the plain wording.
    EXPECT_EQ(targets.at(9).detail, QStringLiteral("Detected native AI / work app \u00B7 my-claude-helper"));
    EXPECT_EQ(targets.at(0).url, QUrl("https://chatgpt.com/"));
    EXPECT_EQ(targets.at(0).detail, "https://chatgpt.com/");
    EXPECT_FALSE(targets.at(0).application.has_value());
}

// One inventory serves every capture: each list shows the applications
// installed and running at that moment.
TEST(Inventory, EachListShowsTheApplicationsOfItsMoment)
{
    FakeWorkspace ws;
    const auto claude = installed("claude", "Claude");
    const auto editor = installed("editor", "Editor");
    ws.installed = {editor};
    Inventory inventory(ws);
    // Asks the same inventory afresh on each call and drops the websites. The workspace changes
    // after the inventory was built, so a list kept from an earlier call would fail the later
    // checks.
    const auto apps = [&] { return describe(inventory.targets()).mid(websites.size()); };
    EXPECT_EQ(apps(), QStringList{"installed Editor"});

    ws.installed = {claude, editor};
    EXPECT_EQ(apps(), (QStringList{"installed Claude", "installed Editor"}));
    // Claude stays installed while it runs; the running entry takes the place of the installed one
    // instead of joining it.
    ws.running = {FakeWorkspace::runningFrom(claude, 30)};
    EXPECT_EQ(apps(), (QStringList{"running Claude", "installed Editor"}));
    ws.running.clear();
    ws.installed = {claude};
    EXPECT_EQ(apps(), QStringList{"installed Claude"});
}

TEST(Inventory, NativeAppsSitBeforeTheirWebsites)
{
    FakeWorkspace ws;
    const auto claude = installed("claude", "Claude");
    const auto chatgpt = installed("chatgpt", "ChatGPT");
    ws.installed = {claude};
    Inventory inventory(ws);

    ws.running = {FakeWorkspace::runningFrom(claude, 20)};
    // Before placement Claude would be at index 6, behind the six websites. It moves to just
    // before its own site, and ChatGPT, with no application here, keeps its site first.
    EXPECT_EQ(describe(targetList(inventory)).mid(0, 4),
              (QStringList{"site ChatGPT", "running Claude", "site Claude", "site Grok"}));

    // ChatGPT runs without being in the installed list, and is placed before its site all the
    // same.
    ws.running = {FakeWorkspace::runningFrom(claude, 20), FakeWorkspace::runningFrom(chatgpt, 21)};
    EXPECT_EQ(describe(targetList(inventory)).mid(0, 5),
              (QStringList{"running ChatGPT", "site ChatGPT", "running Claude", "site Claude", "site Grok"}));
}

TEST(Inventory, SavedLinksComeBeforeBuiltInOnesEachOnce)
{
    FakeWorkspace ws;
    Inventory inventory(ws);
    // Taken from the built-in table so that the same link is both saved and built in. It must
    // appear once, at its saved position, second, and not again among the built-in links.
    const QString perplexity = TargetRules::builtInSiteLinks().first();
    const QStringList saved{"https://example.org/chat", perplexity, "http://plain.example/", "HTTPS://Upper.Example:8443/x"};
    const QList<AppTarget> links = targetList(inventory, saved).mid(websites.size());
    EXPECT_EQ(describe(links), (QStringList{"site example.org", "site www.perplexity.ai", "site upper.example",
                                            "site higgsfield.ai", "site ltx.studio", "site klingai.com",
                                            "site typesafe.ai"}));
    // The detail is the link as stored, which is what removing it compares.
    EXPECT_EQ(links.at(2).detail, "HTTPS://Upper.Example:8443/x");
}

TEST(TargetRules, FilterByNameOrDetail)
{
    const QList<AppTarget> targets{
        {"Claude", Kind::destination, QUrl("https://claude.ai/"), std::nullopt, "https://claude.ai/"},
        {"Editor", Kind::running, QUrl("file:///a.desktop"), std::nullopt, "Running \u00B7 org.gnome.Editor"},
        {"Files", Kind::installed, QUrl("file:///b.desktop"), std::nullopt, "Installed app \u00B7 org.gnome.Files"},
        {"Terminal", Kind::running, QUrl("file:///c.desktop"), std::nullopt, "Running \u00B7 xterm"},
    };
    // The query is trimmed and its case ignored, and a blank one keeps the whole list. "running"
    // is in no name here, so it can match only through the details. Matches keep the list's order.
    const QList<std::pair<QString, QStringList>> cases{
        {"", {"Claude", "Editor", "Files", "Terminal"}},
        {"  \n ", {"Claude", "Editor", "Files", "Terminal"}},
        {"running", {"Editor", "Terminal"}},
        {"ORG.GNOME", {"Editor", "Files"}},
        {" claude ", {"Claude"}},
        {"nothing", {}},
    };
    for (const auto& [query, names] : cases) {
        QStringList got;
        for (const AppTarget& t : TargetRules::filter(targets, query))
            got << t.name;
        EXPECT_EQ(got, names) << query.toStdString();
    }
}

TEST(TargetRules, WebURL)
{
    const QString path8192 = QString(8192 - QStringLiteral("https://a.io/").size(), u'x');
    const QList<std::pair<QString, bool>> cases{
        {"https://example.org/", true},
        {"HTTPS://Example.org:8443/path?q=1#f", true},
        {"https://a.io/" + path8192, true},          // exactly 8192 bytes
        {"https://a.io/" + path8192 + "x", false},   // 8193 bytes
        {"https://a.io/" + QString(4089, QChar(0x00E9)) + "x", true}, // 13 + 8178 + 1 bytes
        {"https://a.io/" + QString(4090, QChar(0x00E9)), false},      // 8193 bytes in 4103 characters
        {"http://example.org/", false},
        {"https://example.org\\@evil.example/", false},
        {"https://exa mple.org/", false},
        {"https://example.org/\x7f", false},
        {"https://example.org/\t", false},
        {"https://user@example.org/", false},
        {"https://user:pw@example.org/", false},
        {"https://:pw@example.org/", false},
        {"https://@example.org/", false},
        // An '@' after the authority (path, query, fragment) is no user information.
        {"https://example.org/people/@ana", true},
        {"https://example.org?to=ana@example.org", true},
        {"https://example.org#@top", true},
        {"https:///path", false},
        // An IPv6 literal is a host; one with a zone id is not (it reads back
        // as another host once written out).
        {"https://[::1]:44/", true},
        {"https://[::1%25eth0]:44/", false},
        {"https://[::1%\u00e90]:44/", false},
        {"example.org", false},
        {"", false},
    };
    for (const auto& [text, ok] : cases)
        EXPECT_EQ(TargetRules::webURL(text).has_value(), ok) << text.left(60).toStdString() << " (" << text.size() << ")";
}

TEST(TargetRules, InboxClientOfApplicationsOnly)
{
    // Case is ignored, and two names can share a client, as "Visual Studio Code" and "Code" do. A
    // website gets none, whatever its name, and neither does an application whose name isn't
    // known.
    const QList<std::tuple<QString, Kind, std::optional<QString>>> cases{
        {"Hermes", Kind::installed, "hermes"},
        {"RABBIT OS3", Kind::running, "rabbit-os3"},
        {"Visual Studio Code", Kind::installed, "vscode-copilot"},
        {"Code", Kind::running, "vscode-copilot"},
        {"Cursor", Kind::destination, std::nullopt},
        {"Cursor Pro", Kind::installed, std::nullopt},
    };
    for (const auto& [name, kind, client] : cases) {
        // Address, application and detail are the same in each case, so only name and kind can
        // decide the result.
        const AppTarget target{name, kind, QUrl("file:///x.desktop"), std::nullopt, {}};
        EXPECT_EQ(TargetRules::inboxClient(target), client) << name.toStdString();
    }
}

TEST(TargetRules, BrowsersResolveToInstalledDesktopEntries)
{
    FakeWorkspace ws;
    const auto esr = installed("firefox-esr", "Firefox ESR");
    const auto chrome = installed("com.google.Chrome", "Google Chrome");
    // Safari has an entry here and must still not resolve, unlike Edge or Brave, which fail below
    // with no entry installed.
    ws.installed = {esr, chrome, installed("safari", "Safari")};
    EXPECT_EQ(TargetRules::browserFor("Firefox", ws), esr.url());
    EXPECT_EQ(TargetRules::browserFor("Google Chrome", ws), chrome.url());
    for (const char* never : {"Safari", "Arc", "Comet", "Microsoft Edge", "Brave", "Default browser", ""})
        EXPECT_FALSE(TargetRules::browserFor(QString::fromLatin1(never), ws).has_value()) << never;
    QStringList titles;
    for (const auto& b : TargetRules::browserIDs())
        titles << b.title;
    // The table keeps its full list and order whatever is installed, so a title in it does not
    // mean that browserFor finds a browser.
    EXPECT_EQ(titles, (QStringList{"Safari", "Google Chrome", "Microsoft Edge", "Firefox", "Brave", "Arc", "Comet"}));
}
