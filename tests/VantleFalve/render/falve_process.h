#pragma once
// Runs vantle-falve as a process without a display or a server, for the
// preview render tests, and measures what a render drew.

#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace falveprocess {

inline const QString program = QStringLiteral(VANTLE_BINARY_DIR "/VantleFalve/shell/vantle-falve");

struct ProcessRun {
    int exitCode = -1;
    QString out;
    QString err;
};

inline ProcessRun render(const QStringList& arguments, const QString& workingDirectory)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // No server anywhere: the render must not need one.
    env.insert(QStringLiteral("VANTLE_PORT"), QStringLiteral("9"));
    env.insert(QStringLiteral("HOME"), workingDirectory);
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(workingDirectory);
    process.start(program, arguments);
    ProcessRun run;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// The mean lightness of every fifth pixel of every fifth row.
inline double meanLightness(const QImage& image)
{
    double sum = 0;
    int count = 0;
    for (int y = 0; y < image.height(); y += 5)
        for (int x = 0; x < image.width(); x += 5) {
            sum += image.pixelColor(x, y).lightnessF();
            ++count;
        }
    return sum / count;
}

} // namespace falveprocess
