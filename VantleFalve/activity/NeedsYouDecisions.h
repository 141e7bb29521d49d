#pragma once
// The decisions list at the top of the Needs-you section. One instance per
// Activity view lives across the view's rebuilds, so a note being typed is
// never lost to a poll.

#include <QMap>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace vantle {

class Clock;
class InlineDecisionsModel;

class NeedsYouDecisions final : public QWidget {
    Q_OBJECT
public:
    NeedsYouDecisions(InlineDecisionsModel* model, Clock* clock, QWidget* parent = nullptr);

    void setOnBack(std::function<void()> onBack) { m_onBack = std::move(onBack); }
    void setOnChanged(std::function<void()> onChanged) { m_onChanged = std::move(onChanged); }
    // The project shown, the request open in detail, and the project names.
    void configure(std::optional<QString> projectID, std::optional<QString> selectedTaskID,
                   QMap<QString, QString> projectNames);

private:
    void rebuild();

    InlineDecisionsModel* m_model;
    Clock* m_clock;
    std::function<void()> m_onBack;
    std::function<void()> m_onChanged;
    std::optional<QString> m_projectID;
    std::optional<QString> m_selectedTaskID;
    QMap<QString, QString> m_projectNames;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_body = nullptr;
};

} // namespace vantle
