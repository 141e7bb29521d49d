#pragma once
// Whether a process runs: it exists and has not ended (a zombie, not yet
// reaped by its parent, has ended).

#include <QFile>

#include <csignal>
#include <sys/types.h>

namespace vantle::test {

inline bool processRuns(qint64 pid)
{
    if (pid <= 0 || ::kill(pid_t(pid), 0) != 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1) != "Z";
}

} // namespace vantle::test
