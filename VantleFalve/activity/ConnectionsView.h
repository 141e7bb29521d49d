#pragma once
// The Connections window's content: the brand header, a line of
// explanation and one card per provider, kept in step with the model. It
// makes no server calls; its buttons report through the callbacks.

#include "VantleFalve/activity/ConnectionRules.h"
#include "VantleFalve/look/FalveResources.h"

#include <QImage>
#include <QSize>
#include <QWidget>

#include <array>
#include <functional>

class QLabel;

namespace vantle {

class ConnectionRow;
class ConnectionsModel;

class ConnectionsView final : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize viewSize{500, 570};

    struct Actions {
        std::function<void()> connectClaude, cancelClaude, refreshClaude;
        std::function<void()> connectGrok, cancelGrok, refreshGrok;
        std::function<void()> connectGemini, cancelGemini, refreshGemini;
        std::function<void()> openPasswordManager;
    };

    // In a preview render the column stands at the top without a scroll
    // view. mark: the brand image (empty: none drawn).
    ConnectionsView(ConnectionsModel* model, Actions actions, const QImage& mark = FalveResources::markImage(),
                    QWidget* parent = nullptr);

    ConnectionRow* row(ConnectionProvider provider) const { return m_rows[size_t(provider)]; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void update(ConnectionProvider provider);
    void applyColors();

    ConnectionsModel* m_model;
    Actions m_actions;
    QLabel* m_explanation = nullptr;
    std::array<ConnectionRow*, 3> m_rows{};
};

} // namespace vantle
