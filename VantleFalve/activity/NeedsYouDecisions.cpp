/*
 * Hosts one inline decisions view in a column without margins and passes its two callbacks on to
 * the handlers set on this widget. configure pushes a new project, request and names into that
 * same view instead of making another.
 */
#include "VantleFalve/activity/NeedsYouDecisions.h"

// The inline view's header needs the card's full type for its accessor.
#include "VantleFalve/decisions/DecisionView.h"
#include "VantleFalve/decisions/InlineDecisionsView.h"

#include <QVBoxLayout>

namespace vantle {

NeedsYouDecisions::NeedsYouDecisions(InlineDecisionsModel* model, Clock* clock, QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // Both lambdas look up their handler when called, so it may be set after construction or
    // replaced later.
    m_view = new InlineDecisionsView(
        model, std::nullopt, std::nullopt,
        [this] {
            if (m_onBack)
                m_onBack();
        },
        [this] {
            if (m_onChanged)
                m_onChanged();
        },
        {}, this, clock);
    column->addWidget(m_view);
}

void NeedsYouDecisions::configure(std::optional<QString> projectID, std::optional<QString> selectedTaskID,
                                  QMap<QString, QString> projectNames)
{
    m_view->setProjectID(std::move(projectID));
    m_view->setSelectedTaskID(std::move(selectedTaskID));
    m_view->setProjectNames(std::move(projectNames));
}

} // namespace vantle
