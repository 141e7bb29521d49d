// The Connections preview: the sample table per fixture (in process), and
// `vantle-falve --render-connections-preview` run as a process without a
// display.
#include "VantleFalve/activity/ConnectionRow.h"
#include "VantleFalve/activity/ConnectionsModel.h"
#include "VantleFalve/activity/ConnectionsPreview.h"
#include "VantleFalve/activity/ConnectionsView.h"
#include "VantleFalve/activity/WrappingText.h"
#include "VantleFalve/client/AppRenderMode.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "falve_process.h"

using namespace vantle;

namespace {

using falveprocess::meanLightness;
using falveprocess::ProcessRun;
using falveprocess::render;

// What a user would read in one row, copied into plain strings so that it can be compared with the
// expected table.
struct Visible {
    QString label;
    QString message;
    QStringList buttons; // visible ones, in order
};

// The view is never shown in these tests, so isVisible() would be false for every button.
// isVisibleTo(row) asks whether the button would show if the row did. A row may lack a button,
// hence the null check, and the fixed order of the list makes the texts comparable.
Visible visible(ConnectionRow* row)
{
    Visible v{row->statusLabel()->text(), row->messageLabel()->text(), {}};
    for (QPushButton* b : {row->connectButton(), row->cancelButton(), row->passwordManagerButton(), row->checkButton()})
        if (b && b->isVisibleTo(row))
            v.buttons << b->text();
    return v;
}

} // namespace

