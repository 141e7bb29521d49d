// The plain hand-off through the palette delegate, over a fake workspace on
// the offscreen platform: what is opened with what, the status lines, the
// focus check, saved links, the import rule and the making and ending of the
// one trip.
#include "palette_fixtures.h"
#include "palette/pages/ModelsPage.h"
#include "palette/trip/CaptureSession.h"
#include "palette/trip/ContextTrip.h"
#include "palette/trip/PlainHandoff.h"
#include "palette/pages/TargetsPage.h"
#include "palette/pages/ToolsPage.h"
#include "palette/app/AppDelegate.h"
#include "palette/app/BrindelHome.h"
#include "palette/look/Tile.h"
#include "palette/app/BrindelWindow.h"
#include "palette/destinations/Inventory.h"
#include "palette/policy/Policy.h"
#include "platform/Defaults.h"
#include "platform/Clock.h"
#include "platform/testing/FakeWorkspace.h"
#include "platform/testing/MemoryAccessibility.h"
#include "support/Wait.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QMessageBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace vantle;
using namespace vantle::palette;
using vantle::palette::testing::installed;
using namespace std::chrono_literals;

namespace {

// Each test gets a palette of its own over a fake workspace that records every open in
// ws.requests, so a test can check what was asked for without starting a program. Tests drive the
// delegate's parts directly and read the result from the status line, the defaults and those
// requests.
class Handoff : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(config.isValid());
        // Set before the delegate is made, so that whatever it resolves from XDG_CONFIG_HOME lands
        // in the temporary directory and not in the user's own settings.
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        AppDelegate::Parts parts;
        parts.bundlePath = config.filePath("Brindel.app");
        parts.resourceDirectory = config.filePath("resources");
        delegate = std::make_unique<AppDelegate>(parts);
        delegate->setWorkspace(&ws);
        // Shortened so that the tests need not sit out the real delay. The failed-open test relies
        // on this value: its wait of 100 ms is five times as long.
        delegate->plainHandoff().focusCheckDelay = 20ms;
        delegate->buildWindow();
        // The list is filled only after the window was built, so the targets have to be refreshed
        // before choose("Editor") can find anything. For the same reason the browsers pop-up may
        // not hold Firefox yet; selectBrowser makes up for that.
        ws.installed = {editor, firefox, installed("hermes", "Hermes")};
        delegate->session().refreshTargets();
    }

    // Takes the first target with exactly this name and sets only the session's chosen URL; the
    // row selected in the table is left alone. brindelFalve goes by the chosen URL, openTarget by
    // the table, so tests of openTarget use syncRow instead. FAIL leaves this helper only: the
    // calling test runs on.
    void choose(const QString& name)
    {
        for (const AppTarget& t : delegate->session().targets()) {
            if (t.name == name) {
                delegate->session().setChosenURL(t.url);
                return;
            }
        }
        FAIL() << "no target " << name.toStdString();
    }

    void selectBrowser(const QString& title)
    {
        // A combo box that is not editable ignores setCurrentText for a title it does not hold,
        // and the previous browser would silently stay chosen. Adding the title first also lets a
        // test choose a browser that is not installed.
        if (delegate->toolsPage().findChild<QComboBox*>("browsers")->findText(title) < 0)
            delegate->toolsPage().findChild<QComboBox*>("browsers")->addItem(title);
        delegate->toolsPage().findChild<QComboBox*>("browsers")->setCurrentText(title);
    }

    QString status() const { return delegate->status->text(); }
    Defaults& defaults() { return delegate->defaults(); }

    QTemporaryDir config;
    FakeWorkspace ws;
    // The id becomes part of the application's path, and requests are compared by the URL made
    // from it. Firefox carries the id firefox-esr, so a test that picks the title "Firefox" also
    // checks that the title is resolved to an installed id.
    const InstalledApplication editor = installed("org.example.Editor", "Editor");
    const InstalledApplication firefox = installed("firefox-esr", "Firefox ESR");
    // Declared last and so destroyed first, while the workspace it was given a pointer to still
    // exists.
    std::unique_ptr<AppDelegate> delegate;
};

} // namespace

