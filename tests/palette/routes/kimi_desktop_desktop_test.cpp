// The Kimi Desktop driver against a real Qt window on a private desktop: the
// composer is found by its placeholder over AT-SPI, filled and read back, one
// space arrives through XTest, and the window's own Send button is pressed.
#include "palette/routes/KimiDesktop.h"
#include "platform/AtspiAccessibility.h"
#include "platform/testing/FakeWorkspace.h"
#include "platform/KeySynth.h"

#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <unistd.h>

using namespace vantle;
using namespace vantle::palette;
using namespace std::chrono_literals;

namespace {

class Helper {
public:
    Helper()
    {
        process.setProgram(QStringLiteral(KIMI_HELPER_APP));
        process.setChildProcessModifier([] { ::setpgid(0, 0); });
        process.start();
        (void)QTest::qWaitFor([this] { return output().contains("ready\n"); }, 15000);
    }
    ~Helper()
    {
        if (process.processId() > 0)
            ::kill(-pid_t(process.processId()), SIGKILL);
        process.waitForFinished(3000);
    }
    QByteArray output()
    {
        m_output += process.readAllStandardOutput();
        return m_output;
    }
    QProcess process;

private:
    QByteArray m_output;
};

// What the driver found of the helper, for a failure's message.
std::string treeState(AtspiAccessibility& ax, const AxApplication& app)
{
    std::string text;
    const auto front = ax.frontmostApplication();
    text += "frontmost pid " + std::to_string(front ? front->pid : 0) + " (helper " + std::to_string(app.pid) + ")";
    const auto application = ax.applicationElement(app);
    text += application ? ", on the accessibility bus" : ", not on the accessibility bus";
    if (application) {
        const auto focused = ax.focusedWindow(*application);
        const auto children = ax.visibleChildren(*application);
        text += focused && !focused->isNull() ? ", a focused window" : ", no focused window";
        text += ", " + std::to_string(children ? children->size() : -1) + " visible children";
    }
    return text;
}

} // namespace

TEST(KimiDesktopOnADesktop, FillsTheComposerTypesASpaceAndPressesSend)
{
    Helper helper;
    ASSERT_TRUE(helper.output().contains("ready\n"));
    const qint64 pid = helper.process.processId();
    AtspiAccessibility ax;
    XTestKeySynth keys;
    // The window manager gives the helper's window the focus.
    ASSERT_TRUE(QTest::qWaitFor([&] { return XTestKeySynth::activeProcess() == pid; }, 10000))
        << "the helper's window never became active";

    QObject context;
    KimiDesktop::Parts parts;
    parts.ax = &ax;
    parts.keys = &keys;
    parts.context = &context;
    std::optional<QString> status;
    const AxApplication app{pid, QStringLiteral("kimi_helper_app"), {}, {}};
    std::expected<void, InboxFailure> started;
    // The accessible tree of a new window may take a moment to show, longer
    // on a loaded machine; the wait ends as soon as the composer is filled.
    (void)QTest::qWaitFor(
        [&] {
            started = KimiDesktop::submit(QStringLiteral("Summarise the thread"), app, parts,
                                          [&](const QString& s) { status = s; });
            return started.has_value();
        },
        30000);
    ASSERT_TRUE(started) << started.error().description().toStdString() << "\n" << treeState(ax, app);
    ASSERT_TRUE(QTest::qWaitFor([&] { return status.has_value(); }, 5000));
    EXPECT_EQ(*status, "Pressed Send in Kimi Desktop. The reply appears in that conversation.");
    ASSERT_TRUE(QTest::qWaitFor([&] { return helper.output().contains("sent:"); }, 5000));
    EXPECT_TRUE(helper.output().contains("key\n"));
    EXPECT_TRUE(helper.output().contains("sent:Summarise the thread")) << helper.output().toStdString();

    // Now the composer holds a draft: it is never overwritten.
    status.reset();
    const auto again = KimiDesktop::submit(QStringLiteral("Other"), app, parts, [&](const QString& s) { status = s; });
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().description(), "Kimi has an unsent draft. Finish it before sending from VANTLE.");
}
