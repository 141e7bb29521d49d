// The palette window on the offscreen platform: pages, navigation and
// heights, keys, the home logic, the status menu and closing.
#include "palette/pages/ContextPage.h"
#include "palette/pages/InboxPage.h"
#include "palette/pages/ModelsPage.h"
#include "palette/pages/TargetsPage.h"
#include "palette/pages/ToolsPage.h"
#include "palette/app/AppDelegate.h"
#include "palette/destinations/BrindelBundle.h"
#include "palette/app/BrindelHome.h"
#include "palette/app/BrindelWindow.h"
#include "palette/app/PaletteLayout.h"
#include "palette/app/SiblingMigration.h"
#include "palette/look/KeyTableView.h"
#include "palette/look/Tile.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/testing/MemoryAccessibility.h"
#include "platform/StatusItem.h"

#include <QAbstractButton>
#include <QAction>
#include <QBackingStore>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "support/Wait.h"

using namespace vantle;
using namespace vantle::palette;

namespace {

// A website target carries no AxApplication, so no process id ties it to the app the palette was
// called from.
AppTarget site(const char* name, const char* url)
{
    return AppTarget{name, AppTarget::Kind::destination, QUrl(url), std::nullopt, {}};
}

AppTarget running(const char* name, qint64 pid)
{
    return AppTarget{name, AppTarget::Kind::running, QUrl::fromLocalFile(QStringLiteral("/usr/bin/") + name),
                     AxApplication{pid, name, {}, {}}, {}};
}

// A paint device that draws nothing and keeps the text of every run a
// painter draws on it, at the resolution of the widget it stands in for.
class TextRecorder final : public QPaintDevice {
public:
    // The resolution is copied from the widget so that text measured for this device comes out as
    // wide as on the widget; otherwise a host could be cut here and not on screen, or the other
    // way round.
    explicit TextRecorder(const QWidget* like) : m_dpiX(like->logicalDpiX()), m_dpiY(like->logicalDpiY()) {}
    ~TextRecorder() override = default;
    QPaintEngine* paintEngine() const override { return &m_engine; }
    // The runs are joined without a separator, so a host that was drawn in several runs can still
    // be found as one string.
    QString drawn() const { return m_engine.texts.join(QString()); }

protected:
    // QPainter and the font code ask the device for these values. The size is fixed and larger
    // than a table row needs, while the resolution comes from the widget.
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return 2000;
        case PdmHeight:
            return 200;
        case PdmWidthMM:
            // Pixels to millimetres in whole numbers: 25.4 mm per inch becomes 254 over ten times
            // the resolution. At 96 dpi the width is 508000 / 960 = 529 mm.
            return 2000 * 254 / (m_dpiX * 10);
        case PdmHeightMM:
            return 200 * 254 / (m_dpiY * 10);
        case PdmNumColors:
            return 0;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmPhysicalDpiX:
            return m_dpiX;
        case PdmDpiY:
        case PdmPhysicalDpiY:
            return m_dpiY;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            // Qt expects the pixel ratio here as a fixed-point integer, so the plain ratio of 1 is
            // returned multiplied by Qt's own scale.
            return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    struct Engine final : QPaintEngine {
        // Claiming every feature keeps QPainter from emulating missing ones with other drawing
        // calls, so text arrives at drawTextItem as text.
        Engine() : QPaintEngine(AllFeatures) {}
        // A false result would leave the painter inactive, and nothing would be recorded.
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        // The one drawing call that keeps something: runs are appended in the order they are
        // painted.
        void drawTextItem(const QPointF&, const QTextItem& item) override { texts << item.text(); }
        Type type() const override { return User; }
        QStringList texts;
    };
    int m_dpiX;
    int m_dpiY;
    // Mutable because paintEngine() is const in Qt's interface but must hand out a pointer through
    // which the painter changes the engine.
    mutable Engine m_engine;
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes googletest skip the test body, so no palette is launched
        // without a directory to work in.
        ASSERT_TRUE(dir.isValid());
        // Set before any delegate exists, so that whatever looks up the XDG configuration
        // directory lands in the test's own directory and not in the user's.
        qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
    }
    void TearDown() override
    {
        // The delegate goes first, while the variable still points into the temporary directory;
        // anything it does on destruction still sees the test's configuration. The statusItem
        // pointer must not be used after this.
        delegate.reset();
        qunsetenv("XDG_CONFIG_HOME");
    }

