// The X server's keyboard rules names (_XKB_RULES_NAMES on the root window):
// five NUL-terminated Latin-1 strings. The five names written back in that
// form read the same again; none holds a NUL; the options list holds the
// trimmed, non-empty comma-separated items; and the option that ends the X
// session is found whenever an independent split of the fifth string finds
// it, and only where the string holds it.

#include "FuzzCheck.h"

#include "platform/XkbOptions.h"

using namespace vantle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray value = fuzz::bytes(data, size);
    const auto names = parseXkbRulesNames(value);
    FUZZ_CHECK(names.has_value() == !value.isEmpty(), fuzz::show(value));
    if (!names)
        return 0;
    const QStringList fields{names->rules, names->model, names->layout, names->variant, names->options};
    QByteArray written;
    for (const QString& field : fields) {
        FUZZ_CHECK(!field.contains(QChar(0)), fuzz::show(value));
        written += field.toLatin1() + '\0';
    }
    const auto again = parseXkbRulesNames(written);
    FUZZ_CHECK(again && again->rules == names->rules && again->model == names->model
                   && again->layout == names->layout && again->variant == names->variant
                   && again->options == names->options,
               fuzz::show(value));

    // The fifth string, read apart: bytes up to the fifth NUL (or the end).
    qsizetype start = 0;
    for (int i = 0; i < 4 && start >= 0; ++i) {
        const qsizetype nul = value.indexOf('\0', start);
        start = nul < 0 ? -1 : nul + 1;
    }
    QByteArray options;
    if (start >= 0) {
        const qsizetype end = value.indexOf('\0', start);
        options = value.mid(start, end < 0 ? -1 : end - start);
    }
    FUZZ_CHECK(names->options == QString::fromLatin1(options), fuzz::show(value));
    bool terminate = false;
    for (const QByteArray& item : options.split(',')) {
        if (item.trimmed() == terminateSessionOption)
            terminate = true;
    }
    // Never missed (the combination would be offered as a hot key), never
    // found where the text does not hold it.
    const bool found = names->hasOption(QString::fromLatin1(terminateSessionOption));
    FUZZ_CHECK(!terminate || found, fuzz::show(value));
    FUZZ_CHECK(!found || options.contains(terminateSessionOption), fuzz::show(value));
    for (const QString& option : names->optionList())
        FUZZ_CHECK(!option.isEmpty() && option == option.trimmed() && !option.contains(u','), fuzz::show(value));
    return 0;
}
