#pragma once
// One loopback server and one runtime directory for a whole test program:
// the process-wide server client reads its environment (port, runtime
// directory with the token "decisions-token") once, on first use.

#include "support/TestHttpServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vantle::test {

class ApprovalsServerEnvironment : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        server = new TestHttpServer;
        ASSERT_TRUE(server->listen());
        QDir(dir->path()).mkpath("runtime");
        QFile token(dir->filePath("runtime/token"));
        ASSERT_TRUE(token.open(QIODevice::WriteOnly));
        token.write("decisions-token\n");
        token.close();
        qputenv("VANTLE_PORT", QByteArray::number(server->port()));
        qputenv("VANTLE_RUNTIME_DIR", QFile::encodeName(dir->filePath("runtime")));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir->path()));
        qputenv("HOME", QFile::encodeName(dir->path()));
    }
    static void TearDownTestSuite()
    {
        delete server;
        delete dir;
    }

    static inline QTemporaryDir* dir = nullptr;
    static inline TestHttpServer* server = nullptr;
};

} // namespace vantle::test
