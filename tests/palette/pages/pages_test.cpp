// Each page on its own, without the delegate: built with its hooks, a capture
// session over a fake workspace and plain controls, laid out once, and driven
// through its controls and its model.

#include "palette/pages/ContextPage.h"
#include "palette/pages/InboxPage.h"
#include "palette/pages/ModelsPage.h"
#include "palette/pages/TargetsPage.h"
#include "palette/pages/ToolsPage.h"
#include "palette/trip/CaptureSession.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/testing/FakeWorkspace.h"
#include "platform/testing/MemoryAccessibility.h"
#include "tests/palette/app/palette_fixtures.h"
#include "tests/palette/pages/page_fixtures.h"
#include "tests/support/Wait.h"

#include <QAction>
#include <QApplication>
#include <QProxyStyle>
#include <QScopeGuard>
#include <QStyleFactory>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vantle;
using namespace vantle::palette;
using vantle::palette::testing::installed;
using vantle::palette::testing::pageContent;
using vantle::palette::testing::plainControls;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

class PageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(config.isValid());
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    }

    QTemporaryDir config;
    Defaults defaults{QStringLiteral("pages-test")};
    FakeWorkspace workspace;
    MemoryAccessibility ax{Clock::system()};
    // The capture session the pages read, over the fake workspace.
    CaptureSession session{{&defaults, [this]() -> Workspace& { return workspace; },
                            [this]() -> Accessibility& { return ax; }, {}}};
    QStringList statuses;
};

