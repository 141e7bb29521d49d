#pragma once
// Keeps a failure that repeats out of the log: the first failure of a call is
// logged, the same failure again is not, a different one is, and the first
// success after a logged failure is logged once as a recovery. A server that
// is down for an hour thus gives two lines per call, not one per poll.

#include <QHash>
#include <QString>

namespace vantle {

class RepeatedFailures {
public:
    // True when this failure of call should be logged (first, or changed).
    bool failed(const QString& call, const QString& text)
    {
        const auto it = m_failing.constFind(call);
        if (it != m_failing.cend() && *it == text)
            return false;
        m_failing.insert(call, text);
        return true;
    }
    // True when call had a logged failure that this success ends.
    bool succeeded(const QString& call) { return m_failing.remove(call) > 0; }

private:
    QHash<QString, QString> m_failing;
};

} // namespace vantle
