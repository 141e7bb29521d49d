#include "VantleFalve/activity/NeedsYouDecisions.h"

#include "VantleFalve/decisions/InlineDecisionsModel.h"
#include "VantleFalve/shell/PickerStyle.h"
#include "VantleFalve/shell/ProjectDisplay.h"
#include "platform/Clock.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vantle {

namespace {

QLabel* plainLabel(const QString& text, int px, QFont::Weight weight, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(PickerStyle::font(px, weight));
    label->setWordWrap(true);
    return label;
}

} // namespace

NeedsYouDecisions::NeedsYouDecisions(InlineDecisionsModel* model, Clock* clock, QWidget* parent)
    : QWidget(parent), m_model(model), m_clock(clock ? clock : &Clock::system())
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    connect(m_model, &InlineDecisionsModel::cardsChanged, this, &NeedsYouDecisions::rebuild);
    connect(m_model, &InlineDecisionsModel::errorChanged, this, &NeedsYouDecisions::rebuild);
    rebuild();
}

void NeedsYouDecisions::configure(std::optional<QString> projectID, std::optional<QString> selectedTaskID,
                                  QMap<QString, QString> projectNames)
{
    m_projectID = std::move(projectID);
    m_selectedTaskID = std::move(selectedTaskID);
    m_projectNames = std::move(projectNames);
    rebuild();
}

// The current requests of the project, newest first; one opened shows its
// request text with a way back.
void NeedsYouDecisions::rebuild()
{
    if (m_body) {
        m_column->removeWidget(m_body);
        m_body->deleteLater();
    }
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* list = new QWidget();
    list->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(16, 16, 16, 8);
    column->setSpacing(8);
    const QList<ApprovalCard> cards = m_model->currentCards(m_projectID, m_clock->now());
    const ApprovalCard* open = nullptr;
    for (const ApprovalCard& card : cards) {
        if (m_selectedTaskID && card.id == *m_selectedTaskID)
            open = &card;
    }
    if (open) {
        auto* back = new QPushButton(QStringLiteral("Back"), list);
        back->setFlat(true);
        connect(back, &QPushButton::clicked, this, [this] {
            if (m_onBack)
                m_onBack();
        });
        column->addWidget(back, 0, Qt::AlignLeft);
        column->addWidget(plainLabel(open->title, 15, QFont::DemiBold, list));
        column->addWidget(plainLabel(open->requestText(), 12, QFont::Normal, list));
    } else {
        column->addWidget(plainLabel(QStringLiteral("Decisions"), 12, QFont::DemiBold, list));
        for (const ApprovalCard& card : cards) {
            QString text = card.title;
            if (card.projectId && m_projectNames.contains(*card.projectId))
                text += QStringLiteral(" \u00b7 ") + ProjectLabels::name(m_projectNames.value(*card.projectId),
                                                                         *card.projectId);
            auto* row = new QPushButton(text.replace(QLatin1Char('&'), QStringLiteral("&&")), list);
            row->setFlat(true);
            row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; }"));
            const QString id = card.id;
            connect(row, &QPushButton::clicked, this, [this, id] { m_model->select(id); });
            column->addWidget(row);
        }
        if (cards.isEmpty())
            column->addWidget(plainLabel(QStringLiteral("Nothing waits for your decision."), 12, QFont::Normal, list));
    }
    if (const auto& error = m_model->error())
        column->addWidget(plainLabel(*error, 11, QFont::Normal, list));
    column->addStretch(1);
    scroll->setWidget(list);
    m_body = scroll;
    m_column->addWidget(m_body);
}

} // namespace vantle