    // Builds and launches a palette, replacing the one before. With companion set, a minimal
    // companion bundle is written to disk first, because the launch decides whether the work board
    // is available. Without a bundle argument the palette runs from "dev" in the temporary
    // directory, which does not count as installed. The reference holds until the delegate is
    // reset or make() is called again.
    AppDelegate& make(bool companion = false, std::optional<QString> bundle = std::nullopt)
    {
        const QString falve = dir.path() + "/Vantle.app/Contents/Helpers/VANTLE Falve.app";
        if (companion) {
            QDir().mkpath(falve + "/Contents");
            QFile plist(falve + "/Contents/Info.plist");
            // EXPECT and not ASSERT: the fatal form returns without a value, which does not
            // compile in a function that returns a reference.
            EXPECT_TRUE(plist.open(QIODevice::WriteOnly));
            plist.write(R"(<?xml version="1.0"?><plist version="1.0"><dict>)"
                        R"(<key>CFBundleIdentifier</key><string>app.vantle.Falve</string></dict></plist>)");
        }
        AppDelegate::Parts parts;
        parts.bundlePath = bundle.value_or(dir.path() + "/dev");
        parts.resourceDirectory = dir.path() + "/resources";
        parts.homeDirectory = dir.path() + "/home";
        parts.running = runningApps;
        // The path is passed even when no companion was written; it then names nothing on disk and
        // the work board stays off. With findCompanion the part is left unset, so the delegate has
        // to work the path out from bundlePath.
        if (!findCompanion)
            parts.companionBundle = falve;
        // The delegate receives ownership of the item; the fixture keeps a plain pointer to click
        // it and read its tooltip, image and menu count.
        parts.makeStatusItem = [this] {
            auto item = std::make_unique<ScriptedStatusItem>();
            statusItem = item.get();
            return item;
        };
        parts.accessibility = &ax;
        // Nothing is created at this path, so the inbox has no runtime to start, and the interval
        // of an hour keeps a repeated listing out of the test's short run.
        parts.inboxRuntimes = {dir.path() + "/no-python"};
        parts.inboxInterval = std::chrono::hours(1);
        // Quitting is counted instead of ending the test program, so a test can ask for it more
        // than once.
        parts.quit = [this] { ++quits; };
        delegate = std::make_unique<AppDelegate>(parts);
        delegate->applicationDidFinishLaunching();
        return *delegate;
    }

    QString currentPage() const { return delegate->pages->currentWidget()->objectName(); }

    // Hands the key straight to the delegate, so the result does not depend on which widget has
    // the focus. The tests read the returned value as whether the key was taken.
    bool key(int code, Qt::KeyboardModifiers modifiers = {})
    {
        QKeyEvent event(QEvent::KeyPress, code, modifiers);
        return delegate->handleKey(&event);
    }

    QTemporaryDir dir;
    // The delegate holds a plain pointer to this object. It is declared before the delegate and so
    // destroyed after it.
    MemoryAccessibility ax{Clock::system()};
    ScriptedStatusItem* statusItem = nullptr;
    int quits = 0;
    bool findCompanion = false; // look for VANTLE Falve from the palette's bundle
    std::unique_ptr<AppDelegate> delegate;

    // Reports one running bundle, process 77, at the path in sibling. A request to end it is only
    // recorded, and isRunning() says at once that it is gone, so nothing has to wait for a real
    // process to exit.
    struct FakeRunning final : RunningBundles {
        QList<qint64> asked;
        QList<RunningBundle> list() override { return {{77, sibling, "org.orvenco.vantle.tarrow"}}; }
        void terminate(qint64 pid) override { asked << pid; }
        bool isRunning(qint64) override { return false; }
        QString sibling;
    };
    // Shared with the delegate and created before it, so a test can set the sibling's path ahead
    // of the launch and still read the recorded requests after the delegate is reset.
    std::shared_ptr<FakeRunning> runningApps = std::make_shared<FakeRunning>();
};

} // namespace

