#pragma once
// Waiting inside a GoogleTest body. The event loop runs (signals, timers,
// sockets, child processes) until the condition holds or the time is up; a
// timeout is a GoogleTest failure that shows the expression and the last value
// it had, so a wait that never ends cannot pass unseen.
//
//   ASSERT_WAIT_EQ(status(), QStringLiteral("Opened Editor"), 2000);
//   EXPECT_WAIT_EQ(int(spy.size()), 2);              // 5000 ms by default
//   ASSERT_WAIT_TRUE(!alive(pid), 5000) << "pid " << pid;
//
// The ASSERT_ forms end the test at a timeout, the EXPECT_ forms go on. Both
// take extra text with <<, as GoogleTest's own checks do.

#include <QDebug>
#include <QString>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace vantle::test {

inline constexpr int defaultWaitMs = 5000;

// A value as text for a failure message: Qt types as QDebug shows them,
// everything else as GoogleTest prints it.
template <typename T>
std::string describe(const T& value)
{
    if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, std::string>) {
        return ::testing::PrintToString(value);
    } else if constexpr (requires { value.has_value(); *value; }) {
        return value.has_value() ? describe(*value) : std::string("(none)");
    } else if constexpr (requires(QDebug d) { d << value; }) {
        QString text;
        QDebug(&text).nospace() << value;
        return text.toStdString();
    } else {
        return ::testing::PrintToString(value);
    }
}

// Runs the event loop until probe() == expected or timeoutMs passes.
template <typename Probe, typename Expected>
::testing::AssertionResult waitForEq(const char* probeText, const char* expectedText, Probe&& probe,
                                     const Expected& expected, int timeoutMs = defaultWaitMs)
{
    std::optional<std::decay_t<decltype(probe())>> last;
    const bool equal = QTest::qWaitFor(
        [&] {
            last.emplace(probe());
            return *last == expected;
        },
        timeoutMs);
    if (equal)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
        << "Waited " << timeoutMs << " ms for " << probeText << " to equal " << expectedText
        << "\n  last seen: " << describe(*last) << "\n   expected: " << describe(expected);
}

// Runs the event loop until condition() is true or timeoutMs passes.
template <typename Condition>
::testing::AssertionResult waitForTrue(const char* conditionText, Condition&& condition,
                                       int timeoutMs = defaultWaitMs)
{
    if (QTest::qWaitFor([&] { return bool(condition()); }, timeoutMs))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
        << "Waited " << timeoutMs << " ms for " << conditionText << "\n  it stayed false";
}

} // namespace vantle::test

#define VANTLE_WAIT_CHECK_(result, on_failure)                                                 \
    switch (0)                                                                                 \
    case 0:                                                                                    \
    default:                                                                                   \
        if (const ::testing::AssertionResult vantle_wait_result = (result))                    \
            ;                                                                                  \
        else                                                                                   \
            on_failure(vantle_wait_result.message())

// The expressions are turned into text here, before they are expanded.
#define VANTLE_WAIT_EQ_(probeText, expectedText, probe, expected, on_failure, ...)             \
    VANTLE_WAIT_CHECK_(::vantle::test::waitForEq(probeText, expectedText, [&] { return (probe); }, \
                                                 (expected) __VA_OPT__(, ) __VA_ARGS__),       \
                       on_failure)
#define VANTLE_WAIT_TRUE_(conditionText, condition, on_failure, ...)                           \
    VANTLE_WAIT_CHECK_(::vantle::test::waitForTrue(conditionText, [&] { return (condition); }  \
                                                   __VA_OPT__(, ) __VA_ARGS__),                \
                       on_failure)

// (probe, expected[, timeoutMs]) and (condition[, timeoutMs]).
#define ASSERT_WAIT_EQ(probe, expected, ...)                                                   \
    VANTLE_WAIT_EQ_(#probe, #expected, probe, expected, GTEST_FATAL_FAILURE_, __VA_ARGS__)
#define EXPECT_WAIT_EQ(probe, expected, ...)                                                   \
    VANTLE_WAIT_EQ_(#probe, #expected, probe, expected, GTEST_NONFATAL_FAILURE_, __VA_ARGS__)
#define ASSERT_WAIT_TRUE(condition, ...)                                                       \
    VANTLE_WAIT_TRUE_(#condition, condition, GTEST_FATAL_FAILURE_, __VA_ARGS__)
#define EXPECT_WAIT_TRUE(condition, ...)                                                       \
    VANTLE_WAIT_TRUE_(#condition, condition, GTEST_NONFATAL_FAILURE_, __VA_ARGS__)
