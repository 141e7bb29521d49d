#pragma once
// Runs `cmake --install` of this build tree into a prefix, as a user would,
// or staged under destdir as a packager does (DESTDIR=destdir). The test
// target defines VANTLE_CMAKE_COMMAND. Installs of this build take turns (the
// tests that install run side by side), so that the install manifest read
// afterwards is the one of this install.

#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace vantle::test {

// manifest, when given, receives the lines of install_manifest.txt.
inline bool installBuild(const QString& prefix, QString* log, const QString& destdir = {},
                         QStringList* manifest = nullptr)
{
    QLockFile turn(QStringLiteral(VANTLE_BINARY_DIR "/.install-test.lock"));
    turn.setStaleLockTime(0);
    turn.lock();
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
    if (manifest) {
        QFile file(QStringLiteral(VANTLE_BINARY_DIR "/install_manifest.txt"));
        *manifest = file.open(QIODevice::ReadOnly)
                        ? QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                        : QStringList();
    }
    return ok;
}

} // namespace vantle::test
