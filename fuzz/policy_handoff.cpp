// Files imported as hand-off text. The input is written as a .txt file in a
// private temporary folder and read through the rule. It is accepted exactly
// when it is at most 64 KiB of strict UTF-8 (checked independently of Qt)
// without NUL; the text is the file's, less one leading byte-order mark.

#include "FuzzCheck.h"

#include "palette/policy/Policy.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace vantle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir{fuzz::privateFolderTemplate()};
    const QString path = dir.path() + QStringLiteral("/handoff.txt");
    const QByteArray input = fuzz::bytes(data, size);
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(input) == input.size(), path);
    }
    const auto text = Policy::readHandoff(QUrl::fromLocalFile(path));

    const bool validUtf8 = input.size() <= maximumPacketBytes && fuzz::isStrictUtf8(input);
    if (!validUtf8) {
        FUZZ_CHECK(!text && std::holds_alternative<PolicyError>(text.error())
                       && std::get<PolicyError>(text.error()) == PolicyError::invalidFile,
                   fuzz::show(input));
        return 0;
    }
    if (input.contains('\0')) {
        FUZZ_CHECK(!text && std::holds_alternative<PolicyError>(text.error())
                       && std::get<PolicyError>(text.error()) == PolicyError::invalidText,
                   fuzz::show(input));
        return 0;
    }
    FUZZ_CHECK(text.has_value(), fuzz::show(input));
    const QByteArray body = input.startsWith("\xEF\xBB\xBF") ? input.mid(3) : input;
    FUZZ_CHECK(text->toUtf8() == body, fuzz::show(input));
    return 0;
}