TEST_F(WindowTest, PagesNavigationAndHeights)
{
    AppDelegate& d = make();
    ASSERT_TRUE(d.window);
    EXPECT_FALSE(d.window->isVisible()); // launch leaves it hidden
    EXPECT_TRUE(d.window->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(d.contentView(), d.home());
    EXPECT_EQ(d.window->size(), QSize(484, 313));

    const QStringList ids{"falve", "inbox", "models", "tools", "context"};
    const QStringList labels{"Falve", "Agent inbox", "Ask a model", "Tools", ""};
    ASSERT_EQ(d.pages->count(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(d.pages->widget(i)->objectName(), ids.at(i));
        EXPECT_EQ(d.pages->widget(i)->property("pageLabel").toString(), labels.at(i));
    }
    QStringList titles;
    QList<int> tags;
    for (QAbstractButton* b : d.navButtons) {
        titles << b->text();
        tags << b->property("tag").toInt();
    }
    // The buttons do not stand in page order: a tag is the page's index in the stack, so "Models"
    // comes second but opens page 2. The context page, index 4, has no button in this list.
    EXPECT_EQ(titles, (QStringList{"Search", "Models", "Inbox", "Tools"}));
    EXPECT_EQ(tags, (QList<int>{0, 2, 1, 3}));

    // A known corner away from the origin, so the geometry checks below would notice a resize that
    // moves the window.
    d.window->move(40, 30);
    d.presentWindow();
    // The search page comes last: the check after the loop expects index 0 to be still current
    // when tag 4 is refused.
    for (int tag : {1, 2, 3, 0}) {
        d.openPage(tag);
        EXPECT_EQ(d.contentView(), d.detailRoot);
        EXPECT_EQ(d.pages->currentIndex(), tag);
        EXPECT_EQ(d.window->geometry(), QRect(40, 30, detailWidth, pageHeight(tag))) << tag;
        for (QAbstractButton* b : d.navButtons)
            EXPECT_EQ(b->property("current").toBool(), b->property("tag").toInt() == tag);
    }
    d.openPage(4); // no listed button has tag 4: nothing happens
    EXPECT_EQ(d.pages->currentIndex(), 0);

    // The context page through its unlisted tag-4 button.
    d.contextPage().showContext();
    EXPECT_EQ(currentPage(), QStringLiteral("context"));
    EXPECT_EQ(d.window->geometry().top(), 30);
    // The page wants 516 pixels but gets no more than the screen offers: 516 on a screen with 800
    // available, 480 on one with 480.
    EXPECT_EQ(d.window->height(), std::min(516, d.window->screen()->availableGeometry().height()));
    // The context page has no listed button, so the mark of the page opened before must be cleared
    // and not left behind.
    for (QAbstractButton* b : d.navButtons)
        EXPECT_FALSE(b->property("current").toBool());
    EXPECT_EQ(d.contextPage().findChild<CommandButton*>("carry")->text(), QStringLiteral("Carry to app"));

    // Home again: 484 x 313 with the top-left corner kept.
    d.displayHome();
    EXPECT_EQ(d.window->geometry(), QRect(40, 30, 484, 313));
}

// A page is laid out the first time it is shown or handed out for use, and
// only then; once laid out it stays as it is, however often it comes back.
TEST_F(WindowTest, EachPageIsLaidOutOnceOnFirstShowOrUse)
{
    AppDelegate& d = make();
    // The page's one content widget, or null while the page is not laid out. A layout holding any
    // number of items but one also gives null, so a page filled twice would count as not laid out.
    const auto content = [&](int tag) -> QWidget* {
        QLayout* layout = d.pages->widget(tag)->layout();
        return layout && layout->count() == 1 ? layout->itemAt(0)->widget() : nullptr;
    };
    const auto laidOut = [&] {
        QList<int> tags;
        for (int tag = 0; tag < d.pages->count(); ++tag)
            if (content(tag))
                tags << tag;
        return tags;
    };
    // None at launch, though the inbox listing starts then.
    EXPECT_EQ(laidOut(), QList<int>{});

    d.presentWindow();
    d.openPage(AppDelegate::toolsTag);
    QWidget* tools = content(AppDelegate::toolsTag);
    ASSERT_TRUE(tools);
    EXPECT_TRUE(tools->isVisible());
    EXPECT_TRUE(tools->isAncestorOf(d.toolsPage().findChild<QComboBox*>("browsers")));
    EXPECT_EQ(laidOut(), (QList<int>{AppDelegate::toolsTag}));

    // Used before it was ever shown: laid out first, then shown as it is.
    EXPECT_FALSE(d.models().findChild<QPlainTextEdit*>("prompt")->isVisibleTo(d.window));
    // The call to models() just above was the use that laid the page out; openPage had not been
    // called for it yet.
    ASSERT_TRUE(content(AppDelegate::modelsTag));
    EXPECT_TRUE(content(AppDelegate::modelsTag)->isAncestorOf(d.models().findChild<QPlainTextEdit*>("prompt")));
    QWidget* models = content(AppDelegate::modelsTag);

    // Tools and models come round again after other pages, and inbox and search are shown for the
    // first time. A page laid out anew would hold two items or, as the pointer checks below would
    // show, a different content widget.
    for (int tag : {AppDelegate::modelsTag, AppDelegate::toolsTag, AppDelegate::searchTag, AppDelegate::inboxTag,
                    AppDelegate::toolsTag, AppDelegate::modelsTag}) {
        d.openPage(tag);
        EXPECT_EQ(d.pages->widget(tag)->layout()->count(), 1) << tag;
    }
    EXPECT_EQ(content(AppDelegate::toolsTag), tools);
    EXPECT_EQ(content(AppDelegate::modelsTag), models);
    d.contextPage().showContext();
    EXPECT_EQ(laidOut(), (QList<int>{0, 1, 2, 3, 4}));
}

// A style sheet costs every control it reaches a set of rules and caches:
// the window's controls, and the lists its choices drop down, are drawn by
// the program's style.
TEST_F(WindowTest, NoControlOfEveryPageIsStyledBySheet)
{
    AppDelegate& d = make();
    d.presentWindow();
    // Pages are laid out on first show, so each has to be opened before its controls can be
    // collected.
    for (int tag : {AppDelegate::searchTag, AppDelegate::inboxTag, AppDelegate::modelsTag, AppDelegate::toolsTag})
        d.openPage(tag);
    d.contextPage().showContext();
    QList<QWidget*> controls = d.window->findChildren<QWidget*>();
    // findChildren returns descendants only, so the window itself is added by hand.
    controls << d.window;
    int lists = 0;
    for (QComboBox* choice : d.window->findChildren<QComboBox*>()) {
        // Qt creates a combo box's list and the popup window around it when view() is first
        // called, which is after the controls were collected; both are therefore added here.
        controls << choice->view() << choice->view()->window();
        ++lists;
    }
    // Keeps the check from passing on nothing: if the pages had not been built, there would be too
    // few lists to look at.
    EXPECT_GE(lists, 5) << "the choices of the inbox, models, tools and context pages";
    for (QWidget* control : std::as_const(controls)) {
        const QString name = QString::fromLatin1(control->metaObject()->className()) + " " + control->objectName();
        EXPECT_TRUE(control->styleSheet().isEmpty()) << name.toStdString();
        // The sheet text is only set on the widget a sheet was given to. A widget reached by a
        // sheet of its parent or of the application shows it by its style, which Qt wraps in a
        // QStyleSheetStyle.
        EXPECT_FALSE(control->style()->inherits("QStyleSheetStyle")) << name.toStdString();
    }
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
}

TEST_F(WindowTest, TheHiddenWindowGivesBackItsSurfaceOnlyAfterAWhile)
{
    using namespace std::chrono_literals;
    ManualClock manual;
    AppDelegate& d = make();
    // From here on time for the delegate's wait passes only through advance(), so the limit can be
    // tested to the millisecond without sleeping.
    d.captureClock = &manual;
    QWidget* window = d.window;
    // An empty QSize stands for a window that has no backing store yet, as before its first paint.
    const auto surface = [window] { return window->backingStore() ? window->backingStore()->size() : QSize(); };
    window->show();
    ASSERT_WAIT_EQ(surface(), window->size(), 2000);
    const QSize full = surface();

    // A show soon after a hide (the next capture) finds the surface kept.
    window->hide();
    // One millisecond short of the limit, the last moment at which the surface must still be
    // there.
    manual.advance(AppDelegate::surfaceKeptFor - 1ms);
    EXPECT_EQ(surface(), full);
    window->show();
    // This runs well past the moment at which the first hide would have released the surface, so
    // the show must have called that release off.
    manual.advance(AppDelegate::surfaceKeptFor * 2);
    EXPECT_EQ(surface(), full) << "a shown window keeps its surface";

    // The wait starts again at each hide.
    window->hide();
    // Counted from the first hide, the limit is long past; the surface survives only because the
    // wait began anew with this hide.
    manual.advance(AppDelegate::surfaceKeptFor - 1ms);
    EXPECT_EQ(surface(), full);
    // The last millisecond completes the wait, so the release comes exactly at the limit and not
    // after it.
    manual.advance(1ms);
    EXPECT_EQ(surface(), AppDelegate::releasedSurfaceSize) << "the hidden window still holds its surface";

    // The next show paints into a new one of the window's size.
    window->show();
    ASSERT_WAIT_EQ(surface(), window->size(), 2000);
}

TEST_F(WindowTest, KeysOfTheWindow)
{
    AppDelegate& d = make();
    d.presentWindow();
    // With Ctrl held the slash is not the search key: it is not taken and the home view stays.
    EXPECT_FALSE(key(Qt::Key_Slash, Qt::ControlModifier));
    EXPECT_EQ(d.contentView(), d.home());
    EXPECT_TRUE(key(Qt::Key_Slash));
    EXPECT_EQ(d.contentView(), d.detailRoot);
    EXPECT_EQ(currentPage(), QStringLiteral("falve"));
    // Escape works in two steps: from a page it goes back to the home view with the window still
    // shown, and from the home view it hides the window.
    EXPECT_TRUE(key(Qt::Key_Escape));
    EXPECT_EQ(d.contentView(), d.home());
    EXPECT_TRUE(d.window->isVisible());
    EXPECT_TRUE(key(Qt::Key_Escape));
    EXPECT_FALSE(d.window->isVisible());
    EXPECT_TRUE(d.window); // hidden, never destroyed
}

TEST_F(WindowTest, AClosedWindowIsOnlyHiddenAndARelaunchShowsIt)
{
    AppDelegate& d = make();
    d.openPage(3);
    d.presentWindow();
    d.window->close();
    EXPECT_FALSE(d.window->isVisible());
    ASSERT_TRUE(d.window);
    EXPECT_EQ(d.pages->count(), 5);
    // A relaunch shows the home view, although the tools page was opened earlier in this run.
    d.applicationShouldHandleReopen();
    EXPECT_TRUE(d.window->isVisible());
    EXPECT_EQ(d.contentView(), d.home());
}

TEST_F(WindowTest, StatusMenuAndTheWorkBoardWithoutTheCompanion)
{
    AppDelegate& d = make(false);
    ASSERT_TRUE(statusItem);
    EXPECT_EQ(statusItem->toolTip(), QStringLiteral("VANTLE Brindel 1.7.0 \u00b7 Ctrl + Alt + Space"));
    EXPECT_FALSE(statusItem->image().isNull());
    // Separators are listed as "-", so one comparison covers titles, order and grouping.
    QStringList titles;
    for (QAction* a : d.statusMenu()->actions())
        titles << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(titles, (QStringList{"Capture active context", "Choose destination\u2026",
                                   "Return (Ctrl+Alt+BackSpace)", "-", "Open work board", "-",
                                   "Quit VANTLE Brindel"}));
    // Decided at launch: off.
    EXPECT_FALSE(d.workBoardAction()->isEnabled());
    // No tooltip of its own (a menu item's tooltip falls back to its title).
    EXPECT_EQ(d.workBoardAction()->toolTip(), QStringLiteral("Open work board"));

    d.displayHome();
    // The tile is found by the start of its text, so anything that follows "Board" does not matter
    // here.
    const auto board = std::find_if(d.home()->tiles().cbegin(), d.home()->tiles().cend(),
                                    [](Tile* t) { return t->text().startsWith(QStringLiteral("Board")); });
    ASSERT_NE(board, d.home()->tiles().cend());
    EXPECT_FALSE((*board)->isEnabled()); // the home view's board tile follows the item

    // A left click on the status item opens the menu too, and opens it once.
    statusItem->click(StatusItem::Click::Left);
    EXPECT_EQ(statusItem->popUps, 1);
    // The Ctrl+Q the menu shows beside "Quit" works while it is open.
    d.statusMenu()->show();
    // Sent to the menu itself, since an open menu is what receives the keys.
    QKeyEvent ctrlQ(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier);
    QCoreApplication::sendEvent(d.statusMenu(), &ctrlQ);
    // Waits because the quit may come after sendEvent has returned, once the menu has closed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return quits == 1; }, 2000));
    EXPECT_FALSE(d.statusMenu()->isVisible());
    // The last item is "Quit", as the list of titles above shows; its own trigger raises the count
    // from 1 to 2.
    d.statusMenu()->actions().last()->trigger();
    EXPECT_EQ(quits, 2);
}

TEST_F(WindowTest, TheWorkBoardWithTheCompanion)
{
    AppDelegate& d = make(true);
    int opened = 0;
    // The real handler is taken off first, so triggering the item only counts and does not try to
    // open a work board on the test computer.
    QObject::disconnect(d.workBoardAction(), &QAction::triggered, nullptr, nullptr);
    QObject::connect(d.workBoardAction(), &QAction::triggered, [&] { ++opened; });
    EXPECT_TRUE(d.workBoardAction()->isEnabled());
    EXPECT_EQ(d.workBoardAction()->toolTip(), QString::fromUtf8("Open this computer\u2019s VANTLE work board"));
    d.workBoardAction()->trigger();
    EXPECT_EQ(opened, 1);
}

TEST_F(WindowTest, TheCompanionIsFoundInsideTheMainAppThePaletteRunsFrom)
{
    // Installed under any prefix: VANTLE Falve lies in the same Vantle.app.
    findCompanion = true;
    // make() writes the companion inside this same Vantle.app and, with findCompanion set, does
    // not pass its path, so an enabled item shows that the delegate found it from its own bundle
    // path.
    AppDelegate& d = make(true, dir.path() + "/Vantle.app");
    EXPECT_TRUE(d.workBoardAction()->isEnabled());
    // The two cases of the lookup: a palette run from a Vantle.app looks inside that bundle, one
    // run from another bundle falls back to the fixed path.
    EXPECT_EQ(BrindelBundle::companionPathFor(QStringLiteral("/usr/local/Vantle.app")),
              QStringLiteral("/usr/local/Vantle.app/Contents/Helpers/VANTLE Falve.app"));
    EXPECT_EQ(BrindelBundle::companionPathFor(QStringLiteral("/home/u/build/demo/Brindel.app")),
              QString(BrindelBundle::companionPath));
}

TEST_F(WindowTest, EveryControlHasItsBehaviour)
{
    AppDelegate& d = make();
    // No button of the pages and no menu item says it is missing.
    ASSERT_TRUE(d.window);
    QList<QAbstractButton*> buttons = d.window->findChildren<QAbstractButton*>();
    // The pages join the window when one is first opened.
    ASSERT_TRUE(d.detailRoot);
    // Until a page is opened, the pages are not below the window and its search for buttons misses
    // them, so they are collected from their own root.
    if (!d.window->isAncestorOf(d.detailRoot))
        buttons << d.detailRoot->findChildren<QAbstractButton*>();
    // contextPage() and models() lay their pages out when called, which makes these buttons exist;
    // they are added by hand because the list was gathered before that.
    buttons << d.contextPage().findChild<CommandButton*>("ask") << d.contextPage().findChild<CommandButton*>("carry") << d.models().findChild<CommandButton*>("run");
    const QString missing = QStringLiteral("Not available in this version yet.");
    for (QAbstractButton* button : std::as_const(buttons))
        EXPECT_NE(button->toolTip(), missing) << button->text().toStdString();
    for (QAction* item : d.statusMenu()->actions())
        EXPECT_NE(item->toolTip(), missing) << item->text().toStdString();

    // A button triggers its page's command.
    int sent = 0;
    QAction* carry = d.contextPage().carryAction();
    // Removes the real command, so the click is counted and nothing is carried to another app.
    QObject::disconnect(carry, &QAction::triggered, nullptr, nullptr);
    QObject::connect(carry, &QAction::triggered, [&] { ++sent; });
    // click() does nothing on a disabled button, so the button is enabled whatever the state of
    // the page.
    d.contextPage().findChild<CommandButton*>("carry")->setEnabled(true);
    d.contextPage().findChild<CommandButton*>("carry")->click();
    EXPECT_EQ(sent, 1);

    // Position 2 follows from the menu order: capture, choose, return.
    QAction* back = d.statusMenu()->actions().at(2);
    EXPECT_EQ(back->text(), QStringLiteral("Return (Ctrl+Alt+BackSpace)"));
    EXPECT_TRUE(back->isEnabled());
}

TEST_F(WindowTest, HomeDestinationQuickTargetsAndMode)
{
    AppDelegate& d = make();
    // Later lines pick targets by position: 2 is Notes, the source app. A lower-case "cursor"
    // stands before the last website on purpose, to test both the matching of names and the order
    // of the tiles.
    d.session().setTargets({site("ChatGPT", "https://chatgpt.com/"), site("Claude", "https://claude.ai/"),
                    running("Notes", 40), site("Grok", "https://grok.com/"), running("cursor", 41),
                    site("Gemini", "https://gemini.google.com/")});

    // The chosen destination is the source app itself: the remembered one.
    d.session().setPrevious(AxApplication{40, "Notes", {}, {}});
    // Notes is now both source and chosen destination, as its process id 40 is also that of the
    // previous app.
    d.session().setChosenURL(d.session().targets().at(2).url);
    d.defaults().setString("brindelDestination", "https://grok.com/");
    d.displayHome();
    EXPECT_EQ(d.home()->destination()->text(), QStringLiteral("Grok"));
    // The replacement is not just shown: displayHome() also writes it back as the session's
    // choice.
    EXPECT_EQ(d.session().chosenURL(), QUrl("https://grok.com/"));
    EXPECT_EQ(d.home()->source()->text(), QStringLiteral("Notes"));

    // Nothing remembered that fits: Claude; its own quick tile is left out,
    // and a name that differs only in case is offered.
    d.session().setChosenURL(d.session().targets().at(2).url);
    // No target has this address, so the remembered choice cannot be used and the next fallback is
    // taken.
    d.defaults().setString("brindelDestination", "https://gone.example/");
    d.displayHome();
    EXPECT_EQ(d.home()->destination()->text(), QStringLiteral("Claude"));
    QStringList quick;
    for (const AppTarget& t : d.quickTargets(d.session().homeDestination()))
        quick << t.name;
    // Claude is missing as the destination and Notes as the source. "cursor" comes after Gemini
    // although it stands before it in the targets.
    EXPECT_EQ(quick, (QStringList{"ChatGPT", "Grok", "Gemini", "cursor"}));

    // The source is the only target: it is shown anyway.
    d.session().setTargets({running("Claude", 40)});
    d.session().setPrevious(AxApplication{40, "Claude", {}, {}});
    d.session().setChosenURL(std::nullopt);
    d.displayHome();
    EXPECT_EQ(d.home()->destination()->text(), QStringLiteral("Claude"));

    // Agents twice returns to the same list.
    d.session().setTargets({site("Claude", "https://claude.ai/"), running("Hermes", 7), running("Cursor", 8)});
    d.session().setPrevious(std::nullopt);
    d.displayHome();
    const QList<AppTarget> before = d.home()->quick();
    d.home()->agents();
    // The tile names the list it leads to, so while the agents are shown it offers the AI apps.
    EXPECT_EQ(d.home()->agentTile()->text(), QStringLiteral("AI apps"));
    d.home()->agents();
    // The whole lists are compared, so order and contents must both come back.
    EXPECT_EQ(d.home()->quick(), before);
    EXPECT_EQ(d.home()->source()->text(), QStringLiteral("This computer"));

    // The mode tile toggles only while trusted; otherwise it asks, which on
    // this desktop turns the accessibility switch on.
    ax.setTrusted(true);
    d.home()->changeMode();
    EXPECT_EQ(d.defaults().boolean("brindelAlwaysChoose"), true);
    ax.setTrusted(false);
    // Without trust the setting stays true instead of flipping to false; the call goes to enabling
    // the transport, which the status line below shows.
    d.home()->changeMode();
    EXPECT_EQ(d.defaults().boolean("brindelAlwaysChoose"), true);
    // Only the end is compared, because the line begins with the shortcut's own status.
    EXPECT_TRUE(d.hotkeyStatus->text().endsWith(QStringLiteral("Selected-text transport enabled.")));
}

// Agents asked for where none is installed: the band of the quick tiles says
// so instead of standing empty; the AI apps bring the tiles back.
TEST_F(WindowTest, TheAgentsListWithoutAgentsSaysThereAreNone)
{
    AppDelegate& d = make();
    d.session().setTargets({site("Claude", "https://claude.ai/"), site("ChatGPT", "https://chatgpt.com/")});
    d.displayHome();
    // isVisibleTo asks whether the label would show if the home view did. The window is not
    // presented in this test, so isVisible would be false in every case.
    EXPECT_FALSE(d.home()->noQuickTargets()->isVisibleTo(d.home()));
    d.home()->agents();
    // Both targets are websites, so the agents list has nothing to offer.
    EXPECT_TRUE(d.home()->quick().isEmpty());
    EXPECT_TRUE(d.home()->noQuickTargets()->isVisibleTo(d.home()));
    EXPECT_EQ(d.home()->noQuickTargets()->text(), QStringLiteral("No agent apps installed."));
    EXPECT_EQ(d.home()->noQuickTargets()->accessibleName(), QStringLiteral("No agent apps installed."));

    // The only agent is the destination itself.
    d.session().setTargets({site("Claude", "https://claude.ai/"), running("Hermes", 7)});
    d.session().setChosenURL(d.session().targets().at(1).url);
    // The agents list is still switched on from before; displayHome() does not reset it. Hermes is
    // the destination and left out, which empties the list and gives the text with "other".
    d.displayHome();
    ASSERT_EQ(d.home()->destination()->text(), QStringLiteral("Hermes"));
    EXPECT_EQ(d.home()->noQuickTargets()->text(), QStringLiteral("No other agent apps installed."));

    // This second call switches back to the AI apps, where Claude fills a tile.
    d.home()->agents();
    EXPECT_FALSE(d.home()->quick().isEmpty());
    EXPECT_FALSE(d.home()->noQuickTargets()->isVisibleTo(d.home()));
}

// What one page said is not shown on the next page the user opens; a
// message that comes with the opening (a refusal that shows the search)
// stays, and so does one on the page shown again.
TEST_F(WindowTest, AnOpenedPageShowsNoMessageOfAnotherPage)
{
    AppDelegate& d = make();
    d.presentWindow();
    d.openPage(AppDelegate::toolsTag);
    d.toolsPage().findChild<QLineEdit*>("sites")->setText(QStringLiteral("https://tool.example/"));
    // Finds a button by its accessible name and takes visible ones only, so a button of the same
    // name on a page not shown is passed over. Returns null when there is none.
    const auto buttonOf = [&](QWidget* page, const QString& title) -> QAbstractButton* {
        for (QAbstractButton* b : page->findChildren<QAbstractButton*>())
            if (b->accessibleName() == title && b->isVisible())
                return b;
        return nullptr;
    };
    QAbstractButton* save = buttonOf(&d.toolsPage(), QStringLiteral("Save tool"));
    ASSERT_TRUE(save);
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_EQ(d.status->text(), QStringLiteral("Saved for future falves."));
    // The same page again: still there.
    QTest::mouseClick(buttonOf(d.detailRoot, QStringLiteral("Tools")), Qt::LeftButton);
    EXPECT_EQ(d.status->text(), QStringLiteral("Saved for future falves."));
    // Home, and its Context tile.
    d.displayHome();
    QTest::mouseClick(buttonOf(d.home(), QStringLiteral("Context")), Qt::LeftButton);
    ASSERT_EQ(currentPage(), QStringLiteral("context"));
    EXPECT_EQ(d.status->text(), QString());
    // The home view has a message label of its own beside the status line of the pages; both must
    // be empty.
    EXPECT_EQ(d.home()->message()->text(), QString());

    // Return on the home view with the source app as the destination: the
    // search opens with the refusal.
    d.session().setTargets({running("Notes", 40)});
    d.session().setPrevious(AxApplication{40, "Notes", {}, {}});
    // Notes is the source app and the only target, so the home view has no other destination to
    // fall back to and Return must be refused.
    d.session().setChosenURL(d.session().targets().at(0).url);
    d.displayHome();
    EXPECT_TRUE(key(Qt::Key_Return));
    EXPECT_EQ(currentPage(), QStringLiteral("falve"));
    // The search page is newly opened here as well, yet its message stays, because it was set by
    // the same action that opened the page.
    EXPECT_EQ(d.status->text(), QStringLiteral("Choose a different app or a website."));
}

TEST_F(WindowTest, TransportIsEnabledOnlyOnRequest)
{
    // Turned off before the launch, so the check after make() would catch a launch that switches
    // it on.
    ax.setTrusted(false);
    AppDelegate& d = make();
    EXPECT_FALSE(ax.isTrusted()); // launch never turns accessibility on
    // A known first line in place of the real registration result, so that the whole text can be
    // compared below.
    d.hotkeyStatus->setText(QStringLiteral("Ctrl+Alt+Space: registered"));
    d.enableTransport();
    EXPECT_TRUE(ax.isTrusted());
    d.enableTransport(); // asked again: the line is not stacked
    EXPECT_EQ(d.hotkeyStatus->text(), QStringLiteral("Ctrl+Alt+Space: registered\nSelected-text transport enabled."));
}

TEST_F(WindowTest, StageButtonFollowsTheClient)
{
    AppDelegate& d = make();
    // client is the position in the inbox's client list, reply the state of the "allowReply" box,
    // and title the name the stage button must then have.
    struct Case {
        int client;
        bool reply;
        const char* title;
    };
    // At position 0 the reply box decides between running and plain staging. Position 4 gets its
    // own title without a reply, and position 6 stays with the plain one even with a reply
    // allowed.
    const Case cases[] = {{0, true, "Stage & run Hermes"}, {0, false, "Stage reviewed text"},
                          {4, false, "Stage & open Rabbit"}, {6, true, "Stage reviewed text"}};
    for (const Case& c : cases) {
        d.inbox().findChild<QComboBox*>("client")->setCurrentIndex(c.client);
        d.inbox().findChild<QCheckBox*>("allowReply")->setChecked(c.reply);
        // Called directly, so the title is settled before it is read, however the two controls
        // report their changes.
        d.inbox().updateStage();
        EXPECT_EQ(d.inbox().findChild<CommandButton*>("stage")->accessibleName(), QString::fromUtf8(c.title));
    }
}

TEST_F(WindowTest, OnlyAnInstalledLaunchMigratesAndShowsThePaletteASecondLater)
{
    QDir().mkpath(dir.path() + "/resources");
    // Set before the first launch: the sibling is then running for both palettes, so the first
    // one's empty list of requests means it did not ask, not that it found nothing.
    runningApps->sibling = dir.path() + "/home/Applications/VANTLE Tarrow.app";

    // A copy anywhere else: no migration, the window stays hidden.
    AppDelegate& dev = make();
    // Longer than the second after which an installed palette shows itself, so a window wrongly
    // scheduled to appear would be visible by now.
    QTest::qWait(1300);
    EXPECT_TRUE(runningApps->asked.isEmpty());
    EXPECT_FALSE(dev.window->isVisible());
    EXPECT_FALSE(dev.defaults().contains("shortcutRegistration"));
    // The first palette is gone before the second starts, while the configuration directory stays.
    // The absence of "shortcutRegistration" was therefore checked beforehand.
    delegate.reset();

    AppDelegate& installed = make(false, QStringLiteral("/opt/Vantle.app"));
    EXPECT_TRUE(installed.isInstalled());
    EXPECT_EQ(runningApps->asked, QList<qint64>{77}); // the sibling was asked to quit
    // Checked straight after the launch: the window is still hidden and appears only later, within
    // the wait below.
    EXPECT_FALSE(installed.window->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return installed.window->isVisible(); }, 3000));
    EXPECT_EQ(installed.contentView(), installed.home());
    EXPECT_EQ(installed.defaults().string("shortcutRegistration"), installed.hotkeyStatus->text());
    // The installed clients were asked to connect, once.
    EXPECT_EQ(installed.defaults().boolean("didConnect12"), true);
}

