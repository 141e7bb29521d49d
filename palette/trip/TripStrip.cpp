/*
 * Builds and runs a floating bar with a message line, two action buttons and a close button,
 * without taking the keyboard focus. The panel is a top-level window that paints its own
 * background and follows the mouse while dragged; the label and the buttons are its children and
 * are destroyed with it. A click passes through go, alt or stop to the closure installed at that
 * moment. show fills in the texts, places the panel if it was hidden, and leaves the raising to
 * reveal.
 */
#include "palette/trip/TripStrip.h"

#include "palette/look/BrindelColor.h"
#include "palette/look/BrindelResources.h"
#include "platform/WindowSystem.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextDocument>

namespace vantle {

namespace {

// Frames are given from the bottom-left corner, as the strip is described;
// Qt places widgets from the top-left.
QRect fromBottom(int x, int y, int w, int h)
{
    // Flips the vertical axis: the message frame (12, 32, 410, 19) gets its top at 58 - 32 - 19 =
    // 7, and the buttons get theirs at 58 - 4 - 25 = 29.
    return QRect(x, TripStrip::height - y - h, w, h);
}

// A flat button that is only its centred title, lit faintly while pressed.
class StripButton final : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    // Draws without calling the base class, so the style adds no button frame. The title's colour
    // comes from the ButtonText palette role, which setTitle and the strip's constructor set.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (isDown())
            painter.fillRect(rect(), QColor(255, 255, 255, 30));
        style()->drawItemText(&painter, rect(), Qt::AlignCenter | Qt::TextShowMnemonic, palette(), isEnabled(), text(),
                              QPalette::ButtonText);
    }
};

QPushButton* stripButton(QWidget* parent, const QRect& frame)
{
    auto* button = new StripButton(parent);
    button->setGeometry(frame);
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

void setTitle(QPushButton* button, const QString& title)
{
    button->setHidden(title.isEmpty());
    QString escaped = title;
    // A single ampersand would be taken as a shortcut mark, so "Copy & go" is stored as "Copy &&
    // go" and drawn with one ampersand.
    escaped.replace(u'&', QStringLiteral("&&"));
    button->setText(escaped);
    button->setFont(systemFontOf(12, QFont::DemiBold));
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, BrindelColor::lime());
    button->setPalette(palette);
}

} // namespace

TripStripPanel::TripStripPanel()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(TripStrip::width, TripStrip::height);
    setWindowTitle(QStringLiteral("VANTLE Brindel"));
    WindowSystem::apply(this, {.skipTaskbar = true, .skipPager = true, .allWorkspaces = true, .keepAbove = true,
                               .icon = BrindelResources::windowIcon()});
}

void TripStripPanel::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), BrindelColor::ink());
}

void TripStripPanel::mousePressEvent(QMouseEvent* event)
{
    // Keeps the distance from the window's corner to the pointer. With the corner at (480, 690), a
    // press at (500, 700) stores (20, 10), and a move to (510, 705) then puts the corner at (490,
    // 695).
    if (event->button() == Qt::LeftButton)
        m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    event->accept();
}

void TripStripPanel::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragOffset && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - *m_dragOffset);
    event->accept();
}

void TripStripPanel::mouseReleaseEvent(QMouseEvent* event)
{
    m_dragOffset.reset();
    event->accept();
}

TripStrip::TripStrip()
    : m_panel(std::make_unique<TripStripPanel>())
{
    m_message = new QLabel(m_panel.get());
    m_message->setGeometry(fromBottom(12, 32, 410, 19));
    m_message->setTextFormat(Qt::PlainText);
    QFont messageFont = brindelFont(13, QFont::Normal);
    messageFont.setWeight(QFont::Normal);
    m_message->setFont(messageFont);
    QPalette palette = m_message->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    m_message->setPalette(palette);

    m_primary = stripButton(m_panel.get(), fromBottom(12, 4, 165, 25));
    m_secondary = stripButton(m_panel.get(), fromBottom(187, 4, 165, 25));
    m_close = stripButton(m_panel.get(), fromBottom(405, 4, 28, 25));
    m_close->setText(QString(QChar(0x00D7)));
    m_close->setAccessibleName(QStringLiteral("End brindel"));
    QPalette closePalette = m_close->palette();
    closePalette.setColor(QPalette::ButtonText, Qt::white);
    m_close->setPalette(closePalette);

    // Connected once: the closures are looked up at each click, so replacing them needs no new
    // connection. With the panel as context, the connections end when it is destroyed.
    QObject::connect(m_primary, &QPushButton::clicked, m_panel.get(), [this] { go(); });
    QObject::connect(m_secondary, &QPushButton::clicked, m_panel.get(), [this] { alt(); });
    QObject::connect(m_close, &QPushButton::clicked, m_panel.get(), [this] { stop(); });
}

TripStrip::~TripStrip() = default;

void TripStrip::show(const QString& message, const QString& primaryTitle, const QString& secondaryTitle)
{
    m_message->setText(message);
    // Tool tips guess at rich text; a message naming an outside application
    // or link is shown exactly as written.
    m_message->setToolTip(Qt::mightBeRichText(message)
                              ? QStringLiteral("<p style='white-space:pre-wrap'>%1</p>").arg(message.toHtmlEscaped())
                              : message);
    setTitle(m_primary, primaryTitle);
    setTitle(m_secondary, secondaryTitle);
    if (!m_panel->isVisible()) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            // The available area may not start at zero, so its origin is added. For an area of
            // 1920 x 1040 at (0, 0) the strip lands at x = 960 - 220 = 740 and y = 1040 - 24 - 58
            // = 958.
            const QRect visible = screen->availableGeometry();
            m_panel->move(visible.x() + visible.width() / 2 - width / 2, visible.y() + visible.height() - 24 - height);
        }
    }
    reveal();
}

void TripStrip::reveal()
{
    m_panel->show();
    m_panel->raise();
}

void TripStrip::hide()
{
    m_panel->hide();
}

namespace {

// Runs a copy: an action may install the next action while it runs, which
// would otherwise destroy the closure that is running.
void runCopy(const std::function<void()>& action)
{
    // An owner may have installed an empty function, and calling one would throw.
    if (!action)
        return;
    const std::function<void()> running = action;
    running();
}

} // namespace

void TripStrip::go()
{
    runCopy(act);
}

void TripStrip::alt()
{
    runCopy(alternate);
}

// Only runs the closure; the strip stays on screen unless that closure hides it.
void TripStrip::stop()
{
    runCopy(dismiss);
}

} // namespace vantle
