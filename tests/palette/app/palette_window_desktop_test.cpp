// The palette's window under a real window manager (openbox) on the private
// desktop, used as a hand uses it, with xdotool: a click on its background
// (a press and release together, as a touchpad tap gives them) leaves the
// window where it is and the next click works; a press dragged past the
// drag distance moves the window. And as a screen reader meets it, with the
// accessibility layer on: from the first show after launch, the focus
// announced is only ever a named control on screen.
#include "palette/app/AppDelegate.h"
#include "palette/app/BrindelHome.h"
#include "palette/app/BrindelWindow.h"
#include "palette/destinations/AppTarget.h"
#include "palette/look/Tile.h"
#include "palette/trip/CaptureSession.h"
#include "support/XWindowProbe.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace vantle;
using namespace vantle::palette;
using vantle::test::XWindowProbe;

namespace {

bool xdotool(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    // The event loop keeps turning meanwhile: the palette answers the
    // window manager while the pointer moves.
    const bool ended = QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 10000);
    return ended && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool moveTo(const QPoint& global)
{
    return xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())});
}

// Where the X server has the window now, on the root window.
QPoint onScreen(XWindowProbe& x, xcb_window_t window)
{
    QPoint at(-1, -1);
    auto* reply = xcb_translate_coordinates_reply(
        x.connection(), xcb_translate_coordinates(x.connection(), window, x.root(), 0, 0), nullptr);
    if (reply)
        at = QPoint(reply->dst_x, reply->dst_y);
    std::free(reply);
    return at;
}

class PaletteWindowDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(x.wmRuns()) << "needs a window manager (VANTLE_DESKTOP_WM=openbox)";
        ASSERT_TRUE(home.isValid());
        qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
        AppDelegate::Parts parts;
        parts.bundlePath = home.filePath(QStringLiteral("Brindel.app"));
        parts.resourceDirectory = home.filePath(QStringLiteral("resources"));
        parts.companionBundle = home.filePath(QStringLiteral("none"));
        parts.inboxInterval = std::chrono::hours(1);
        parts.quit = [] {};
        palette = std::make_unique<AppDelegate>(parts);
    }
    void TearDown() override
    {
        palette.reset();
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("XDG_CONFIG_HOME");
    }

    // The home view in front, taken on by the window manager, with the
    // keyboard.
    void showHome()
    {
        palette->buildWindow();
        palette->displayHome();
        palette->presentWindow(true);
        id = xcb_window_t(palette->window->winId());
        ASSERT_TRUE(QTest::qWaitFor([&] { return x.managed(id) && palette->window->isActiveWindow(); }, 10000));
        QTest::qWait(100);
    }
    QPoint global(QWidget* widget, const QPoint& at) const { return widget->mapToGlobal(at); }
    Tile* tileNamed(const QString& title) const
    {
        for (Tile* tile : palette->home()->tiles()) {
            if (tile->text() == title)
                return tile;
        }
        return nullptr;
    }

    XWindowProbe x;
    QTemporaryDir home;
    std::unique_ptr<AppDelegate> palette;
    xcb_window_t id = 0;
};

} // namespace

TEST_F(PaletteWindowDesktop, AClickOnTheBackgroundMovesNothingAndTheNextClickWorks)
{
    showHome();
    const QPoint before = onScreen(x, id);
    // Left of the card, on the home view's own background.
    const QPoint background = global(palette->home(), QPoint(6, 120));
    ASSERT_TRUE(moveTo(background));
    ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    QTest::qWait(300);
    // Were the window manager moving the window, it would follow the pointer.
    ASSERT_TRUE(moveTo(background + QPoint(90, 60)));
    QTest::qWait(300);
    EXPECT_EQ(onScreen(x, id), before) << "the window followed the pointer after a click";

    // The next click is the tile's.
    Tile* search = tileNamed(QStringLiteral("Search  /"));
    ASSERT_TRUE(search);
    ASSERT_TRUE(moveTo(global(search, search->rect().center())));
    ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return palette->contentView() == palette->detailRoot; }, 3000))
        << "the click after a click on the background was taken";
    EXPECT_EQ(onScreen(x, id), before);

    // The same on the detail view's background, under the footer.
    const QPoint detail = global(palette->detailRoot, QPoint(palette->detailRoot->width() / 2,
                                                             palette->detailRoot->height() - 5));
    const QPoint there = onScreen(x, id);
    ASSERT_TRUE(moveTo(detail));
    ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    QTest::qWait(300);
    ASSERT_TRUE(moveTo(detail + QPoint(-80, -60)));
    QTest::qWait(300);
    EXPECT_EQ(onScreen(x, id), there);
}