TEST_F(Handoff, AnApplicationOpensAndItsFocusIsChecked)
{
    choose("Editor");
    delegate->plainHandoff().brindelFalve();
    ASSERT_EQ(ws.requests.size(), 1);
    EXPECT_EQ(ws.requests.first().application, editor.url());
    EXPECT_TRUE(ws.requests.first().urls.isEmpty());
    // Read before the event loop runs again, so this is the line written on request. The focus
    // check comes later and replaces it, which is why the next status is waited for.
    EXPECT_EQ(status(), "Open requested. No provider receipt.");
    EXPECT_EQ(defaults().string("brindelDestination"), editor.url().toString(QUrl::FullyEncoded));
    ASSERT_WAIT_EQ(status(), QStringLiteral("Opened Editor"), 2000);
    EXPECT_EQ(defaults().boolean("lastNativeFalveVerified"), true);
    EXPECT_EQ(defaults().string("lastNativeFalveTarget"), "Editor");

    // Opened, but something else kept the focus.
    ws.openMakesFrontmost = false;
    // The open itself still succeeds, but Firefox stays in front as process 77. The check compares
    // the front application with the target, and the stored flag must go from true back to false
    // rather than keep the earlier success.
    ws.frontmost = FakeWorkspace::runningFrom(firefox, 77);
    delegate->plainHandoff().brindelFalve();
    ASSERT_WAIT_EQ(status(), QStringLiteral("The system did not confirm focus for Editor"), 2000);
    EXPECT_EQ(defaults().boolean("lastNativeFalveVerified"), false);
}

TEST_F(Handoff, AFailedApplicationOpenStaysOnTheStatusLine)
{
    ws.openError = QStringLiteral("Editor did not open a window.");
    choose("Editor");
    delegate->plainHandoff().brindelFalve();
    ASSERT_WAIT_EQ(status(), QStringLiteral("App open failed: Editor did not open a window."), 2000);
    // A focus check that still ran after the failure would fire within this time and overwrite the
    // reason.
    QTest::qWait(100); // well past the focus check
    EXPECT_EQ(status(), "App open failed: Editor did not open a window.");
    // No value at all, which differs from false: a failed open must not record any focus result.
    EXPECT_FALSE(defaults().boolean("lastNativeFalveVerified").has_value());
}

TEST_F(Handoff, WebsitesOpenInTheChosenBrowserElseTheDefaultOne)
{
    choose("Claude");
    selectBrowser("Firefox");
    delegate->plainHandoff().brindelFalve();
    ASSERT_EQ(ws.requests.size(), 1);
    // The website travels in urls and the browser in application; an open of an application alone
    // has it the other way round, with urls empty.
    EXPECT_EQ(ws.requests.at(0).application, firefox.url());
    EXPECT_EQ(ws.requests.at(0).urls, QList<QUrl>{QUrl("https://claude.ai/")});

    // Chrome is not installed here, and Safari never is: the default browser.
    for (const char* title : {"Google Chrome", "Safari", "Default browser"}) {
        // A title that resolves to nothing installed leaves the application empty, which stands
        // for the system's default browser. The URL is still sent, so a missing browser does not
        // stop the open.
        selectBrowser(QString::fromLatin1(title));
        delegate->plainHandoff().brindelFalve();
        EXPECT_TRUE(ws.requests.last().application.isEmpty()) << title;
        EXPECT_EQ(ws.requests.last().urls, QList<QUrl>{QUrl("https://claude.ai/")}) << title;
    }
    EXPECT_EQ(status(), "Open requested. No provider receipt.");

    // The loop ended on "Default browser", so this open goes to the default handler, and its
    // refusal is reported at once, without waiting.
    ws.defaultHandlerRefuses = true;
    delegate->plainHandoff().brindelFalve();
    EXPECT_EQ(status(), "No browser opened that URL.");
    EXPECT_TRUE(delegate->window->isVisible());

    // A browser that fails later brings the window back with its reason.
    delegate->window->hide();
    // The window was hidden first, so finding it visible afterwards shows that the failure brought
    // it back. The refusal set above does not matter here, as the request names Firefox.
    selectBrowser("Firefox");
    ws.openError = QStringLiteral("Firefox ESR did not open a window.");
    delegate->plainHandoff().brindelFalve();
    ASSERT_WAIT_EQ(status(), QStringLiteral("Firefox ESR did not open a window."), 2000);
    EXPECT_TRUE(delegate->window->isVisible());
}

