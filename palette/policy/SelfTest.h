#pragma once
// The built-in self-test of the palette's safety rules, run by
// "vantle-brindel --self-test" instead of the app.

#include "palette/policy/Policy.h"

#include <functional>

namespace vantle {

// The rules the self-test exercises. The app always runs the real ones; the
// indirection lets a test prove that the self-test notices a broken rule.
struct SelfTestRules {
    std::function<std::expected<QString, PolicyError>(const QString&)> https = Policy::https;
    std::function<std::expected<QString, PolicyError>(const QString&, bool)> packet = Policy::packet;
};

// The line printed after a pass.
QString selfTestPassLine();

// Runs every case in order; the first failure ends the run with that rule's
// error. On a pass prints selfTestPassLine() and a line feed to standard
// output; on a failure prints nothing.
std::expected<void, PolicyError> runSelfTests(const SelfTestRules& rules = {});

// The "--self-test" command: runs the self-tests and gives the exit status
// (0 after a pass; 1 after writing "SELF-TEST FAILED: " and the error's
// description to standard error).
int runSelfTestCommand(const SelfTestRules& rules = {});

} // namespace vantle
