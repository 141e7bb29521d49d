#pragma once
// Runs `cmake --install` of this build tree into a prefix, as a user would,
// or staged under destdir as a packager does (DESTDIR=destdir). The test
// target defines VANTLE_CMAKE_COMMAND.

#include <QProcess>
#include <QString>

namespace vantle::test {

inline bool installBuild(const QString& prefix, QString* log, const QString& destdir = {})
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DESTDIR"));
    if (!destdir.isEmpty())
        env.insert(QStringLiteral("DESTDIR"), destdir);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(VANTLE_CMAKE_COMMAND),
            {QStringLiteral("--install"), QStringLiteral(VANTLE_BINARY_DIR), QStringLiteral("--prefix"), prefix});
    const bool ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    *log = QString::fromLocal8Bit(p.readAll());
    return ok;
}

} // namespace vantle::test