TEST_F(Handoff, ThePopUpOffersTheBrowsersThatAreInstalledUnderAnyOfTheirIds)
{
    // Firefox under its upstream id and Brave under its reverse-domain one;
    // Chrome and Edge are absent, and Safari, Arc and Comet never resolve.
    ws.installed = {installed("firefox", "Firefox"), installed("com.brave.Browser", "Brave")};
    // A second palette is needed because the fixture's window was built before this list was set.
    // Here the workspace is already filled when buildWindow runs, and the pop-up offers just what
    // is installed, after the default entry.
    AppDelegate::Parts parts;
    parts.bundlePath = config.filePath("Other.app");
    parts.resourceDirectory = config.filePath("resources");
    AppDelegate other(parts);
    other.setWorkspace(&ws);
    other.buildWindow();
    QStringList offered;
    for (int i = 0; i < other.toolsPage().findChild<QComboBox*>("browsers")->count(); ++i)
        offered << other.toolsPage().findChild<QComboBox*>("browsers")->itemText(i);
    EXPECT_EQ(offered, (QStringList{"Default browser", "Firefox", "Brave"}));
}

TEST_F(Handoff, RefusedDestinations)
{
    // The application the text came from.
    ws.running = {FakeWorkspace::runningFrom(editor, 31)};
    delegate->session().refreshTargets();
    // The previous application and the chosen one are now both Editor, process 31. Handing text
    // back to the application it came from is refused with a status line and no request.
    delegate->session().setPrevious(ws.running.first().accessibility());
    choose("Editor");
    delegate->plainHandoff().brindelFalve();
    EXPECT_EQ(status(), "Choose a different app or a website.");
    // An agent that reads the private inbox gets the context page, not an open.
    delegate->session().setPrevious(std::nullopt);
    choose("Hermes");
    delegate->plainHandoff().brindelFalve();
    // Nothing chosen: the search.
    delegate->session().setChosenURL(std::nullopt);
    delegate->plainHandoff().brindelFalve();
    // Checked once for all three calls: neither the refusal, nor the context page, nor the search
    // may leave a request or a trip behind.
    EXPECT_TRUE(ws.requests.isEmpty());
    EXPECT_EQ(delegate->session().trip(), nullptr);
}

TEST_F(Handoff, CopyAndFalveCopiesOnlyAcceptableText)
{
    // openTarget works on the row selected in the table, so the row is set here and not the chosen
    // URL.
    delegate->syncRow(delegate->session().targets().at(1)); // Claude's website
    // Empty text, text of white space only, and text with a null character inside. Each must be
    // refused before anything is opened, as the empty request list shows afterwards.
    for (const QString& bad : {QString(), QStringLiteral("  \n "), QStringLiteral("a") + QChar(0) + "b"}) {
        delegate->toolsPage().findChild<QPlainTextEdit*>("handoff")->setPlainText(bad);
        delegate->plainHandoff().openTarget(true);
        EXPECT_EQ(status(), describe(PolicyError::invalidText));
    }
    EXPECT_TRUE(ws.requests.isEmpty());

    // 65536 characters, one byte each in UTF-8, are still accepted and reach the clipboard whole.
    // The import test below covers the other side of that size with a file of 65537 bytes.
    const QString text(65536, u'x');
    delegate->toolsPage().findChild<QPlainTextEdit*>("handoff")->setPlainText(text);
    delegate->plainHandoff().openTarget(true);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
    EXPECT_EQ(status(), "Open requested; your reviewed text copied. No provider receipt.");
    ASSERT_EQ(ws.requests.size(), 1);
    EXPECT_EQ(ws.requests.first().urls, QList<QUrl>{QUrl("https://claude.ai/")});
}

