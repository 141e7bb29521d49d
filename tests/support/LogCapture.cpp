/*
 * Swaps Qt's process-wide message handler for a static function that finds the live capture
 * through a file-level pointer and appends to its locked list, which the readers copy.
 */
#include "support/LogCapture.h"

#include <QMutexLocker>
#include <QStringList>

namespace vantle::test {

namespace {
LogCapture* active = nullptr;
}

LogCapture::LogCapture()
{
    // Set before the handler is installed, so the first message routed to it already finds a
    // capture.
    active = this;
    m_previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
    active = nullptr;
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    LogCapture* self = active;
    if (!self)
        return;
    QMutexLocker lock(&self->m_mutex);
    self->m_lines.append({QString::fromUtf8(context.category ? context.category : "default"), type, message});
}

QList<LogCapture::Line> LogCapture::lines() const
{
    QMutexLocker lock(&m_mutex);
    return m_lines;
}

QStringList LogCapture::messages(const QString& category) const
{
    QStringList out;
    // lines() returns a copy, so the lock is free again before the filtering starts.
    for (const Line& line : lines()) {
        if (line.category == category)
            out << line.message;
    }
    return out;
}

QString LogCapture::dump() const
{
    QStringList out;
    for (const Line& line : lines())
        out << line.category + QStringLiteral(": ") + line.message;
    return out.join(QLatin1Char('\n'));
}

} // namespace vantle::test
