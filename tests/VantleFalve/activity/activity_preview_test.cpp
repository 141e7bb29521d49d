// The Activity preview: `vantle-falve --render-activity-preview` run as a
// process for each fixture without a display, and what the panel shows in a
// preview render for the forced section and job.
#include "VantleFalve/activity/ActivityView.h"
#include "VantleFalve/activity/ActivityViewModel.h"
#include "VantleFalve/activity/JobListView.h"
#include "VantleFalve/client/AppRenderMode.h"
#include "VantleFalve/decisions/InlineDecisionsModel.h"
#include "VantleFalve/render/PreviewData.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "falve_process.h"

using namespace vantle;

namespace {

using falveprocess::meanLightness;
using falveprocess::ProcessRun;
using falveprocess::render;

// The texts of the content area: its labels, and the rows of a job list.
QStringList labelTexts(const QWidget* root)
{
    QStringList texts;
    // findChildren searches all depths below root, but the jobs of a JobListView are painted rows
    // and have no QLabel to find.
    for (const QLabel* label : root->findChildren<QLabel*>())
        texts << label->text();
    // The cast gives null when the content is another kind of widget, such as a job's detail; then
    // the label texts are the whole answer.
    if (const auto* list = qobject_cast<const JobListView*>(root)) {
        for (int row = 0; row < list->model()->rowCount(); ++row)
            texts << list->rowTexts(row);
    }
    return texts;
}

} // namespace

TEST(ActivityPreviewProcess, EveryFixtureWritesItsOwnPicture)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        QString name;
        QStringList options;
        bool dark;
    };
    // The first case passes no options and expects a dark picture, so it also pins the default
    // appearance.
    const Case cases[] = {
        {"plain", {}, true},
        {"light", {"--appearance", "light"}, false},
        {"empty", {"--fixture", "empty"}, true},
        {"offline", {"--fixture", "offline"}, true},
        {"verdict", {"--fixture", "verdict"}, true},
        {"finished", {"--fixture", "finished"}, true},
    };
    // Maps the hash of a written file to the case that wrote it, so a repeated picture is reported
    // with the name of the earlier case.
    QHash<QByteArray, QString> seen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString path = dir.filePath(c.name + ".png");
        const ProcessRun run = render(QStringList{"--render-activity-preview", path} + c.options, dir.path());
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        // Output is compared whole, with the path and the final newline, and stderr has to stay
        // empty even though the run succeeded.
        EXPECT_EQ(run.out, "render-activity-preview: wrote " + path + "\n");
        EXPECT_EQ(run.err, "");
        const QImage image(path);
        ASSERT_FALSE(image.isNull());
        // Twice 440 x 620 in both directions, the panel size that the surface size test starts
        // from.
        EXPECT_EQ(image.size(), QSize(880, 1240));
        // The two limits leave a gap from 0.3 to 0.7, so a washed-out picture fails in either
        // appearance.
        if (c.dark)
            EXPECT_LT(meanLightness(image), 0.3);
        else
            EXPECT_GT(meanLightness(image), 0.7);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray hash = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
        EXPECT_FALSE(seen.contains(hash)) << "same picture as " << seen.value(hash).toStdString();
        seen.insert(hash, c.name);
    }
    // Values are compared exactly: "Light" is none of them, and renders dark.
    const QString path = dir.filePath("Light.png");
    const ProcessRun run = render({"--render-activity-preview", path, "--appearance", "Light"}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.err, "");
    EXPECT_LT(meanLightness(QImage(path)), 0.3);
}

TEST(ActivityPreviewProcess, AWriteFailureSaysSoAndWritesNothing)
{
    QTemporaryDir dir;
    // The folder "missing" is not created, and opening a file for writing does not create its
    // parent folders, so the write has to fail.
    const QString path = dir.filePath("missing/out.png");
    const ProcessRun run = render({"--render-activity-preview", path}, dir.path());
    EXPECT_EQ(run.exitCode, 1);
    // The prefix alone is compared; the reason that follows it is left open and is printed if the
    // check fails.
    EXPECT_TRUE(run.err.startsWith("render-preview: write failed: ")) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_FALSE(QFile::exists(path));
}

TEST(ActivityPreviewView, ForcedSectionAndJobWinOnlyInAPreviewRender)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto decoded = ActivityResponse::decode(QJsonDocument::fromJson(PreviewData::activityReportText(now)).object());
    ASSERT_TRUE(decoded);
    ActivityViewModel model;
    model.setResponse(*decoded);
    // Differs from the section forced on the first view, so the finished texts can only come from
    // the forced value.
    model.setSection(ActivitySection::working);
    InlineDecisionsModel decisions;

    // The switch is static and outlasts any one view. The checks up to the reset are EXPECTs,
    // which do not leave the test, so a failure among them still reaches the reset. The inner
    // block destroys the preview views before that.
    AppRenderMode::setPreviewRender(true);
    {
        ActivityView finished(&model, &decisions, {}, {std::nullopt, ActivitySection::finished});
        EXPECT_TRUE(labelTexts(finished.content()).contains("Finished work and its results."));
        EXPECT_EQ(finished.projectChooserText(), "All projects");
        // Forcing a section changes which list is shown, not the counts: all three still appear.
        EXPECT_EQ(finished.sectionTexts(), QStringList({"Needs you  0", "Working  2", "Finished  1"}));
        EXPECT_EQ(finished.pinText(), "");

        // A forced job skips the Needs-you section.
        model.setSection(ActivitySection::needsYou);
        ActivityView verdict(&model, &decisions, {}, {QStringLiteral("c"), std::nullopt});
        const QStringList texts = labelTexts(verdict.content());
        EXPECT_TRUE(texts.contains("Prepare release checks"));
        EXPECT_TRUE(texts.contains("Accepted by lead"));
        EXPECT_TRUE(texts.contains("Worker: Codex"));
        EXPECT_TRUE(texts.contains("Selected fixes: Fix launch crash"));
        EXPECT_TRUE(texts.contains("Not selected: Optional color change"));

        // The working section is forced here because the model is still on Needs you, a screen
        // that contentCase keeps even when there is a connection error.
        model.setConnectionError(QStringLiteral("VANTLE's local service could not be reached."));
        ActivityView offline(&model, &decisions, {}, {std::nullopt, ActivitySection::working});
        EXPECT_TRUE(labelTexts(offline.content()).contains("Could not check your work"));
        // The model is shared with the live view below, whose missing job title must not be
        // explained by a leftover error.
        model.setConnectionError(std::nullopt);
    }
    AppRenderMode::setPreviewRender(false);
    // Gets a forced job and a forced section, yet outside a preview render the model's own state
    // decides, which is Needs you with no forced job.
    ActivityView live(&model, &decisions, {}, {QStringLiteral("c"), ActivitySection::finished});
    EXPECT_FALSE(labelTexts(live.content()).contains("Prepare release checks"));
}
