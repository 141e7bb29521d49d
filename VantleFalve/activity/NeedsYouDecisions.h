#pragma once
// The decisions list at the top of the Needs-you section: the inline
// decisions view, hosted so that one instance per Activity view lives across
// the view's rebuilds and a note being typed is never lost to a poll.

#include <QMap>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace vantle {

class Clock;
class InlineDecisionsModel;
class InlineDecisionsView;

class NeedsYouDecisions final : public QWidget {
    Q_OBJECT
public:
    NeedsYouDecisions(InlineDecisionsModel* model, Clock* clock, QWidget* parent = nullptr);

    void setOnBack(std::function<void()> onBack) { m_onBack = std::move(onBack); }
    void setOnChanged(std::function<void()> onChanged) { m_onChanged = std::move(onChanged); }
    // The project shown, the request to open, and the project names.
    void configure(std::optional<QString> projectID, std::optional<QString> selectedTaskID,
                   QMap<QString, QString> projectNames);

    InlineDecisionsView* view() const { return m_view; }

private:
    std::function<void()> m_onBack;
    std::function<void()> m_onChanged;
    InlineDecisionsView* m_view = nullptr;
};

} // namespace vantle
