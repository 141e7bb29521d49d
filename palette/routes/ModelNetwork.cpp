#include "palette/routes/ModelNetwork.h"

#include "palette/routes/RouteReport.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkRequest>

namespace vantle::palette {

Q_LOGGING_CATEGORY(lcModels, "vantle.palette.models", QtWarningMsg)

ModelNetwork::ModelNetwork(QObject* parent) : QObject(parent) {}

QNetworkAccessManager& ModelNetwork::manager()
{
    if (!m_manager) {
        m_manager = new QNetworkAccessManager(this);
        // Every redirect is refused: the redirect response itself is the result.
        m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        // Model requests go straight to the provider, never through a proxy.
        m_manager->setProxy(QNetworkProxy::NoProxy);
    }
    return *m_manager;
}

} // namespace vantle::palette