TEST_F(PaletteWindowDesktop, APressDraggedPastTheDragDistanceMovesTheWindow)
{
    showHome();
    const QPoint before = onScreen(x, id);
    const QPoint background = global(palette->home(), QPoint(6, 120));
    ASSERT_TRUE(moveTo(background));
    ASSERT_TRUE(xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}));
    QTest::qWait(100);
    for (int step = 1; step <= 8; ++step) {
        ASSERT_TRUE(moveTo(background + QPoint(10 * step, 6 * step)));
        QTest::qWait(40);
    }
    QTest::qWait(200);
    ASSERT_TRUE(xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
    // The move starts once past the distance: the window goes nearly as far
    // as the pointer did after that.
    const int distance = QApplication::startDragDistance();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QPoint moved = onScreen(x, id) - before;
            return moved.x() >= 80 - distance * 2 && moved.y() >= 48 - distance * 2;
        },
        3000))
        << "moved by " << (onScreen(x, id) - before).x() << ", " << (onScreen(x, id) - before).y();

    // It takes clicks afterwards.
    Tile* search = tileNamed(QStringLiteral("Search  /"));
    ASSERT_TRUE(search);
    ASSERT_TRUE(moveTo(global(search, search->rect().center())));
    ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return palette->contentView() == palette->detailRoot; }, 3000));
}

namespace {

struct Focused {
    QPointer<QObject> object;
    QString name;
    bool visible = false;
};
QList<Focused>* g_focused = nullptr;
QAccessible::UpdateHandler g_next = nullptr;

void noteFocus(QAccessibleEvent* event)
{
    if (g_focused && event->type() == QAccessible::Focus) {
        QAccessibleInterface* node = event->accessibleInterface();
        auto* widget = qobject_cast<QWidget*>(event->object());
        g_focused->append({event->object(), node ? node->text(QAccessible::Name) : QString(),
                           widget && widget->isVisible()});
    }
    if (g_next)
        g_next(event);
}

bool sayable(const QString& name)
{
    static const QRegularExpression word(QStringLiteral("\\p{L}{2,}"));
    return word.match(name).hasMatch();
}

} // namespace

TEST_F(PaletteWindowDesktop, FromTheFirstShowTheFocusIsANamedControlOnScreen)
{
    ASSERT_TRUE(QTest::qWaitFor([] { return QAccessible::isActive(); }, 10000));
    QList<Focused> focused;
    g_focused = &focused;
    g_next = QAccessible::installUpdateHandler(&noteFocus);
    const auto restore = qScopeGuard([] {
        QAccessible::installUpdateHandler(g_next);
        g_next = nullptr;
        g_focused = nullptr;
    });

    // The first show after launch: the destination list arrives with the
    // capture and fills the search page's table, which is not shown.
    palette->buildWindow();
    palette->session().setTargets(
        {AppTarget{QStringLiteral("Claude"), AppTarget::Kind::destination, QUrl(QStringLiteral("https://claude.ai/")),
                   std::nullopt, {}},
         AppTarget{QStringLiteral("ChatGPT"), AppTarget::Kind::destination,
                   QUrl(QStringLiteral("https://chatgpt.com/")), std::nullopt, {}}});
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first show" : "shown again");
        palette->showPalette();
        ASSERT_TRUE(QTest::qWaitFor([&] { return palette->window->isActiveWindow(); }, 10000));
        QTest::qWait(200);
        QWidget* now = QApplication::focusWidget();
        ASSERT_TRUE(now);
        EXPECT_TRUE(now->isVisible());
        EXPECT_EQ(now->accessibleName(), QStringLiteral("Falve"));
        ASSERT_FALSE(focused.isEmpty()) << "no focus was announced";
        for (const Focused& one : std::as_const(focused)) {
            const QString what = one.object ? QString::fromUtf8(one.object->metaObject()->className()) + u' '
                                                  + one.object->objectName()
                                            : QStringLiteral("(gone)");
            EXPECT_TRUE(one.visible) << "announced as the focus while hidden: " << what.toStdString();
            EXPECT_TRUE(sayable(one.name)) << "announced as the focus without a name: " << what.toStdString();
        }
        focused.clear();
        palette->window->hide();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !x.managed(id = xcb_window_t(palette->window->winId())); }, 5000));
        palette->session().setTargets({AppTarget{QStringLiteral("Grok"), AppTarget::Kind::destination,
                                                 QUrl(QStringLiteral("https://grok.com/")), std::nullopt, {}}});
    }
}
