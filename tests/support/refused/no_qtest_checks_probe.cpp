// Must not compile: every QtTest check below is refused (see
// NoQtTestChecks.h and expect_build_failure.cmake). <QTest> comes after the
// forced header, as in a test, and must not bring the macros back.
#include <QTest>
#include <gtest/gtest.h>

TEST(NoQtTestChecks, Refused)
{
    int seen = 1;
    QCOMPARE(seen, 1);
    QVERIFY(seen == 1);
    QTRY_COMPARE_WITH_TIMEOUT(seen, 1, 100);
    QTRY_VERIFY_WITH_TIMEOUT(seen == 1, 100);
    QTRY_COMPARE(seen, 1);
    if (seen == 2)
        QSKIP("never");
    if (seen == 3)
        QFAIL("never");
    QEXPECT_FAIL("", "never", Continue);
}