TEST_F(Handoff, AConversationLinkOnTheToolsPageWinsOverTheTable)
{
    // The page is looked up by its object name, so that the test does not depend on the order of
    // the pages.
    for (int i = 0; i < delegate->pages->count(); ++i) {
        if (delegate->pages->widget(i)->objectName() == "tools")
            delegate->openPage(i);
    }
    ASSERT_EQ(delegate->pages->currentWidget()->objectName(), "tools");
    // The first target is ChatGPT, so a request for claude.ai can only have come from the typed
    // link. Query and fragment must arrive unchanged: "?x=1#p" is part of what is compared.
    delegate->syncRow(delegate->session().targets().at(0));
    delegate->toolsPage().findChild<QLineEdit*>("exactURL")->setText("https://claude.ai/chat/abc?x=1#p");
    delegate->plainHandoff().openTarget(false);
    ASSERT_EQ(ws.requests.size(), 1);
    EXPECT_EQ(ws.requests.first().urls, QList<QUrl>{QUrl("https://claude.ai/chat/abc?x=1#p")});

    // The link is not trimmed: a space before or after it makes it invalid, and so does a host
    // that is not accepted for conversations. An invalid link is an error and does not fall back
    // to the selected row, hence the request count stays at 1.
    for (const char* bad : {" https://claude.ai/", "https://claude.ai/ ", "https://example.org/"}) {
        delegate->toolsPage().findChild<QLineEdit*>("exactURL")->setText(QString::fromLatin1(bad));
        delegate->plainHandoff().openTarget(false);
        EXPECT_EQ(status(), describe(PolicyError::invalidURL)) << bad;
    }
    EXPECT_EQ(ws.requests.size(), 1);

    // The link stays typed, but counts only while the Tools page is shown:
    // on another page and on the home view the selected row opens.
    delegate->toolsPage().findChild<QLineEdit*>("exactURL")->setText("https://claude.ai/chat/abc");
    const auto claude = std::find_if(delegate->session().targets().cbegin(), delegate->session().targets().cend(),
                                     [](const AppTarget& t) { return t.url == QUrl("https://claude.ai/"); });
    ASSERT_NE(claude, delegate->session().targets().cend());
    const std::function<void()> elsewhere[] = {
        [&] { delegate->openPage(0); },
        [&] { delegate->displayHome(); },
    };
    for (const auto& leave : elsewhere) {
        leave();
        ASSERT_TRUE(delegate->contentView() != delegate->detailRoot
                    || delegate->pages->currentWidget()->objectName() != "tools");
        delegate->syncRow(*claude);
        // Counted anew in each round, since the requests pile up over the test. The typed link
        // ends in /chat/abc and the row's URL in /, so the comparison tells which of the two was
        // opened.
        const qsizetype before = ws.requests.size();
        delegate->plainHandoff().openTarget(false);
        ASSERT_EQ(ws.requests.size(), before + 1) << status().toStdString();
        EXPECT_EQ(QUrl::toStringList(ws.requests.last().urls).join(u' ').toStdString(), "https://claude.ai/");
    }
}

TEST_F(Handoff, TheTimerRefreshesTheModeTileOnlyWhileTheHomeViewIsShown)
{
    // Declared before the palette that uses them, so that they outlive it. Trust is switched by
    // hand through ax.
    ManualClock clock;
    MemoryAccessibility ax{clock};
    AppDelegate::Parts parts;
    parts.bundlePath = config.filePath("Other.app");
    parts.resourceDirectory = config.filePath("resources");
    parts.accessibility = &ax;
    AppDelegate other(parts);
    other.setWorkspace(&ws);
    other.buildWindow();
    const auto mode = [&] { return other.home()->modeTile()->text().toStdString(); };
    const std::string disabled = "Enable text transfer";

    ax.setTrusted(true);
    other.displayHome();
    other.presentWindow();
    ASSERT_TRUE(other.window->isVisible());
    // The enabled text is taken from the tile itself; the test needs only that it differs from the
    // disabled one.
    const std::string enabled = mode();
    ASSERT_NE(enabled, disabled);

    // Shown: each tick follows the system's trust.
    ax.setTrusted(false);
    // The tick is called directly instead of waiting for the timer, so each check follows exactly
    // one refresh.
    other.inboxTick();
    EXPECT_EQ(mode(), disabled);
    ax.setTrusted(true);
    other.inboxTick();
    EXPECT_EQ(mode(), enabled);

    // A page in front, then the window hidden: the tile is left as it was.
    ax.setTrusted(false);
    other.openPage(3);
    ASSERT_EQ(other.contentView(), other.detailRoot);
    other.inboxTick();
    EXPECT_EQ(mode(), enabled) << "updated while a page was shown";
    // Trust is given back before the home view returns. Whether or not showing it refreshes the
    // tile, it then reads enabled, and the hidden-window check below starts from a known text.
    ax.setTrusted(true);
    other.displayHome();
    ASSERT_EQ(mode(), enabled);
    other.window->hide();
    ax.setTrusted(false);
    other.inboxTick();
    EXPECT_EQ(mode(), enabled) << "updated while the window was hidden";
}

