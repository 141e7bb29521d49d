// What the Activity window's poll benchmarks share (see the header).
#include "bench/ActivityPoll.h"

#include <QCoreApplication>
#include <QEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWidget>

#include <ctime>

namespace vantle::bench {

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

void HeldReports::fetchProjects(Completion<QList<vantle::FalveProject>> done)
{
    done(QList<vantle::FalveProject>{});
}

void HeldReports::fetchActivity(Completion<vantle::ActivityResponse> done)
{
    done(next);
}

void HeldReports::fetchOutput(const QString&, Completion<vantle::ActivityOutputPreview> done)
{
    done(std::unexpected(QStringLiteral("none")));
}

QByteArray changedReport(const QByteArray& body)
{
    QJsonObject report = QJsonDocument::fromJson(body).object();
    QJsonArray items = report.value("items").toArray();
    for (int i = 0; i < 3 && i < items.size(); ++i) {
        QJsonObject item = items.at(i).toObject();
        item.insert("title", item.value("title").toString() + " (revised)");
        item.insert("latest_update", "Changed since the last poll.");
        items.replace(i, item);
    }
    report.insert("items", items);
    return QJsonDocument(report).toJson(QJsonDocument::Compact);
}

void settle(QWidget* window)
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(window, QEvent::UpdateRequest);
    }
}

} // namespace vantle::bench
