// A web page as the source of the palette's road, on a private desktop with a
// window manager (Xvfb, openbox, session and accessibility buses): a field of
// a page in a browser (Firefox ESR or Chromium, one test program each)
// has a selection; Ctrl+Alt+Space hands it to a Qt editor, the remembered
// destination; text written on there comes back on Ctrl+Alt+BackSpace into
// the page field, after the selection, read back from the page itself. The
// way back brings the browser's window forward without moving the focus
// inside it, so the page field still has its selection when the text comes.
// Both a one-line field and a text area, with one browser start each run.
#include "tests/palette/trip/a11y_apps.h"
#include "palette/app/AppDelegate.h"
#include "palette/app/BrindelWindow.h"
#include "palette/trip/ContextTrip.h"
#include "platform/Defaults.h"
#include "platform/Workspace.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <iostream>

using namespace vantle;
using namespace vantle::palette;
using namespace vantle::test;

namespace {

// The browser of this test program: "firefox" or "chromium".
const QString browserName = QStringLiteral(TRIP_BROWSER);

bool press(const QString& keys) { return xdotool({QStringLiteral("key"), keys}).has_value(); }

PageDriver* startBrowser(const QString& name)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (name == QLatin1String("firefox")) {
        env.insert(QStringLiteral("GNOME_ACCESSIBILITY"), QStringLiteral("1"));
        env.insert(QStringLiteral("MOZ_CRASHREPORTER_DISABLE"), QStringLiteral("1"));
        env.insert(QStringLiteral("MOZ_DISABLE_CONTENT_SANDBOX"), QStringLiteral("1"));
        return new PageDriver(QStringLiteral("firefox-esr"),
                              {QStringLiteral("--no-remote"), QStringLiteral("--new-instance"),
                               QStringLiteral("--profile"), QStringLiteral("{profile}"), QStringLiteral("{url}")},
                              env, [](const QString& profile) {
                                  QFile prefs(profile + QStringLiteral("/user.js"));
                                  if (prefs.open(QIODevice::WriteOnly))
                                      prefs.write(firefoxTestPrefs);
                              });
    }
    QStringList arguments = {QStringLiteral("--force-renderer-accessibility"), QStringLiteral("--disable-gpu"),
                             QStringLiteral("--no-first-run"), QStringLiteral("--disable-background-networking"),
                             QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
                             QStringLiteral("--no-default-browser-check"), QStringLiteral("--password-store=basic"),
                             QStringLiteral("--user-data-dir={profile}"), QStringLiteral("{url}")};
    if (::geteuid() == 0)
        arguments.prepend(QStringLiteral("--no-sandbox"));
    return new PageDriver(QStringLiteral("chromium"), arguments, env);
}

} // namespace

