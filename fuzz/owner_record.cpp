// The owner record of a private folder, read at start to decide whether the
// folder's process is gone and the folder may be removed. Only one whole
// line of three fields with a positive pid is a record; what it gives, written
// back as a record, reads the same again.

#include "FuzzCheck.h"

#include "platform/ChildProcess.h"

using namespace vantle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray value = fuzz::bytes(data, size);
    const auto owner = PrivateTempDir::parseOwnerRecord(value);
    if (!value.endsWith('\n'))
        FUZZ_CHECK(!owner, fuzz::show(value));
    if (!owner)
        return 0;
    FUZZ_CHECK(owner->pid > 0, fuzz::show(value));
    FUZZ_CHECK(!owner->startTime.isEmpty() && !owner->bootId.isEmpty(), fuzz::show(value));
    const QByteArray written = QByteArray::number(owner->pid) + ' ' + owner->startTime + ' ' + owner->bootId + '\n';
    const auto again = PrivateTempDir::parseOwnerRecord(written);
    FUZZ_CHECK(again && again->pid == owner->pid && again->startTime == owner->startTime
                   && again->bootId == owner->bootId,
               fuzz::show(value));
    return 0;
}
