// The palette as a screen reader meets it, on the offscreen platform: the
// accessibility tree of the window is walked on the home view (both quick
// lists) and on each of its five pages (the Ask-a-model page on every
// route), and no control on screen may be nameless, named without a word or
// named by an identifier; the home view's tiles are named by what they show;
// and whenever the palette is shown, the keyboard focus is on a named control
// that is on screen.
#include "palette/app/AppDelegate.h"
#include "palette/app/BrindelHome.h"
#include "palette/app/BrindelWindow.h"
#include "palette/look/Tile.h"
#include "palette/pages/ContextPage.h"
#include "palette/pages/ModelsPage.h"
#include "palette/pages/TargetsPage.h"
#include "platform/Clock.h"
#include "platform/StatusItem.h"
#include "platform/testing/MemoryAccessibility.h"
#include "support/AccessibleNames.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QComboBox>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace vantle;
using namespace vantle::palette;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

bool isControl(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::SpinBox:
        return true;
    default:
        return false;
    }
}

// A name a screen reader can say: a word at least, and no identifier
// ("contextDraft", "inbox_result").
bool sayable(const QString& name, const QString& objectName)
{
    static const QRegularExpression word(QStringLiteral("\\p{L}{2,}"));
    static const QRegularExpression identifier(QStringLiteral("^[a-z][a-z0-9]*([A-Z_.-][A-Za-z0-9]*)+$"));
    return word.match(name).hasMatch() && !identifier.match(name).hasMatch() && name != objectName;
}

// The sayable name of the focused control, when it is on screen.
QString focusedName()
{
    QWidget* focused = QApplication::focusWidget();
    if (!focused || !focused->isVisible())
        return {};
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(focused);
    const QString name = node ? node->text(QAccessible::Name).trimmed() : QString();
    return sayable(name, focused->objectName()) ? name : QString();
}

AppTarget site(const char* name, const char* url)
{
    return AppTarget{name, AppTarget::Kind::destination, QUrl(url), std::nullopt, {}};
}

AppTarget app(const char* name, qint64 pid)
{
    return AppTarget{name, AppTarget::Kind::running, QUrl::fromLocalFile(QStringLiteral("/usr/bin/") + name),
                     AxApplication{pid, name, {}, {}}, {}};
}

class PaletteAccessibility : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
        AppDelegate::Parts parts;
        parts.bundlePath = dir.path() + "/dev";
        parts.resourceDirectory = dir.path() + "/resources";
        parts.homeDirectory = dir.path() + "/home";
        parts.companionBundle = dir.path() + "/none";
        parts.makeStatusItem = [] { return std::make_unique<ScriptedStatusItem>(); };
        parts.accessibility = &ax;
        parts.inboxRuntimes = {dir.path() + "/no-python"};
        parts.inboxInterval = std::chrono::hours(1);
        parts.quit = [] {};
        delegate = std::make_unique<AppDelegate>(parts);
        delegate->applicationDidFinishLaunching();
        delegate->session().setTargets({site("Claude", "https://claude.ai/"), site("ChatGPT", "https://chatgpt.com/"),
                                        site("Grok", "https://grok.com/"), app("Hermes", 7), app("Cursor", 8)});
    }
    void TearDown() override
    {
        delegate.reset();
        qunsetenv("XDG_CONFIG_HOME");
    }

    void expectNamed(const std::string& where)
    {
        SCOPED_TRACE(where);
        const vantle::test::ControlNames found =
            vantle::test::controlNames(delegate->window, vantle::test::NameRules{isControl, sayable});
        EXPECT_GT(found.controls, 3) << "the walk saw nothing";
        EXPECT_TRUE(found.bad.isEmpty()) << found.bad.join(QStringLiteral("\n")).toStdString();
    }

    // Shown in front, active, on whatever it shows now.
    bool shown()
    {
        delegate->presentWindow();
        // The offscreen platform has no window manager to activate it anew.
        QApplication::setActiveWindow(delegate->window);
        return QTest::qWaitForWindowActive(delegate->window) && QApplication::activeWindow() == delegate->window;
    }

    QTemporaryDir dir;
    MemoryAccessibility ax{Clock::system()};
    std::unique_ptr<AppDelegate> delegate;
};

} // namespace

TEST_F(PaletteAccessibility, EveryControlOfTheHomeViewAndEveryPageIsNamedInWords)
{
    AppDelegate& d = *delegate;
    d.displayHome();
    ASSERT_TRUE(shown());
    expectNamed("home view");
    // The agents list; and the tiles are named by what they show.
    d.home()->agents();
    expectNamed("home view, agents");
    for (Tile* tile : d.home()->tiles()) {
        if (tile->isVisible() && tile->text() != QStringLiteral("\u25be")) {
            EXPECT_EQ(tile->accessibleName(), tile->text());
        }
    }
    EXPECT_EQ(d.home()->agentTile()->accessibleName(), QStringLiteral("AI apps"));
    d.home()->agents();
    EXPECT_EQ(d.home()->agentTile()->accessibleName(), QStringLiteral("Agents"));

    for (int tag : {AppDelegate::searchTag, AppDelegate::inboxTag, AppDelegate::toolsTag}) {
        d.openPage(tag);
        expectNamed(d.pages->currentWidget()->objectName().toStdString());
    }
    d.contextPage().showContext();
    expectNamed("context");
    d.openPage(AppDelegate::modelsTag);
    auto* routes = d.models().findChild<QComboBox*>("modelKind");
    ASSERT_TRUE(routes);
    for (int route = 0; route < routes->count(); ++route) {
        routes->setCurrentIndex(route);
        expectNamed("models, " + routes->itemText(route).toStdString());
    }
}

// On every show, whatever was shown or focused before, the keyboard focus
// is on a named control on screen: the home view's falve tile, or on a page
// the control it had there.
TEST_F(PaletteAccessibility, AShownPaletteHasItsFocusOnANamedControlOnScreen)
{
    AppDelegate& d = *delegate;
    d.showPalette();
    ASSERT_TRUE(shown());
    EXPECT_EQ(focusedName(), QStringLiteral("Falve"));

    // Hidden on a page with the focus in its field, and shown again on the
    // home view, as a capture shows it.
    d.openPage(AppDelegate::searchTag);
    EXPECT_EQ(focusedName(), QStringLiteral("Search destinations"));
    d.window->hide();
    d.showPalette();
    ASSERT_TRUE(shown());
    EXPECT_EQ(focusedName(), QStringLiteral("Falve"));
    d.window->hide();
    // Shown again on the page it was left on: its first field.
    d.openPage(AppDelegate::toolsTag);
    ASSERT_TRUE(shown());
    EXPECT_EQ(focusedName(), QStringLiteral("Saved destinations"));
    // Back on the home view from a page.
    d.displayHome();
    EXPECT_EQ(focusedName(), QStringLiteral("Falve"));
}
