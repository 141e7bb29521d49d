#pragma once
// The network access of the model routes: one manager for every HTTPS and
// video request, made on first use so a palette that asks no model keeps the
// network stack unloaded. It follows no redirect and uses no proxy.

#include <QObject>
#include <QNetworkAccessManager>
#include <QPointer>


namespace vantle::palette {

class ModelNetwork final : public QObject {
    Q_OBJECT
public:
    explicit ModelNetwork(QObject* parent = nullptr);

    QNetworkAccessManager& manager();
    // Whether a request has needed the manager yet.
    bool made() const { return !m_manager.isNull(); }

private:
    QPointer<QNetworkAccessManager> m_manager;
};

} // namespace vantle::palette