TEST(ConnectionsPreviewSamples, GrokFollowsTheFixtureTheOthersStay)
{
    // Set before the first model and view are built, so that all of them are made in preview mode.
    AppRenderMode::setPreviewRender(true);
    struct Case {
        QString fixture;
        QString label;
        QString message;
        QStringList buttons;
    };
    const Case cases[] = {
        {QStringLiteral("unavailable"), QStringLiteral("Not set up"),
         QStringLiteral("Connect to install the official Grok client."), {"Set up Grok", "Check again"}},
        {QStringLiteral("verification"), QStringLiteral("Verification needed"),
         QStringLiteral("Grok sign-in finished. Worker access still needs verification."),
         {"Verify Grok", "Check again"}},
        {QStringLiteral("installing"), QStringLiteral("Installing"),
         QStringLiteral("Installing the verified official Grok client for VANTLE\u2026"), {"Cancel", "Check again"}},
        {QStringLiteral("account"), QStringLiteral("Checking account"),
         QStringLiteral("Checking whether this account can run Grok background work\u2026"),
         {"Cancel", "Check again"}},
        // Exact comparison: anything else is the "unavailable" sample.
        {QStringLiteral("Installing"), QStringLiteral("Not set up"),
         QStringLiteral("Connect to install the official Grok client."), {"Set up Grok", "Check again"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture.toStdString());
        ConnectionsModel model;
        // Fills the model before the view is made, so the rows are built from the sample and no
        // backend is involved.
        configureConnectionsPreviewModel(model, c.fixture);
        ConnectionsView view(&model, {});
        for (ConnectionProvider p : connectionProviders) {
            // A sample must not look as if a call were running: no provider is busy and no button
            // is greyed out, even for "installing".
            EXPECT_FALSE(model.busy(p));
            for (QPushButton* b : view.row(p)->findChildren<QPushButton*>())
                EXPECT_TRUE(b->isEnabled());
        }
        // Both are optional values, so this is true as soon as one of them is set, even to an
        // empty one.
        EXPECT_FALSE(model.claude().attempt_id || model.grok().attempt_id);

        const Visible grok = visible(view.row(ConnectionProvider::Grok));
        EXPECT_EQ(grok.label, c.label);
        EXPECT_EQ(grok.message, c.message);
        EXPECT_EQ(grok.buttons, c.buttons);

        // Claude and Gemini are checked again for each fixture, since the name may change only the
        // Grok row.
        const Visible claude = visible(view.row(ConnectionProvider::Claude));
        EXPECT_EQ(claude.label, QStringLiteral("Connected"));
        EXPECT_EQ(claude.message, QStringLiteral("Claude is ready to help in VANTLE."));
        EXPECT_EQ(claude.buttons, QStringList{"Check again"});
        EXPECT_TRUE(view.row(ConnectionProvider::Claude)->content().labelPrimary);

        const Visible gemini = visible(view.row(ConnectionProvider::Gemini));
        EXPECT_EQ(gemini.label, QStringLiteral("Verification needed"));
        EXPECT_EQ(gemini.message, QStringLiteral("Verify Gemini worker access in VANTLE."));
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments; the one-element list for Claude needs none.
        EXPECT_EQ(gemini.buttons, (QStringList{"Verify Gemini", "Check again"}));
    }
}

TEST(ConnectionsPreviewProcess, WritesTheDarkPngForEveryFixture)
{
    // New and empty for each run, so a file found here was written by this test.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        QStringList extra;
        QString file;
    };
    // The first case passes no fixture at all and gives the picture that the others are compared
    // with.
    const Case cases[] = {
        {{}, QStringLiteral("default.png")},
        {{"--fixture", "installing"}, QStringLiteral("installing.png")},
        {{"--fixture", "account"}, QStringLiteral("account.png")},
        {{"--fixture", "verification"}, QStringLiteral("verification.png")},
    };
    QHash<QString, QImage> images;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        // A relative path is taken against the working directory.
        const ProcessRun run = render(QStringList{QStringLiteral("--render-connections-preview"), c.file} + c.extra, dir.path());
        // Success means exit code 0, one line on standard output naming the path as it was given,
        // and nothing on standard error.
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, QStringLiteral("render-connections-preview: wrote %1\n").arg(c.file));
        EXPECT_EQ(run.err, QString());
        const QImage image(dir.filePath(c.file));
        // Twice the 500 x 570 window in each direction. A file that is missing or unreadable loads
        // as an empty image and stops the test here, before its lightness is measured.
        ASSERT_EQ(image.size(), QSize(1000, 1140));
        EXPECT_LT(meanLightness(image), 0.3);
        // Brought to one format, because images in different formats do not compare as equal even
        // if they look the same.
        images.insert(c.file, image.convertToFormat(QImage::Format_ARGB32));
    }
    // Each fixture draws its own Grok row; "unavailable" is the default.
    EXPECT_NE(images.value("installing.png"), images.value("default.png"));
    // Two fixtures are also compared with each other; differing from the default alone would not
    // show that.
    EXPECT_NE(images.value("installing.png"), images.value("account.png"));
    EXPECT_NE(images.value("verification.png"), images.value("default.png"));

    // Names are compared exactly: "Installing" is none of them, and renders
    // as "unavailable" does.
    const ProcessRun capital = render({"--render-connections-preview", "capital.png", "--fixture", "Installing"}, dir.path());
    // An unknown name is no error: the process succeeds and draws the default picture, pixel for
    // pixel.
    EXPECT_EQ(capital.exitCode, 0) << capital.err.toStdString();
    EXPECT_EQ(QImage(dir.filePath("capital.png")).convertToFormat(QImage::Format_ARGB32), images.value("default.png"));
}

TEST(ConnectionsPreviewProcess, AnUnwritablePathFailsWithoutAFile)
{
    QTemporaryDir dir;
    // Two folder levels are missing, so the file cannot be written unless the program creates
    // them.
    const QString out = dir.filePath(QStringLiteral("missing/folder/connections.png"));
    const ProcessRun run = render({"--render-connections-preview", out}, dir.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, QString());
    EXPECT_TRUE(run.err.startsWith(QStringLiteral("render-connections-preview: "))) << run.err.toStdString();
    EXPECT_TRUE(run.err.endsWith(QLatin1Char('\n')));
    // One line end, and it is the last character, so the message is a single line.
    EXPECT_EQ(run.err.count(QLatin1Char('\n')), 1) << run.err.toStdString();
    // Longer than the bare prefix with its line end, so some reason must follow the prefix; its
    // wording is left open.
    EXPECT_GT(run.err.size(), QStringLiteral("render-connections-preview: \n").size());
    EXPECT_FALSE(QFile::exists(out));
    // The failed run must not leave the first missing folder behind either.
    EXPECT_FALSE(QDir(dir.filePath(QStringLiteral("missing"))).exists());
}
