#include "VantleFalve/activity/ConnectionRow.h"

#include "VantleFalve/activity/WrappingText.h"
#include "VantleFalve/client/AppRenderMode.h"
#include "VantleFalve/look/PickerStyle.h"
#include "VantleFalve/look/SteadyControls.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantle {

namespace {

constexpr qreal kCornerRadius = 12;

// The identifier UI automation finds the row's parts by is the object name;
// a screen reader hears what the part shows (Qt's own name: the text).
void identify(QWidget* widget, const QString& identifier)
{
    widget->setObjectName(identifier);
}

// A push button with room around its title.
class RowButton final : public QPushButton {
public:
    using QPushButton::QPushButton;
    QSize sizeHint() const override
    {
        const QSize hint = QPushButton::sizeHint();
        return {hint.width() + 12, std::max(hint.height(), 24)};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }
};

QPushButton* makeButton(const QString& title, QWidget* parent)
{
    auto* button = new RowButton(title, parent);
    // A preview shows no keyboard focus.
    if (AppRenderMode::isPreviewRender())
        button->setFocusPolicy(Qt::NoFocus);
    button->setFont(PickerStyle::font(12));
    button->setAutoDefault(false);
    return button;
}

void setTextColor(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

} // namespace

ConnectionRow::ConnectionRow(ConnectionProvider provider, Actions actions, QWidget* parent)
    : QWidget(parent)
    , m_name(providerName(provider))
    , m_actions(std::move(actions))
{
    const QString key = providerKey(provider);
    setAttribute(Qt::WA_StyledBackground, false);
    setAccessibleName(m_name);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(15, 15, 15, 15);
    column->setSpacing(9);

    // Name and status label, on one baseline.
    auto* top = new QGridLayout();
    top->setContentsMargins(0, 0, 0, 0);
    top->setHorizontalSpacing(8);
    m_title = new QLabel(m_name, this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(PickerStyle::font(17, QFont::DemiBold));
    m_status = new QLabel(this);
    m_status->setTextFormat(Qt::PlainText);
    m_status->setFont(PickerStyle::font(12, QFont::Medium));
    top->addWidget(m_title, 0, 0, Qt::AlignLeft | Qt::AlignBaseline);
    top->setColumnStretch(1, 1);
    top->addWidget(m_status, 0, 2, Qt::AlignRight | Qt::AlignBaseline);
    column->addLayout(top);

    // The server's message, as plain text. A token longer than the row is
    // wide (an address, a path) wraps anywhere instead of widening the
    // window; the text itself stays as sent, so a copy of it is too.
    m_message = new WrappingText(this);
    m_message->setFont(PickerStyle::font(12));
    identify(m_message, key + QStringLiteral("-connection-status"));
    column->addWidget(m_message);

    // Buttons: connect-type, Cancel, the password manager, Check again.
    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(12);
    m_connect = makeButton(QString(), this);
    identify(m_connect, key + QStringLiteral("-connect-button"));
    m_cancel = makeButton(ConnectionTexts::cancel, this);
    identify(m_cancel, key + QStringLiteral("-cancel-button"));
    m_check = makeButton(ConnectionTexts::checkAgain, this);
    identify(m_check, key + QStringLiteral("-check-button"));
    buttons->addWidget(m_connect);
    buttons->addWidget(m_cancel);
    if (m_actions.openPasswordManager) {
        m_passwordManager = makeButton(ConnectionTexts::openPasswordManager, this);
        identify(m_passwordManager, QStringLiteral("claude-open-keychain-access-button"));
        buttons->addWidget(m_passwordManager);
        connect(m_passwordManager, &QPushButton::clicked, this, [this] { m_actions.openPasswordManager(); });
    }
    buttons->addWidget(m_check);
    buttons->addStretch(1);
    column->addLayout(buttons);

    connect(m_connect, &QPushButton::clicked, this, [this] {
        if (m_actions.connect)
            m_actions.connect();
    });
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_actions.cancel)
            m_actions.cancel();
    });
    connect(m_check, &QPushButton::clicked, this, [this] {
        if (m_actions.refresh)
            m_actions.refresh();
    });

    setState(QString(), QString(), false);
}

void ConnectionRow::setState(const QString& state, const QString& message, bool busy)
{
    m_content = ConnectionRowContent::make(m_name, state, busy, bool(m_actions.openPasswordManager));
    m_status->setText(m_content.label);
    m_message->setText(message);
    // Read-only text has no name of Qt's own: it is named by what it shows.
    m_message->setAccessibleName(message);
    m_message->setAccessibleDescription(message);

    // A busy row keeps its texts and shows no progress; only the actions
    // that would start a call wait.
    // The focus on a button that waits stays on the row: Qt would move it on
    // to the next row's button and scroll the window to it, under a pointer
    // about to click again.
    for (QPushButton* button : {m_connect, m_cancel, m_check})
        steady::setEnabledInPlace(button, m_content.actionsEnabled, this);
    if (!m_content.connectTitle)
        steady::keepFocusFrom(m_connect, this);
    if (!m_content.cancel)
        steady::keepFocusFrom(m_cancel, this);
    if (m_passwordManager && !m_content.passwordManager)
        steady::keepFocusFrom(m_passwordManager, this);
    m_connect->setVisible(m_content.connectTitle.has_value());
    m_connect->setText(m_content.connectTitle.value_or(QString()));
    m_cancel->setVisible(m_content.cancel);
    if (m_passwordManager)
        m_passwordManager->setVisible(m_content.passwordManager);
    applyColors();
}

void ConnectionRow::applyColors()
{
    const QPalette& own = palette();
    setTextColor(m_title, PickerStyle::primary(own));
    setTextColor(m_status, m_content.labelPrimary ? PickerStyle::primary(own) : PickerStyle::secondary(own));
    m_message->setTextColor(PickerStyle::secondary(own));
}

void ConnectionRow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

void ConnectionRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    painter.fillPath(shape, palette().color(QPalette::Base));
}

} // namespace vantle
