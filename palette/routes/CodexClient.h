#pragma once
// The GPT route's transport: the installed Codex client, run once per request
// in a private temporary folder that is removed however the run ends. The
// prompt goes to its standard input; its answer is the reply file it writes.

#include "palette/routes/RouteReport.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <expected>

namespace vantle {
class ChildProcess;
}

namespace vantle::palette {

class CodexClient final : public QObject {
    Q_OBJECT
public:
    explicit CodexClient(QObject* parent = nullptr);

    // The client: the first of these that is an executable file.
    QStringList paths;

    // Starts the client; an error text when it cannot start. Otherwise the
    // report hears "Waiting for Codex…" at once and the end later.
    std::expected<void, QString> start(const QString& packet, const QString& model, RouteReport report);
    // Ends the running client's whole process group; its end is still reported.
    void cancel();

private:
    QPointer<ChildProcess> m_running;
};

} // namespace vantle::palette
