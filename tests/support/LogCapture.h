#pragma once
// Collects the Qt log lines written while it exists (category, level and
// text), in place of printing them. One capture at a time, on any thread.

#include <QList>
#include <QMutex>
#include <QString>
#include <QtGlobal>

namespace vantle::test {

class LogCapture {
public:
    struct Line {
        QString category;
        QtMsgType type = QtDebugMsg;
        QString message;
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QList<Line> lines() const;
    // The messages of one category, in order.
    QStringList messages(const QString& category) const;
    // Every line as "category: message", for failure output.
    QString dump() const;

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message);

    mutable QMutex m_mutex;
    QList<Line> m_lines;
    QtMessageHandler m_previous = nullptr;
};

} // namespace vantle::test