TEST_F(Handoff, SavedLinksAreStoredOnceAndRemovedByTheirStoredText)
{
    // Saved with spaces around it and then without: both are the same link once trimmed, so the
    // list must hold one entry.
    delegate->toolsPage().findChild<QLineEdit*>("sites")->setText("  https://example.org/tool  ");
    delegate->toolsPage().saveSite();
    delegate->toolsPage().findChild<QLineEdit*>("sites")->setText("https://example.org/tool");
    delegate->toolsPage().saveSite();
    EXPECT_EQ(defaults().stringList("savedSites"), QStringList{"https://example.org/tool"});
    EXPECT_EQ(status(), "Saved for future falves.");
    // Saving also filters the targets by the link's host, which leaves the new link as the
    // selected row. removeSite acts on that selection, so a link can be removed right after it was
    // saved.
    EXPECT_EQ(delegate->targetsPage().findChild<QLineEdit*>("search")->text(), "example.org");
    ASSERT_EQ(delegate->targetsPage().filteredTargets().size(), 1);
    EXPECT_EQ(delegate->targetsPage().selectedTarget()->detail, "https://example.org/tool");

    // Removed at once: the filter the save set goes with it.
    delegate->toolsPage().findChild<QLineEdit*>("sites")->setText("https://tools.example.net/board");
    delegate->toolsPage().saveSite();
    ASSERT_EQ(delegate->targetsPage().findChild<QLineEdit*>("search")->text(), "tools.example.net");
    delegate->toolsPage().removeSite();
    EXPECT_EQ(defaults().stringList("savedSites"), QStringList{"https://example.org/tool"});
    EXPECT_TRUE(delegate->targetsPage().findChild<QLineEdit*>("search")->text().isEmpty());
    EXPECT_EQ(delegate->targetsPage().filteredTargets().size(), delegate->session().targets().size());

    // Plain http is refused, and the text stays in the field so that it can be corrected.
    delegate->toolsPage().findChild<QLineEdit*>("sites")->setText("http://example.org/");
    delegate->toolsPage().saveSite();
    EXPECT_EQ(status(), "Enter a full HTTPS link.");
    EXPECT_EQ(delegate->toolsPage().findChild<QLineEdit*>("sites")->text(), "http://example.org/");

    // A link kept in another spelling than the URL would print.
    defaults().setStringList("savedSites", {"HTTPS://Example.ORG:8443/a", "https://example.org/tool"});
    delegate->session().refreshTargets();
    delegate->targetsPage().findChild<QLineEdit*>("search")->setText("8443");
    ASSERT_EQ(delegate->targetsPage().filteredTargets().size(), 1);
    delegate->toolsPage().removeSite();
    EXPECT_EQ(defaults().stringList("savedSites"), QStringList{"https://example.org/tool"});
    // A search the user typed stays.
    EXPECT_EQ(delegate->targetsPage().findChild<QLineEdit*>("search")->text(), "8443");

    // A built-in website and then an installed application: both give a selected row, but neither
    // is a saved link, so nothing may be removed.
    delegate->targetsPage().findChild<QLineEdit*>("search")->setText("claude");
    delegate->toolsPage().removeSite();
    EXPECT_EQ(status(), "Choose a saved tool first.");
    delegate->targetsPage().findChild<QLineEdit*>("search")->setText("Editor");
    delegate->toolsPage().removeSite();
    EXPECT_EQ(status(), "Choose a saved tool first.");
    EXPECT_EQ(defaults().stringList("savedSites"), QStringList{"https://example.org/tool"});
}

