#pragma once
// The picker's server calls over the shared VantleAPI client.

#include "VantleFalve/picker/PickerBackend.h"

#include <QObject>

namespace vantle {

class VantleAPI;

class PickerServerBackend final : public QObject, public PickerBackend {
    Q_OBJECT
public:
    // api must outlive the backend; VantleAPI::shared() by default.
    explicit PickerServerBackend(VantleAPI* api = nullptr, QObject* parent = nullptr);

    void fetchTargets(std::function<void(TargetsResult)> done) override;
    void postFalve(const QString& projectId, const QString& dest, std::function<void(FalveOutcome)> done) override;

private:
    VantleAPI* m_api;
};

} // namespace vantle
