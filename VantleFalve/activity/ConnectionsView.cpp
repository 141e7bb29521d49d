/*
 * Builds a fixed column of brand header, explanation and three provider cards, then keeps the
 * cards in step with the model. The constructor creates the widgets first, fills every card from
 * the model and then subscribes to provider changes, so later signals refresh one card at a time.
 * User actions travel the other way: the callbacks in the actions struct are handed to the cards,
 * and this view calls none of them itself. Palette changes recolour the explanation, whose
 * secondary colour is set by hand.
 */
#include "VantleFalve/activity/ConnectionsView.h"

#include "VantleFalve/activity/ConnectionRow.h"
#include "VantleFalve/activity/ConnectionsModel.h"
#include "VantleFalve/activity/MarkView.h"
#include "VantleFalve/client/AppRenderMode.h"
#include "VantleFalve/look/PickerStyle.h"
#include "VantleFalve/look/SteadyControls.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vantle {

namespace {

const QString kExplanation = QStringLiteral(
    "Connect a model to VANTLE and check its background connection here. Your existing chats stay open.");

// Plain text format keeps the label from reading markup characters in the text as rich text.
QLabel* makeLabel(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

} // namespace

ConnectionsView::ConnectionsView(ConnectionsModel* model, Actions actions, const QImage& mark, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_actions(std::move(actions))
{
    // 500 x 570 wherever there is room; lower on a low screen (the rows
    // scroll), and as much wider as the scroll bar then takes.
    setMinimumWidth(viewSize.width());
    setMaximumSize(viewSize.width() + 32, viewSize.height());
    resize(viewSize);
    steady::installDoubleClickGuard();
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(15);

    // Header: the mark beside "vantle" over "Connections".
    auto* header = new QHBoxLayout();
    header->setSpacing(10);
    header->addWidget(new MarkView(mark, 30, content), 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(0);
    titles->addWidget(makeLabel(QStringLiteral("vantle"), PickerStyle::font(14, QFont::Bold), content));
    titles->addWidget(makeLabel(QStringLiteral("Connections"), PickerStyle::font(24, QFont::Bold), content));
    header->addLayout(titles);
    header->addStretch(1);
    column->addLayout(header);

    m_explanation = makeLabel(kExplanation, PickerStyle::font(12), content);
    m_explanation->setWordWrap(true);
    column->addWidget(m_explanation);

    // Only the Claude row offers the password manager.
    std::function<void()> openPasswordManager = m_actions.openPasswordManager;
    // An unset callback becomes one that does nothing, so the Claude row gets a callable function
    // either way; the other two rows get an empty one.
    if (!openPasswordManager)
        openPasswordManager = [] {};
    // row() finds a card by the provider's numeric value, so each card must stand in the slot of
    // its enum value.
    m_rows[0] = new ConnectionRow(ConnectionProvider::Claude,
                                  {m_actions.connectClaude, m_actions.cancelClaude, m_actions.refreshClaude,
                                   openPasswordManager},
                                  content);
    m_rows[1] = new ConnectionRow(ConnectionProvider::Grok,
                                  {m_actions.connectGrok, m_actions.cancelGrok, m_actions.refreshGrok, {}}, content);
    m_rows[2] = new ConnectionRow(ConnectionProvider::Gemini,
                                  {m_actions.connectGemini, m_actions.cancelGemini, m_actions.refreshGemini, {}},
                                  content);
    for (ConnectionRow* row : m_rows)
        column->addWidget(row);
    // The stretch takes spare height, so the cards stay together at the top.
    column->addStretch(1);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    if (AppRenderMode::isPreviewRender()) {
        // content was created without a parent; here this view takes it over, and in the other
        // branch the scroll area does.
        content->setParent(this);
        outer->addWidget(content);
    } else {
        auto* scroll = new QScrollArea(this);
        scroll->setFrameShape(QFrame::NoFrame);
        // The content follows the viewport's width, so the explanation wraps to it.
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scroll->viewport()->setAutoFillBackground(false);
        content->setAutoFillBackground(false);
        scroll->setWidget(content);
        steady::nameScrollArea(scroll, QStringLiteral("Connections"));
        outer->addWidget(scroll);
    }

    applyColors();
    for (ConnectionProvider provider : connectionProviders)
        update(provider);
    connect(m_model, &ConnectionsModel::providerChanged, this, &ConnectionsView::update);
}

void ConnectionsView::applyColors()
{
    // The label is null until the constructor has made it, and a palette change could come before
    // that.
    if (!m_explanation)
        return;
    // The colour is derived from the view's palette, not the label's, so repeated calls don't
    // build on a colour set earlier.
    QPalette palette = m_explanation->palette();
    palette.setColor(QPalette::WindowText, PickerStyle::secondary(this->palette()));
    m_explanation->setPalette(palette);
}

void ConnectionsView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

// Hides QWidget::update(): within this class, update(provider) copies model state into a card and
// is no repaint request.
void ConnectionsView::update(ConnectionProvider provider)
{
    const ConnectionStatus status = m_model->status(provider);
    row(provider)->setState(status.state, status.message, m_model->busy(provider));
}

} // namespace vantle