TEST(TripFromABrowser, TheAnswerReturnsIntoThePageFieldAfterTheSelection)
{
    QElapsedTimer took;
    took.start();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString applications = home.filePath(QStringLiteral("data/applications"));
    ASSERT_TRUE(QDir().mkpath(applications));
    {
        QFile entry(applications + QStringLiteral("/vantle-writer.desktop"));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Test Writer\nExec=%1 --name "
                                   "vantle-writer\nStartupWMClass=vantle-writer\n")
                        .arg(QStringLiteral(A11Y_HELPER_APP))
                        .toUtf8());
    }
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());

    HelperDriver writer(QStringLiteral(A11Y_HELPER_APP), {QStringLiteral("--name"), QStringLiteral("vantle-writer")});
    ASSERT_TRUE(writer.ready());
    std::unique_ptr<PageDriver> page(startBrowser(browserName));
    ASSERT_TRUE(page->ready()) << "the browser did not show the page";

    AppDelegate::Parts parts;
    parts.bundlePath = home.filePath(QStringLiteral("Brindel.app"));
    parts.resourceDirectory = home.filePath(QStringLiteral("resources"));
    AppDelegate palette(parts);
    ASSERT_TRUE(palette.accessibility().requestTrust());
    palette.accessibility().setLoadFactor(vantle::test::browserLoadFactor());
    palette.buildWindow();
    palette.registerHotKeys();

    palette.session().refreshTargets();
    const QUrl writerEntry = QUrl::fromLocalFile(applications + QStringLiteral("/vantle-writer.desktop"));
    const auto target = std::find_if(palette.session().targets().cbegin(), palette.session().targets().cend(),
                                     [&](const AppTarget& t) { return t.url == writerEntry; });
    ASSERT_NE(target, palette.session().targets().cend());
    palette.defaults().setString(QStringLiteral("brindelDestination"), target->identity());

    const struct {
        QString field;
        QString placed;
    } fields[] = {
        {QStringLiteral("line"), QStringLiteral("alpha beta beta and more gamma")},
        {QStringLiteral("area"), QStringLiteral("alpha beta\nbeta and more gamma")},
    };
    for (const auto& f : fields) {
        SCOPED_TRACE(f.field.toStdString());
        // "beta" selected in the page field, the browser in front; the
        // writer's editor empty and focused inside its window.
        ASSERT_TRUE(writer.set(QStringLiteral("area"), QString()));
        ASSERT_TRUE(writer.focus(QStringLiteral("area")));
        ASSERT_TRUE(page->reset());
        ASSERT_TRUE(page->set(f.field, QStringLiteral("alpha beta gamma")));
        ASSERT_TRUE(page->activateWindow());
        ASSERT_TRUE(page->focus(f.field));
        ASSERT_TRUE(page->select(f.field, 6, 4));
        ASSERT_TRUE(waitForSelection(palette.workspace(), palette.accessibility(), page->pid(), QStringLiteral("beta")))
            << "front: " << (palette.workspace().frontmostApplication() ? palette.workspace().frontmostApplication()->pid : 0)
            << ", browser " << page->pid();

        ASSERT_TRUE(press(QStringLiteral("ctrl+alt+space")));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return palette.session().trip() && palette.session().trip()->phase() == ContextTrip::Phase::working; }, 30000))
            << "no hand-off: phase " << (palette.session().trip() ? int(palette.session().trip()->phase()) : -1) << ", selection "
            << palette.session().selectedText().value_or(QStringLiteral("none")).toStdString() << ", captured range "
            << (palette.session().anchor() && palette.session().anchor()->range() ? palette.session().anchor()->range()->location : -1) << "+"
            << (palette.session().anchor() && palette.session().anchor()->range() ? palette.session().anchor()->range()->length : -1) << " previous "
            << (palette.session().previous() ? palette.session().previous()->pid : 0) << " shown " << palette.window->isVisible();
        EXPECT_EQ(writer.text(QStringLiteral("area")), QStringLiteral("beta"));

        ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"),
                             QStringLiteral(" and more")}));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return writer.text(QStringLiteral("area")) == QStringLiteral("beta and more"); }, 10000))
            << writer.text(QStringLiteral("area")).toStdString();
        ASSERT_TRUE(press(QStringLiteral("ctrl+alt+BackSpace")));

        EXPECT_TRUE(QTest::qWaitFor([&] { return page->text(f.field) == f.placed; }, 20000))
            << page->text(f.field).toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return palette.session().trip() == nullptr; }, 5000))
            << "the trip still runs: " << (palette.session().trip() ? int(palette.session().trip()->phase()) : -1);
        if (palette.session().trip()) {
            palette.session().trip()->end();
        }
        const auto front = palette.workspace().frontmostApplication();
        ASSERT_TRUE(front.has_value());
        EXPECT_EQ(front->pid, page->pid());
    }
    std::cout << browserName.toStdString() << ": both trips took " << took.elapsed() << " ms\n";

    if (browserName != QLatin1String("chromium"))
        return;
    // Chromium reports a selection after an emoji shifted from its caret: it
    // is not taken, and the palette says so rather than opening without it.
    ASSERT_TRUE(page->set(QStringLiteral("line"), QStringLiteral("héllo 😀 שלום end")));
    ASSERT_TRUE(page->activateWindow());
    ASSERT_TRUE(page->focus(QStringLiteral("line")));
    ASSERT_TRUE(page->select(QStringLiteral("line"), 9, 4)); // "שלום"
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto front = palette.workspace().frontmostApplication();
            if (!front || front->pid != page->pid())
                return false;
            const auto anchor = FieldAnchor::focused(palette.accessibility(), front->accessibility());
            return anchor && anchor->selectionInexact();
        },
        15000));
    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+space")));
    const QString said = QStringLiteral("The selection could not be read exactly and was not taken. Copy it to carry it "
                                        "instead.");
    EXPECT_TRUE(QTest::qWaitFor([&] { return palette.status->text() == said; }, 15000))
        << palette.status->text().toStdString();
    EXPECT_FALSE(palette.session().selectedText().has_value());
    EXPECT_EQ(palette.session().trip(), nullptr);
}
