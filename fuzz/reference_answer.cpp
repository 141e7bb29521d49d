// What the reference reader prints for one file, as the palette reads it
// from the reader's standard output. Every output gives an excerpt or a
// failure with a text; an excerpt or failure printed by the reader reads
// back as itself.

#include "FuzzCheck.h"

#include "palette/routes/ProjectContext.h"

using namespace vantle;
using namespace vantle::palette;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ProcessResult result;
    result.outcome = ProcessResult::Outcome::Exited;
    result.exitCode = 0;
    result.standardOutput = fuzz::bytes(data, size);
    const auto read = ProjectContext::referenceFinish(QStringLiteral("file.txt"), result);
    if (!read) {
        FUZZ_CHECK(!read.error().description().isEmpty(), QString());
    }
    // The reader's own answer for that outcome reads back unchanged (the
    // reader's texts come from UTF-8, so never hold a lone surrogate).
    if (read && !read->isValidUtf16())
        return 0;
    result.standardOutput = ProjectContext::readerAnswer(read);
    const auto again = ProjectContext::referenceFinish(QStringLiteral("file.txt"), result);
    FUZZ_CHECK(again.has_value() == read.has_value(), QString());
    if (read)
        FUZZ_CHECK(*again == *read, *read);
    else
        FUZZ_CHECK(again.error().description() == read.error().description(), read.error().description());
    return 0;
}
