// The record of keycodes lent for typing, read at the next start to give them
// back. Whatever the bytes, only keycodes 8-255 with non-zero symbols come
// out; a record written back in the writer's form reads the same again.

#include "FuzzCheck.h"

#include "platform/KeySynth.h"

using namespace vantle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray value = fuzz::bytes(data, size);
    const LentKeys lent = parseLentKeys(value);
    QByteArray written = "pid " + QByteArray::number(lent.pid) + '\n';
    for (const auto& [code, symbols] : lent.codes) {
        FUZZ_CHECK(code >= 8, fuzz::show(value));
        FUZZ_CHECK(!symbols.empty(), fuzz::show(value));
        written += QByteArray::number(int(code));
        for (const quint32 symbol : symbols) {
            FUZZ_CHECK(symbol != 0, fuzz::show(value));
            written += ' ' + QByteArray::number(symbol);
        }
        written += '\n';
    }
    const LentKeys again = parseLentKeys(written);
    FUZZ_CHECK(again.pid == lent.pid && again.codes == lent.codes, fuzz::show(value));
    return 0;
}
