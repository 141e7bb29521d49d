// The development bundle of ./run.sh: stand-ins/brindel-demo-bundle lays it
// out from the built programs, and the palette run from it (its resources,
// and the reader beside its program, as the program finds them from its own
// location) assembles a context packet with the stand-in script and reads
// a text, a PDF and an image reference into it.
#include "palette/app/AppDelegate.h"
#include "palette/pages/ContextPage.h"
#include "palette/routes/ProjectContext.h"
#include "platform/testing/FakeWorkspace.h"
#include "platform/StatusItem.h"
#include "support/TextImage.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vantle;
using namespace vantle::palette;

namespace {

class DemoBundle : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        qputenv("XDG_CONFIG_HOME", root.filePath("config").toUtf8());
    }
    void TearDown() override
    {
        delegate.reset();
        qunsetenv("XDG_CONFIG_HOME");
    }

    // What run.sh does: the script prints the program to start.
    QString layOut()
    {
        const QString source = QString::fromUtf8(qgetenv("VANTLE_SOURCE_DIR"));
        const QString build = QString::fromUtf8(qgetenv("VANTLE_BINARY_DIR"));
        QProcess script;
        script.start(source + "/stand-ins/brindel-demo-bundle", {root.filePath("demo"), build});
        if (!script.waitForFinished(30000) || script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0) {
            ADD_FAILURE() << "brindel-demo-bundle failed: " << script.readAllStandardError().toStdString();
            return {};
        }
        return QString::fromUtf8(script.readAllStandardOutput()).trimmed();
    }

    // The palette as that program starts it: its bundle is the program's
    // Contents/.., the reader lies beside the program.
    void startFrom(const QString& program)
    {
        const QDir macOS = QFileInfo(program).absoluteDir();
        AppDelegate::Parts parts;
        parts.bundlePath = QDir::cleanPath(macOS.absoluteFilePath("../.."));
        parts.referenceReader = ProjectContext::readerBeside(macOS.absolutePath());
        parts.companionBundle = root.filePath("none");
        parts.makeStatusItem = [] { return std::make_unique<ScriptedStatusItem>(); };
        parts.inboxInterval = std::chrono::hours(1);
        delegate = std::make_unique<AppDelegate>(parts);
        delegate->setWorkspace(&ws);
        delegate->buildWindow();
    }

    QString file(const QString& name) const { return root.filePath(name); }
    QString summary() const { return delegate->contextPage().findChild<QLabel*>("contextSummary")->text(); }
    QString packet() const { return delegate->contextPage().findChild<QPlainTextEdit*>("contextDraft")->toPlainText(); }

    QTemporaryDir root;
    FakeWorkspace ws;
    std::unique_ptr<AppDelegate> delegate;
};

} // namespace

TEST_F(DemoBundle, ThePaletteFromTheDemoBundleReadsTextPdfAndImageReferences)
{
    const QString program = layOut();
    ASSERT_EQ(program, root.filePath("demo/Brindel.app/Contents/MacOS/vantle-brindel"));
    ASSERT_TRUE(QFileInfo(program).isExecutable());
    startFrom(program);
    EXPECT_EQ(delegate->resourceDirectory(), root.filePath("demo/Brindel.app/Contents/Resources"));

    // The bundle's context packet script answers.
    delegate->contextPage().showContext();
    ASSERT_WAIT_TRUE(summary().startsWith(QStringLiteral("App context")), 20000) << summary().toStdString();

    // Three references, one of each reader.
    {
        QFile notes(file("notes.md"));
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("# Launch notes\nShip on Thursday.\n");
    }
    {
        QPdfWriter writer(file("report.pdf"));
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setResolution(72);
        QPainter painter(&writer);
        painter.drawText(QPointF(40, 80), QStringLiteral("Quarterly report body"));
    }
    ASSERT_TRUE(vantle::test::textImage(QStringLiteral("ROADMAP")).save(file("plan.png"), "PNG"));
    delegate->contextPage().chooseReferenceFiles = [this] {
        return QStringList{file("notes.md"), file("report.pdf"), file("plan.png")};
    };
    delegate->contextPage().addReference();
    // Read, then assembled again: the summary no longer says it is busy.
    ASSERT_WAIT_TRUE(!summary().endsWith(QChar(0x2026)), 60000) << summary().toStdString();
    ASSERT_TRUE(summary().startsWith(QStringLiteral("App context"))) << summary().toStdString();
    EXPECT_TRUE(packet().contains(QStringLiteral("Reference notes.md:\nText excerpt\n# Launch notes")))
        << packet().toStdString();
    EXPECT_TRUE(packet().contains(QStringLiteral("Reference report.pdf:\nPDF text excerpt, up to 10 pages\nPage 1\n"
                                                 "Quarterly report body")))
        << packet().toStdString();
    EXPECT_TRUE(packet().contains(QStringLiteral("Reference plan.png:\nImage text recognized on this computer\nROADMAP")))
        << packet().toStdString();

    // A file that has gone since it was chosen: the reader names it.
    delegate->contextPage().clearExtras();
    delegate->contextPage().chooseReferenceFiles = [this] { return QStringList{file("gone.md")}; };
    delegate->contextPage().addReference();
    ASSERT_WAIT_EQ(summary(), QStringLiteral("gone.md could not be read: no such file or directory."), 20000);
}