QPushButton* buttonTitled(QWidget& page, const QString& title)
{
    for (QPushButton* button : page.findChildren<QPushButton*>()) {
        if (button->text() == title)
            return button;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Search

AppTarget site(const QString& name, const QString& url)
{
    return AppTarget{name, AppTarget::Kind::destination, QUrl(url), {}, QUrl(url).host()};
}

class TargetsPageTest : public PageTest {
protected:
    std::unique_ptr<TargetsPage> make()
    {
        TargetsPage::Hooks hooks;
        hooks.defaults = &defaults;
        session.setTargets(targets);
        hooks.session = &session;
        hooks.chosen = [this](const AppTarget& target) { chosen << target; };
        hooks.selectionChanged = [this] { ++selectionChanges; };
        return std::make_unique<TargetsPage>(std::move(hooks), plainControls(), Qt::white);
    }

    QList<AppTarget> targets{site("Claude", "https://claude.ai/"), site("Gemini", "https://gemini.google.com/"),
                             site("Grok", "https://grok.com/")};
    QList<AppTarget> chosen;
    int selectionChanges = 0;
};

// The search filters the table and selects its first row; Return on the
// table or "Use destination" chooses the row, which is remembered.
TEST_F(TargetsPageTest, TheSearchFiltersAndARowIsChosen)
{
    const auto page = make();
    QAction open, back;
    page->build(&open, &back);
    ASSERT_TRUE(pageContent(*page));
    auto* search = page->findChild<QLineEdit*>(QStringLiteral("search"));
    auto* table = page->findChild<QTableView*>(QStringLiteral("table"));
    ASSERT_TRUE(search && table);
    EXPECT_TRUE(pageContent(*page)->isAncestorOf(table));
    page->filterTargets();
    EXPECT_EQ(page->rowCount(), 3);
    EXPECT_EQ(page->selectedRow(), 0);

    const int before = selectionChanges;
    search->setText(QStringLiteral("G"));
    EXPECT_EQ(page->filteredTargets(), (QList<AppTarget>{targets[1], targets[2]}));
    EXPECT_EQ(table->model()->rowCount(), 2);
    EXPECT_EQ(page->selectedTarget(), targets[1]);
    EXPECT_GT(selectionChanges, before);

    page->selectRow(1);
    page->show();
    table->setFocus();
    QTest::keyClick(table, Qt::Key_Return);
    ASSERT_EQ(chosen, QList<AppTarget>{targets[2]});
    EXPECT_EQ(defaults.string(QStringLiteral("brindelDestination")), targets[2].identity());
    buttonTitled(*page, QStringLiteral("Use destination"))->click();
    EXPECT_EQ(chosen.size(), 2);

    // A row the search hides is found again: the search is cleared.
    page->syncRow(targets[0]);
    EXPECT_TRUE(search->text().isEmpty());
    EXPECT_EQ(page->selectedTarget(), targets[0]);

    // Put in quietly, a search does not refilter.
    page->setSearchQuietly(QStringLiteral("Grok"));
    EXPECT_EQ(page->searchText(), QStringLiteral("Grok"));
    EXPECT_EQ(page->rowCount(), 3);
    search->clear();
    search->setText(QStringLiteral("nothing like it"));
    EXPECT_EQ(page->rowCount(), 0);
    EXPECT_FALSE(page->selectedTarget());
}

// Counts the header sections the application's style is asked to size.
class HeaderSizing final : public QProxyStyle {
public:
    HeaderSizing(QStyle* base, int& sized) : QProxyStyle(base), m_sized(sized) {}
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override
    {
        if (type == CT_HeaderSection)
            ++m_sized;
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }

private:
    int& m_sized;
};

// The table shows no header, so none is measured (which opens the bold face
// of the system font): not when the page is made at launch, not when it is
// laid out and shown with its rows, and the rows fill the whole table.
TEST_F(TargetsPageTest, NoHeaderIsMeasuredAndTheRowsFillTheTable)
{
    const QString style = QApplication::style()->name();
    int sized = 0;
    QApplication::setStyle(new HeaderSizing(QStyleFactory::create(style), sized));
    const auto restore = qScopeGuard([&] { QApplication::setStyle(QStyleFactory::create(style)); });

    const auto page = make();
    EXPECT_EQ(sized, 0) << "made";
    QAction open, back;
    page->build(&open, &back);
    page->filterTargets();
    page->resize(500, 300);
    page->show();
    auto* table = page->findChild<QTableView*>(QStringLiteral("table"));
    ASSERT_TRUE(table);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    EXPECT_EQ(sized, 0) << "shown";
    EXPECT_EQ(table->viewport()->geometry(), table->contentsRect());
    EXPECT_EQ(table->visualRect(table->model()->index(0, 0)).width(), table->viewport()->width());
    EXPECT_EQ(table->rowHeight(0), 30);
}

// ---------------------------------------------------------------------------
// Tools

class ToolsPageTest : public PageTest {
protected:
    std::unique_ptr<ToolsPage> make()
    {
        ToolsPage::Hooks hooks;
        hooks.defaults = &defaults;
        hooks.workspace = [this]() -> Workspace& { return workspace; };
        hooks.window = [] { return nullptr; };
        hooks.status = [this](const QString& text) { statuses << text; };
        hooks.selectedTarget = [this] { return selected; };
        // A rebuilt list counts as a refresh, with the search put in quietly
        // before it, if any.
        hooks.session = &session;
        hooks.setSearchQuietly = [this](const QString& search) { quietSearch = search; };
        QObject::connect(&session, &CaptureSession::targetsChanged,
                         [this] { refreshes << std::exchange(quietSearch, std::nullopt); });
        hooks.searchText = [this] { return searchText; };
        return std::make_unique<ToolsPage>(std::move(hooks), plainControls());
    }

    std::optional<AppTarget> selected;
    QList<std::optional<QString>> refreshes;
    std::optional<QString> quietSearch;
    QString searchText;
};

// Laid out once, when built: the browsers offered are those installed then,
// the one remembered is chosen, and a new choice is remembered.
TEST_F(ToolsPageTest, OffersTheInstalledBrowsersAndRemembersTheChoice)
{
    workspace.installed = {installed("firefox-esr", "Firefox ESR")};
    defaults.setString(QStringLiteral("preferredBrowser"), QStringLiteral("Firefox"));
    const auto page = make();
    EXPECT_FALSE(pageContent(*page));

    QAction copyOpen(QStringLiteral("copy"));
    QAction open(QStringLiteral("open"));
    QSignalSpy opened(&open, &QAction::triggered);
    page->build(&copyOpen, &open);
    QWidget* content = pageContent(*page);
    ASSERT_TRUE(content);
    auto* browsers = page->findChild<QComboBox*>(QStringLiteral("browsers"));
    ASSERT_TRUE(browsers);
    EXPECT_TRUE(content->isAncestorOf(browsers));
    ASSERT_EQ(browsers->count(), 2);
    EXPECT_EQ(browsers->itemText(0), QStringLiteral("Default browser"));
    EXPECT_EQ(page->browserTitle(), QStringLiteral("Firefox"));

    browsers->setCurrentIndex(0);
    EXPECT_EQ(defaults.string(QStringLiteral("preferredBrowser")), QStringLiteral("Default browser"));

    // The link and the text are what the hand-off reads; its commands are
    // the page's buttons.
    page->findChild<QLineEdit*>(QStringLiteral("exactURL"))->setText(QStringLiteral("https://claude.ai/chat/a"));
    page->findChild<QPlainTextEdit*>(QStringLiteral("handoff"))->setPlainText(QStringLiteral("draft"));
    EXPECT_EQ(page->conversationLink(), QStringLiteral("https://claude.ai/chat/a"));
    EXPECT_EQ(page->handoffText(), QStringLiteral("draft"));
    ASSERT_TRUE(buttonTitled(*page, QStringLiteral("Open link")));
    buttonTitled(*page, QStringLiteral("Open link"))->click();
    EXPECT_EQ(opened.count(), 1);

    page->show();
    EXPECT_TRUE(browsers->isVisible());
    EXPECT_EQ(pageContent(*page), content);
}

// A saved link filters the list by its host; removing it takes that filter
// away again, but never a search the user typed.
TEST_F(ToolsPageTest, SavingAndRemovingALinkRefreshTheList)
{
    const auto page = make();
    QAction copyOpen, open;
    page->build(&copyOpen, &open);
    auto* sites = page->findChild<QLineEdit*>(QStringLiteral("sites"));
    ASSERT_TRUE(sites);

    sites->setText(QStringLiteral("http://example.org/"));
    buttonTitled(*page, QStringLiteral("Save tool"))->click();
    EXPECT_EQ(statuses.last(), QStringLiteral("Enter a full HTTPS link."));
    EXPECT_TRUE(refreshes.isEmpty());
    EXPECT_EQ(sites->text(), QStringLiteral("http://example.org/"));

    sites->setText(QStringLiteral("  https://example.org/tool  "));
    buttonTitled(*page, QStringLiteral("Save tool"))->click();
    const QStringList saved{QStringLiteral("https://example.org/tool")};
    EXPECT_EQ(defaults.stringList(QStringLiteral("savedSites")), saved);
    EXPECT_EQ(refreshes, (QList<std::optional<QString>>{QStringLiteral("example.org")}));
    EXPECT_TRUE(sites->text().isEmpty());

    // Nothing selected, or a row that is no saved link: nothing removed.
    buttonTitled(*page, QStringLiteral("Remove"))->click();
    selected = AppTarget{QStringLiteral("Other"), AppTarget::Kind::destination, QUrl("https://other.example/"), {},
                         QStringLiteral("https://other.example/")};
    buttonTitled(*page, QStringLiteral("Remove"))->click();
    EXPECT_EQ(statuses.last(), QStringLiteral("Choose a saved tool first."));
    EXPECT_EQ(defaults.stringList(QStringLiteral("savedSites")), saved);

    const struct {
        QString search;
        std::optional<QString> refreshedWith;
    } cases[] = {
        {QStringLiteral("example.org"), QString()}, // the save's filter goes with the link
        {QStringLiteral("exam"), std::nullopt},     // the user's search stays
    };
    for (const auto& c : cases) {
        sites->setText(saved.first());
        buttonTitled(*page, QStringLiteral("Save tool"))->click();
        searchText = c.search;
        selected = AppTarget{QStringLiteral("Tool"), AppTarget::Kind::destination, QUrl(saved.first()), {},
                             saved.first()};
        refreshes.clear();
        buttonTitled(*page, QStringLiteral("Remove"))->click();
        EXPECT_EQ(defaults.stringList(QStringLiteral("savedSites")).value_or(QStringList()), QStringList()) << c.search.toStdString();
        EXPECT_EQ(refreshes, QList<std::optional<QString>>{c.refreshedWith}) << c.search.toStdString();
    }
}

// ---------------------------------------------------------------------------
// Ask a model

class ModelsPageTest : public PageTest {
protected:
    std::unique_ptr<ModelsPage> make()
    {
        ModelsPage::Host host;
        host.resources = config.filePath(QStringLiteral("resources"));
        host.clock = [this]() -> Clock& { return clock; };
        host.show = [this] { ++shown; };
        host.presentWindow = [] {};
        host.hideWindow = [] {};
        host.routeForSelection = [] { return std::optional<std::pair<QString, ModelRoute>>(); };
        host.session = &session;
        host.inboxStatus = [this](const QString& text) { statuses << text; };
        host.controls = plainControls();
        return std::make_unique<ModelsPage>(defaults, std::move(host));
    }

    ManualClock clock;
    int shown = 0;
};

// The request in flight is the page's model: busy while it runs, and a
// result for any request but the current one (cancelled, or overtaken by a
// change of route) is dropped.
TEST_F(ModelsPageTest, OnlyTheCurrentRequestEndsOnThePage)
{
    const auto page = make();
    ModelRequest& request = page->request();
    QSignalSpy busy(&request, &ModelRequest::busyChanged);
    QList<std::function<void(const QString&)>> sent;
    page->kimiSend = [&](const QString&, const QUuid&, std::function<void(const QString&)> done)
        -> std::expected<void, QString> {
        sent << std::move(done);
        return {};
    };
    EXPECT_FALSE(pageContent(*page));
    page->build();
    ASSERT_TRUE(pageContent(*page));
    auto* routes = page->findChild<QComboBox*>(QStringLiteral("modelKind"));
    auto* prompt = page->findChild<QPlainTextEdit*>(QStringLiteral("prompt"));
    auto* answer = page->findChild<QPlainTextEdit*>(QStringLiteral("answer"));
    auto* run = page->findChild<QPushButton*>(QStringLiteral("run"));
    ASSERT_TRUE(routes && prompt && answer && run);
    EXPECT_EQ(routes->count(), int(modelRoutes().size()));

    page->selectRoute(ModelRoute::kimiDesktop);
    EXPECT_EQ(run->accessibleName(), QStringLiteral("Send to Kimi"));
    prompt->setPlainText(QStringLiteral("hello"));
    run->click();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(request.busy());
    EXPECT_EQ(answer->toPlainText(), QString::fromUtf8("Opening Kimi Desktop\u2026"));
    // One request at a time.
    page->connectInstalledAction()->trigger();
    EXPECT_EQ(statuses.last(), QStringLiteral("Finish your current request first."));
    sent.at(0)(QStringLiteral("Sent to Kimi."));
    ASSERT_WAIT_TRUE(!request.busy(), 2000);
    EXPECT_EQ(answer->toPlainText(), QStringLiteral("Sent to Kimi."));
    EXPECT_EQ(busy.count(), 2);

    // Cancelled: the late result is dropped.
    prompt->setPlainText(QStringLiteral("again"));
    run->click();
    ASSERT_TRUE(request.busy());
    buttonTitled(*page, QStringLiteral("Cancel"))->click();
    EXPECT_FALSE(request.busy());
    EXPECT_EQ(answer->toPlainText(), QStringLiteral("Request cancelled locally."));
    sent.at(1)(QStringLiteral("late"));
    QCoreApplication::processEvents();
    EXPECT_EQ(answer->toPlainText(), QStringLiteral("Request cancelled locally."));

    // Another route: the request in flight is cancelled and the page empty.
    prompt->setPlainText(QStringLiteral("third"));
    run->click();
    ASSERT_EQ(sent.size(), 3);
    page->selectRoute(ModelRoute::gpt);
    EXPECT_FALSE(request.busy());
    EXPECT_TRUE(prompt->toPlainText().isEmpty());
    sent.at(2)(QStringLiteral("late"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(answer->toPlainText().isEmpty());
    EXPECT_EQ(busy.count(), 6);
}

// ---------------------------------------------------------------------------
// Agent inbox

class InboxPageTest : public PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        qputenv("VANTLE_INBOX_DIR", config.filePath(QStringLiteral("store")).toUtf8());
        const QString source = QString::fromUtf8(qgetenv("VANTLE_SOURCE_DIR"));
        ASSERT_FALSE(source.isEmpty());
        ASSERT_TRUE(QDir().mkpath(resources()));
        ASSERT_TRUE(QFile::copy(source + "/stand-ins/vantle_inbox.py", resources() + "/vantle_inbox.py"));
    }
    void TearDown() override { qunsetenv("VANTLE_INBOX_DIR"); }

    QString resources() const { return config.filePath(QStringLiteral("resources")); }

    std::unique_ptr<InboxPage> make()
    {
        InboxPage::Host host;
        host.resources = resources();
        host.runtimes = {QStringLiteral("/usr/bin/python3")};
        host.show = [] {};
        host.session = &session;
        host.controls = plainControls();
        return std::make_unique<InboxPage>(std::move(host));
    }
};

// The staged requests are the page's list model, which its request picker
// shows: a listing that changes no row leaves the rows (and an open pop-up)
// as they are, and the request staged last is the one selected.
TEST_F(InboxPageTest, TheRequestPickerShowsTheListedRecords)
{
    const auto page = make();
    auto* status = new QLabel;
    QAction connectInstalled;
    page->build({status}, &connectInstalled);
    ASSERT_TRUE(pageContent(*page));
    EXPECT_TRUE(pageContent(*page)->isAncestorOf(status));
    auto* picker = page->findChild<QComboBox*>(QStringLiteral("requestPicker"));
    auto* draft = page->findChild<QPlainTextEdit*>(QStringLiteral("inboxDraft"));
    auto* result = page->findChild<QPlainTextEdit*>(QStringLiteral("inboxResult"));
    ASSERT_TRUE(picker && draft && result);
    EXPECT_EQ(picker->model(), &page->model());
    QSignalSpy rebuilt(&page->model(), &QAbstractItemModel::modelReset);

    const auto stage = [&](const QString& text) {
        page->findChild<QComboBox*>(QStringLiteral("client"))->setCurrentIndex(6); // cursor: no runner
        draft->setPlainText(text);
        QSignalSpy staged(page.get(), &InboxPage::inboxActionFinished);
        QSignalSpy listed(page.get(), &InboxPage::inboxRefreshed);
        page->findChild<QPushButton*>(QStringLiteral("stage"))->click();
        return staged.wait(15000) && (listed.count() > 0 || listed.wait(15000));
    };
    ASSERT_TRUE(stage(QStringLiteral("first")));
    ASSERT_TRUE(stage(QStringLiteral("second")));
    const QList<InboxRecord>& records = page->model().records();
    ASSERT_EQ(records.size(), 2);
    ASSERT_EQ(picker->count(), 2);
    for (int row = 0; row < 2; ++row)
        EXPECT_EQ(picker->itemText(row), InboxRecords::title(records.at(row)));
    const InboxRecord second = *page->selectedRecord();
    EXPECT_EQ(second.client, QStringLiteral("cursor"));
    EXPECT_EQ(picker->currentIndex(), int(records.indexOf(second)));
    EXPECT_TRUE(result->toPlainText().startsWith(QStringLiteral("Request ") + second.id));

    // The same listing again: no row rebuilt, the selection kept.
    const int rebuilds = int(rebuilt.count());
    QSignalSpy listed(page.get(), &InboxPage::inboxRefreshed);
    page->refreshInbox();
    ASSERT_TRUE(listed.wait(15000));
    EXPECT_EQ(rebuilt.count(), rebuilds);
    EXPECT_EQ(page->selectedRecord(), second);

    // Revoked: the list shrinks, and with none left nothing is selected.
    for (int left = 1; left >= 0; --left) {
        QSignalSpy revoked(page.get(), &InboxPage::inboxActionFinished);
        page->revokeInbox();
        ASSERT_TRUE(revoked.wait(15000));
        ASSERT_WAIT_TRUE(page->model().records().size() == left && !page->inboxRefreshRunning(), 15000);
        EXPECT_EQ(picker->count(), left);
    }
    EXPECT_FALSE(page->selectedRecord());
    EXPECT_EQ(result->toPlainText(), QStringLiteral("No staged request. Nothing is shared."));
}

// ---------------------------------------------------------------------------
// Context

class ContextPageTest : public PageTest {
protected:
    std::unique_ptr<ContextPage> make()
    {
        ContextPage::Hooks hooks;
        hooks.defaults = &defaults;
        hooks.window = [] { return nullptr; };
        hooks.reveal = [] {};
        hooks.hideWindow = [] {};
        // Nothing captured from Notes, no destination chosen.
        session.setPrevious(AxApplication{5, QStringLiteral("Notes"), {}, {}});
        hooks.session = &session;
        hooks.requesting = [] { return false; };
        hooks.ask = [](ModelRoute, const QString&) { return false; };
        hooks.replyThroughTrip = [] {};
        hooks.stage = [this](const std::optional<QString>& client, const QString& packet) {
            staged << client.value_or(QStringLiteral("-")) + u' ' + packet;
        };
        auto page = std::make_unique<ContextPage>(std::move(hooks), plainControls());
        // Each assembly is answered by the test, in any order.
        page->startAssembly = [this](const QVariantMap& source, std::function<void(const ContextPage::ContextAnswer&)> done) {
            sources << source;
            assemblies << std::move(done);
            return std::make_unique<QObject>();
        };
        return page;
    }

    static ContextResult built(const QString& packet)
    {
        ContextResult result;
        result.packet = packet;
        result.model = QStringLiteral("claude");
        result.alternatives = QStringList{QStringLiteral("claude")};
        result.reason = QStringLiteral("fits");
        return result;
    }

    QList<QVariantMap> sources;
    QList<std::function<void(const ContextPage::ContextAnswer&)>> assemblies;
    QStringList staged;
};

// The packet under review is the page's model: only the current revision's
// assembly fills it, an edited packet is rebuilt only when the user says so,
// and what is sent is what the user reviewed.
TEST_F(ContextPageTest, OnlyTheCurrentRevisionFillsThePacketUnderReview)
{
    const auto page = make();
    ContextPacket& packet = page->model();
    QSignalSpy packets(&packet, &ContextPacket::packetChanged);
    page->build();
    ASSERT_TRUE(pageContent(*page));
    auto* draft = page->findChild<QPlainTextEdit*>(QStringLiteral("contextDraft"));
    auto* task = page->findChild<QLineEdit*>(QStringLiteral("contextTask"));
    auto* carry = page->findChild<QPushButton*>(QStringLiteral("carry"));
    auto* reason = page->findChild<QLabel*>(QStringLiteral("contextReason"));
    ASSERT_TRUE(draft && task && carry && reason);

    // Without a capture, the source is the source application's name.
    page->showContext();
    ASSERT_EQ(assemblies.size(), 1);
    EXPECT_EQ(sources.at(0).value(QStringLiteral("app")), QStringLiteral("Notes"));
    EXPECT_EQ(sources.at(0).value(QStringLiteral("task")), QString());

    // A newer revision before the first answers: the older answer is dropped.
    task->setText(QStringLiteral("summarise"));
    page->rebuildContext();
    ASSERT_EQ(assemblies.size(), 2);
    EXPECT_EQ(packet.source().value(QStringLiteral("task")), QStringLiteral("summarise"));
    assemblies.at(0)(built(QStringLiteral("stale")));
    EXPECT_TRUE(packet.packet().isEmpty());
    EXPECT_TRUE(draft->toPlainText().isEmpty());
    assemblies.at(1)(built(QStringLiteral("fresh")));
    EXPECT_EQ(packet.packet(), QStringLiteral("fresh"));
    EXPECT_EQ(draft->toPlainText(), QStringLiteral("fresh"));
    EXPECT_EQ(packets.count(), 1);
    EXPECT_FALSE(carry->isEnabled()); // no destination

    // Edits kept when the user keeps them: no assembly starts.
    draft->setPlainText(QStringLiteral("fresh, edited"));
    page->confirmRebuild = [] { return false; };
    page->rebuildContext();
    EXPECT_EQ(assemblies.size(), 2);
    buttonTitled(*page, QStringLiteral("Agent inbox"))->click();
    EXPECT_EQ(staged, QStringList{QStringLiteral("- fresh, edited")});

    // A task typed after the packet was built must be included first.
    task->setText(QStringLiteral("translate"));
    buttonTitled(*page, QStringLiteral("Agent inbox"))->click();
    EXPECT_EQ(reason->text(), QStringLiteral("Press Update to include your new task."));
    EXPECT_EQ(staged.size(), 1);

    // A reset forgets the packet; the next showing assembles again.
    page->resetContext();
    EXPECT_TRUE(packet.packet().isEmpty());
    EXPECT_TRUE(packet.source().isEmpty());
    EXPECT_TRUE(draft->toPlainText().isEmpty());
    assemblies.at(1)(built(QStringLiteral("late")));
    EXPECT_TRUE(packet.packet().isEmpty());
    page->showContext();
    EXPECT_EQ(assemblies.size(), 3);
}

} // namespace