TEST_F(Handoff, ImportKeepsTheDraftWhenTheFileIsRefused)
{
    // The file is closed when the lambda returns, so its data is on disk before the palette opens
    // it.
    auto file = [&](const QString& name, const QByteArray& data) {
        QFile f(config.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return QUrl::fromLocalFile(f.fileName());
    };
    delegate->toolsPage().findChild<QPlainTextEdit*>("handoff")->setPlainText("my draft");
    // One file for each rule: no content, one byte more than 65536, and an extension that is not
    // accepted although the content would be.
    for (const QUrl& refused : {file("empty.md", {}), file("big.md", QByteArray(65537, 'x')), file("a.pdf", "x")}) {
        delegate->toolsPage().importFile(refused);
        EXPECT_EQ(status(), describe(PolicyError::invalidFile)) << refused.toString().toStdString();
        EXPECT_EQ(delegate->toolsPage().findChild<QPlainTextEdit*>("handoff")->toPlainText(), "my draft");
    }
    // The extension is matched whatever its case, and the three bytes of the UTF-8 byte order mark
    // are dropped from the text. The last escape ends before "hello" because h is not a
    // hexadecimal digit.
    delegate->toolsPage().chooseImportFile = [&] { return file("notes.TXT", "\xEF\xBB\xBFhello"); };
    delegate->toolsPage().importText();
    EXPECT_EQ(delegate->toolsPage().findChild<QPlainTextEdit*>("handoff")->toPlainText(), "hello");
    EXPECT_EQ(status(), "Imported your text. Review it before Copy and falve or staging; nothing sent.");
    // An empty URL is what a cancelled choice gives; the draft must stay as it is.
    delegate->toolsPage().chooseImportFile = [] { return QUrl(); };
    delegate->toolsPage().importText();
    EXPECT_EQ(delegate->toolsPage().findChild<QPlainTextEdit*>("handoff")->toPlainText(), "hello");
}

TEST_F(Handoff, OneTripAtATimeAndItsEndCleansUp)
{
    // The trip is the session's: a stand-in records what is asked of it.
    struct Made final : ContextTrip {
        Made(int id, QStringList& calls, std::function<void()> ended, const FieldAnchor& origin,
             const AppTarget& target, CaptureSession& session)
            : ContextTrip(origin, target, session.tripStrip(), std::nullopt, {}, session.tripWorkspace(),
                          session.clock()),
              id(id), calls(calls), ended(std::move(ended))
        {
        }
        // Only the file name is recorded: the path /usr/share/applications/firefox-esr.desktop
        // becomes "firefox-esr.desktop", and no browser becomes "default".
        void start(const std::optional<QUrl>& browser) override
        {
            calls << QStringLiteral("start %1 %2").arg(id).arg(browser ? browser->fileName() : "default");
        }
        void action() override { calls << QStringLiteral("action %1").arg(id); }
        // Calls back as it ends, so that the session does its own clean-up just as for a trip that
        // ended by itself.
        void end() override
        {
            calls << QStringLiteral("end %1").arg(id);
            ended();
        }
        int id;
        QStringList& calls;
        std::function<void()> ended;
    };
    QList<std::shared_ptr<Made>> made;
    QStringList calls;
    // The list made keeps every trip alive after the session has let go of it; the late end of the
    // first one is played from there.
    delegate->session().newTrip = [&](const FieldAnchor& origin, const AppTarget& target,
                                      const std::optional<QString>& packet, std::function<void()> ended) {
        auto m = std::make_shared<Made>(int(made.size()), calls, std::move(ended), origin, target, delegate->session());
        made << m;
        calls << QStringLiteral("make %1 %2 %3").arg(m->id).arg(target.name, packet.value_or("-"));
        return m;
    };
    int cancelled = 0;
    QAction* cancel = delegate->models().cancelAction();
    // The action's own receivers are cut off, so triggering it only counts and no model request is
    // touched.
    QObject::disconnect(cancel, &QAction::triggered, nullptr, nullptr);
    QObject::connect(cancel, &QAction::triggered, [&] { ++cancelled; });

    // A captured field with a selection.
    const FieldAnchor origin(nullptr, AxApplication{5, "Notes", {}, {}}, AxElement(), std::nullopt, std::nullopt,
                             QStringLiteral("text"));
    delegate->session().setAnchor(origin);
    delegate->session().setSelectedText(QStringLiteral("text"));
    choose("Claude");
    selectBrowser("Firefox");
    delegate->plainHandoff().brindelFalve();
    delegate->plainHandoff().brindelFalve(); // the key again: the trip advances
    EXPECT_EQ(calls, (QStringList{"make 0 Claude -", "start 0 firefox-esr.desktop", "action 0"}));
    EXPECT_EQ(defaults().string("brindelDestination"), "https://claude.ai/");

    // A reply trip made while one runs ends the running one first.
    const auto first = made.first();
    // Making a trip uses up the anchor, so it is set again for the second one.
    delegate->session().setAnchor(origin);
    const auto uuid = QUuid::createUuid();
    delegate->models().request().setGeneration(uuid);
    // The same id as the running generation marks the model request as the trip's own. Ending trip
    // 0 therefore cancels it, and the count goes to 1.
    delegate->models().request().setReturnReplyFor(uuid);
    delegate->session().makeTrip(*delegate->session().anchor(), delegate->session().targets().at(0), QStringLiteral("packet"));
    // The first three entries belong to trip 0 and are skipped. The end must come before the new
    // trip is made, and there is no "start 1", as makeTrip alone does not start a trip.
    EXPECT_EQ(calls.mid(3), (QStringList{"end 0", "make 1 ChatGPT packet"}));
    EXPECT_EQ(cancelled, 1);
    EXPECT_FALSE(delegate->session().anchor().has_value());
    EXPECT_FALSE(delegate->models().request().returnReplyFor().has_value());
    ASSERT_NE(delegate->session().trip(), nullptr);

    // The replaced trip's late end changes nothing; the current one's end
    // forgets it and leaves a model request that was not its own running.
    delegate->session().setAnchor(origin);
    // A second call of a callback that has already run once. It must be recognized as not
    // belonging to the current trip, or it would drop trip 1 and the new anchor.
    first->ended();
    EXPECT_NE(delegate->session().trip(), nullptr);
    EXPECT_TRUE(delegate->session().anchor().has_value());
    // This id differs from the generation's, so the request is not the trip's own and the count
    // stays at 1.
    delegate->models().request().setReturnReplyFor(QUuid::createUuid());
    made.at(1)->ended();
    EXPECT_EQ(delegate->session().trip(), nullptr);
    EXPECT_FALSE(delegate->session().anchor().has_value());
    EXPECT_FALSE(delegate->session().selectedText().has_value());
    EXPECT_EQ(cancelled, 1);
}

TEST_F(Handoff, TheWorkBoardRunsTheBridgeScriptWithTheMainAppsPython)
{
    const QString resources = config.filePath("resources");
    QDir().mkpath(resources);
    const QString record = config.filePath("board-args");
    // Writes a shell script that stands in for Python: it puts its arguments into the record file,
    // one to a line, and exits with the given code. The board's command line can so be checked
    // without a real interpreter.
    auto python = [&](const QString& name, int exitCode) {
        const QString path = config.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\nexit %2\n").arg(record).arg(exitCode).toUtf8());
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    };
    // Without the script nothing runs, and the palette says what is missing
    // and where it was looked for.
    delegate->plainHandoff().workBoardPython = python("python-ok", 0);
    delegate->window->hide();
    delegate->plainHandoff().openOriginalActivity();
    QTest::qWait(200);
    EXPECT_FALSE(QFile::exists(record));
    EXPECT_EQ(status(), "Packaged widget_bridge.py is missing (looked for " + resources + "/widget_bridge.py).");
    EXPECT_TRUE(delegate->window->isVisible());
    // Emptied because the last step below waits for any text at all; an old message would end that
    // wait too early.
    delegate->status->clear();

    const QString script = resources + "/widget_bridge.py";
    QFile(script).open(QIODevice::WriteOnly);
    delegate->plainHandoff().openOriginalActivity();
    // The shell creates the record before printf writes to it, so existence alone could let the
    // test read an empty file.
    ASSERT_WAIT_TRUE(QFile::exists(record) && QFileInfo(record).size() > 0, 5000);
    QFile args(record);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    // -I runs Python isolated from the user's environment and -B keeps it from writing bytecode
    // files; both must come before the script, or they would be passed to it as arguments.
    EXPECT_EQ(QString::fromUtf8(args.readAll()), "-I\n-B\n" + script + "\nboard\n");
    // Leaves time for an alert to appear, so that finding none means something.
    QTest::qWait(200);
    auto alert = [] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                return box;
        }
        // The cast gives both returns the same type, which a lambda without a stated return type
        // requires.
        return static_cast<QMessageBox*>(nullptr);
    };
    EXPECT_EQ(alert(), nullptr);

    // A failed run says so in an alert.
    delegate->plainHandoff().workBoardPython = python("python-fails", 3);
    delegate->plainHandoff().openOriginalActivity();
    ASSERT_WAIT_TRUE(alert() != nullptr, 5000);
    EXPECT_EQ(alert()->text(), "Work board unavailable");
    EXPECT_EQ(alert()->informativeText(),
              "The local service did not start. Check the VANTLE login item and try again.");
    alert()->close();

    // A runtime that cannot be started: its reason on the status line.
    delegate->plainHandoff().workBoardPython = config.filePath("no-such-python");
    delegate->plainHandoff().openOriginalActivity();
    ASSERT_WAIT_TRUE(!status().isEmpty(), 5000);
    EXPECT_EQ(status(), "No such file or directory");
}

