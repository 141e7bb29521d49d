// The server's token file, read by VANTLE Falve for every request. The input
// is the file. A token is read only from strict UTF-8 text of at most
// 64 KiB; it is the file's text trimmed, never empty, without control
// characters (it goes into a header line); written back alone it reads the
// same again.

#include "FuzzCheck.h"

#include "VantleFalve/client/VantleAPI.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

using namespace vantle;

namespace {

QTemporaryDir* runtime;

void writeToken(const QByteArray& bytes)
{
    QFile file(runtime->path() + QStringLiteral("/token"));
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size(),
               file.fileName());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    static QTemporaryDir dir(fuzz::privateFolderTemplate());
    runtime = &dir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static VantleAPI api([] {
        VantleAPI::Options options;
        options.environment.runtimeDir = runtime->path();
        options.environment.home = runtime->path();
        return options;
    }());
    const QByteArray input = fuzz::bytes(data, size);
    writeToken(input);
    const std::optional<QString> token = api.readToken();
    if (!token)
        return 0;
    FUZZ_CHECK(input.size() <= 64 * 1024, fuzz::show(input));
    FUZZ_CHECK(fuzz::isStrictUtf8(input), fuzz::show(input));
    FUZZ_CHECK(!token->isEmpty() && *token == token->trimmed(), fuzz::show(input));
    for (QChar c : *token)
        FUZZ_CHECK(c.unicode() >= 0x20 && c.unicode() != 0x7f, fuzz::show(input));
    FUZZ_CHECK(QString::fromUtf8(input).contains(*token), fuzz::show(input));

    // Written back behind a byte order mark (which the reader drops, so a
    // token that itself starts with U+FEFF survives too), it reads the same.
    writeToken("\xEF\xBB\xBF" + token->toUtf8());
    FUZZ_CHECK(api.readToken() == token, fuzz::show(input));
    return 0;
}
