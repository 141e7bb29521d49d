// VANTLE_PORT, the server's port from the environment. The input is the
// variable's value. A port is taken exactly when the value is 1 to 10 ASCII
// digits naming 1-65535 (leading zeros allowed), every address VANTLE Falve
// builds then carries it, and the port written in decimal reads the same.

#include "FuzzCheck.h"

#include "VantleFalve/client/VantleAPI.h"

#include <QCoreApplication>

using namespace vantle;

namespace {

std::optional<quint16> reference(const QByteArray& value)
{
    if (value.isEmpty() || value.size() > 10)
        return std::nullopt;
    quint64 number = 0;
    for (char c : value) {
        if (c < '0' || c > '9')
            return std::nullopt;
        number = number * 10 + quint64(c - '0');
    }
    if (number < 1 || number > 65535)
        return std::nullopt;
    return quint16(number);
}

std::optional<quint16> portOf(const QString& value)
{
    VantleAPI::Options options;
    options.environment.port = value;
    options.environment.home = QStringLiteral("/nonexistent");
    VantleAPI api(options);
    const std::optional<QUrl> url = api.address(QStringLiteral("/api/activity"));
    FUZZ_CHECK(url.has_value() == api.port().has_value(), value);
    if (url)
        FUZZ_CHECK(url->port() == *api.port() && url->host() == QLatin1String("127.0.0.1"), value);
    return api.port();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    const std::optional<quint16> port = portOf(QString::fromUtf8(input));
    FUZZ_CHECK(port == reference(input), fuzz::show(input));
    if (port)
        FUZZ_CHECK(portOf(QString::number(*port)) == port, fuzz::show(input));
    return 0;
}