TEST_F(Handoff, FilteringSelectsTheFirstRowAndAChoiceIsRemembered)
{
    // With no rows there is no selection either, so selectedTarget is empty and has to be checked
    // before use.
    delegate->targetsPage().findChild<QLineEdit*>("search")->setText("zzz-nothing");
    EXPECT_TRUE(delegate->targetsPage().filteredTargets().isEmpty());
    EXPECT_FALSE(delegate->targetsPage().selectedTarget().has_value());
    delegate->targetsPage().chooseResult(); // Return with no rows does nothing
    EXPECT_FALSE(delegate->session().chosenURL().has_value());

    // Spaces around the search and its case are ignored, so this finds the one Gemini row and
    // selects it without a click.
    delegate->targetsPage().findChild<QLineEdit*>("search")->setText("  GEMINI ");
    ASSERT_EQ(delegate->targetsPage().filteredTargets().size(), 1);
    ASSERT_TRUE(delegate->targetsPage().selectedTarget().has_value());
    delegate->targetsPage().chooseResult();
    EXPECT_EQ(delegate->session().chosenURL(), QUrl("https://gemini.google.com/"));
    EXPECT_EQ(defaults().string("brindelDestination"), "https://gemini.google.com/");

    // syncRow empties the search and selects the target's row.
    delegate->syncRow(delegate->session().targets().last());
    EXPECT_TRUE(delegate->targetsPage().findChild<QLineEdit*>("search")->text().isEmpty());
    EXPECT_EQ(delegate->targetsPage().filteredTargets().size(), delegate->session().targets().size());
    EXPECT_EQ(delegate->targetsPage().selectedTarget()->url, delegate->session().targets().last().url);

    // An edited endpoint drops a typed key and leaves the list alone.
    delegate->models().findChild<QLineEdit*>("credential")->setText("secret");
    // The list is narrowed to one row before the endpoint is edited; a handler that also reset the
    // search would bring the other rows back and fail the count below.
    delegate->targetsPage().findChild<QLineEdit*>("search")->setText("editor");
    delegate->models().findChild<QLineEdit*>("endpoint")->setText("https://api.example.org/v1");
    EXPECT_TRUE(delegate->models().findChild<QLineEdit*>("credential")->text().isEmpty());
    EXPECT_EQ(delegate->targetsPage().filteredTargets().size(), 1);
}
