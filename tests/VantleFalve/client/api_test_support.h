#pragma once
// Shared set-up of the server client tests: a temporary home with a token
// file, a loopback test server, and a client made against both.

#include "VantleFalve/client/VantleAPI.h"
#include "platform/ChildProcess.h"
#include "support/TestHttpServer.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <memory>
#include <optional>

// Readable QString values in test failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace vantle::test {

// Runs an asynchronous call and waits (pumping events) for its one result.
// Without one it throws: the test fails and its fixtures still clean up.
template <class R>
R await(const std::function<void(std::function<void(R)>)>& start, int timeoutMs = 15000)
{
    auto out = std::make_shared<std::optional<R>>();
    start([out](R r) { out->emplace(std::move(r)); });
    const bool arrived = QTest::qWaitFor([&] { return out->has_value(); }, timeoutMs);
    if (!arrived)
        throw std::runtime_error("no result within " + std::to_string(timeoutMs) + " ms");
    return std::move(**out);
}

template <class T> using ApiResult = VantleAPI::Result<T>;

struct ApiHarness {
    QTemporaryDir home;
    TestHttpServer server;
    std::unique_ptr<VantleAPI> api;
    VantleAPI::Options options;

    ApiHarness()
    {
        EXPECT_TRUE(home.isValid());
        options.environment.home = home.path();
        options.environment.port = QString::number(server.port());
        options.environment.xdgRuntimeDir = home.filePath(QStringLiteral("run"));
        options.launcher = [](const QString&, const QStringList&) -> std::optional<QString> {
            ADD_FAILURE() << "unexpected launch of the start script";
            return QStringLiteral("not allowed in this test");
        };
        writeToken("secret-token\n");
    }

    QString runtimeDir() const { return home.filePath(QStringLiteral(".local/share/vantle")); }

    void writeToken(const QByteArray& bytes, const QString& dir = {})
    {
        const QString d = dir.isEmpty() ? runtimeDir() : dir;
        QDir().mkpath(d);
        QFile f(QDir(d).filePath(QStringLiteral("token")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    void removeToken() { QFile::remove(QDir(runtimeDir()).filePath(QStringLiteral("token"))); }

    VantleAPI& make()
    {
        api = std::make_unique<VantleAPI>(options);
        return *api;
    }
    VantleAPI& client()
    {
        if (!api)
            make();
        return *api;
    }
};

} // namespace vantle::test
