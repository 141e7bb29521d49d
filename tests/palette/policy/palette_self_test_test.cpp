// "vantle-brindel --self-test" as a process: the real rules pass with one line
// on standard output; a broken rule fails with the rule's message on standard
// error and nothing on standard output.
#include "palette/policy/Policy.h"
#include "palette/policy/SelfTest.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

struct ProcessRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

ProcessRun runProcess(const QString& program, const QStringList& arguments)
{
    QProcess process;
    // No display at all: the self-test must not need one.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(20000)) << program.toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

const QByteArray passLine =
    "PASS: 6 official HTTPS destinations, exact conversation preservation, unsafe URL rejection, "
    "64 KiB/NUL/empty text bounds\n";

} // namespace

TEST(PaletteSelfTest, PassesWithoutADisplayWhereverTheSwitchStands)
{
    for (const QStringList& arguments : {QStringList{"--self-test"},
                                         QStringList{"--verbose", "extra", "--self-test"},
                                         QStringList{"--self-test", "--self-test"}}) {
        const ProcessRun result = runProcess(QStringLiteral(BRINDEL_EXECUTABLE), arguments);
        EXPECT_EQ(result.exitCode, 0) << arguments.join(' ').toStdString();
        EXPECT_EQ(result.out, passLine);
        EXPECT_EQ(result.err, QByteArray());
    }
}

TEST(PaletteSelfTest, ABrokenRuleFailsTheRunWithThatRulesMessage)
{
    const QByteArray urlFailure = "SELF-TEST FAILED: " + vantle::describe(vantle::PolicyError::invalidURL).toUtf8() + "\n";
    const QByteArray textFailure = "SELF-TEST FAILED: " + vantle::describe(vantle::PolicyError::invalidText).toUtf8() + "\n";
    const struct {
        const char* rule;
        QByteArray expected;
    } cases[] = {
        {"subdomain", urlFailure},
        {"normalising", urlFailure},
        {"rejecting", urlFailure},
        {"nul", textFailure},
    };
    for (const auto& c : cases) {
        const ProcessRun result = runProcess(QStringLiteral(BROKEN_SELF_TEST_EXECUTABLE), {QString::fromLatin1(c.rule)});
        EXPECT_EQ(result.exitCode, 1) << c.rule;
        EXPECT_EQ(result.out, QByteArray()) << c.rule;
        EXPECT_EQ(result.err, c.expected) << c.rule;
    }
    // The runner itself, with no rule broken, passes: the failures above come
    // from the broken rules alone.
    const ProcessRun intact = runProcess(QStringLiteral(BROKEN_SELF_TEST_EXECUTABLE), {});
    EXPECT_EQ(intact.exitCode, 0);
    EXPECT_EQ(intact.out, passLine);
}