// Each website row draws its host whole when the row has room for it; the
// cut ("claude.\u2026") is kept for a host longer than the row allows.
TEST_F(WindowTest, TheTargetTableDrawsWebsiteHostsWholeWhenTheyFit)
{
    AppDelegate& d = make();
    d.session().setTargets({site("Claude", "https://claude.ai/"), site("ChatGPT", "https://chatgpt.com/"),
                    site("Grok", "https://grok.com/"), site("Gemini", "https://gemini.google.com/"),
                    site("Kimi", "https://www.kimi.com/"), site("Perplexity", "https://perplexity.ai/"),
                    site("Microsoft Copilot", "https://copilot.microsoft.com/"),
                    site("Higgsfield", "https://higgsfield.ai/"), site("LTX Studio", "https://ltx.studio/"),
                    site("Kling AI", "https://klingai.com/"), site("TypeSafe", "https://typesafe.ai/"),
                    site("Long", "https://a-very-long-host-name-that-cannot-fit.example.com/")});
    d.presentWindow();
    d.openPage(0);
    // Refills the list from the targets just set, and the events processed next let the layout
    // settle before widths are read.
    d.targetsPage().filterTargets();
    QCoreApplication::processEvents();
    ASSERT_EQ(d.targetsPage().filteredTargets().size(), d.session().targets().size());
    auto* table = d.targetsPage().findChild<QTableView*>("table");
    ASSERT_TRUE(table);
    // In a narrow table hosts that ought to fit would be cut too, and the failures below would say
    // nothing about the drawing.
    ASSERT_GT(table->viewport()->width(), 300);

    for (int row = 0; row < d.targetsPage().filteredTargets().size(); ++row) {
        const QString host = d.targetsPage().filteredTargets().at(row).url.host();
        SCOPED_TRACE(host.toStdString());
        const QModelIndex index = table->model()->index(row, 0);
        QStyleOptionViewItem option;
        option.initFrom(table->viewport());
        // The rectangle starts at the origin with the full viewport width; only the height comes
        // from the real row. Rows scrolled out of view are thus drawn like the others.
        option.rect = QRect(0, 0, table->viewport()->width(), table->visualRect(index).height());
        TextRecorder device(table->viewport());
        QPainter painter(&device);
        // Painting through the delegate shows the text as it is really drawn, cut or whole; the
        // model would always give it uncut.
        table->itemDelegate()->paint(&painter, option, index);
        painter.end();
        const QString drawn = device.drawn();
        // The limit of 40 only tells the test data apart: the long host has 49 characters, the
        // longest of the others, copilot.microsoft.com, has 21.
        if (host.size() > 40) {
            EXPECT_FALSE(drawn.contains(host)) << drawn.toStdString();
            EXPECT_TRUE(drawn.contains(QChar(0x2026))) << drawn.toStdString();
        } else {
            EXPECT_TRUE(drawn.contains(host)) << drawn.toStdString();
            EXPECT_TRUE(drawn.contains(d.targetsPage().filteredTargets().at(row).name)) << drawn.toStdString();
        }
    }
}
