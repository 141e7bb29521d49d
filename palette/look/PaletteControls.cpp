#include "palette/look/PaletteControls.h"

#include "palette/look/BrindelColor.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleHints>

#include <algorithm>
#include <cmath>
#include <optional>

namespace vantle::palette {

namespace {

// The last two mouse presses the application delivered to a widget: when,
// and on which widget. A press passed on to the parents of the widget it
// landed on (or delivered again as a double click) is the same press, and
// keeps the widget it landed on.
class PressHistory final : public QObject {
public:
    static PressHistory& instance()
    {
        static QPointer<PressHistory> history;
        if (!history) {
            history = new PressHistory(qApp);
            qApp->installEventFilter(history);
        }
        return *history;
    }

    // Whether the press being delivered now, at `timestamp`, came within the
    // double-click interval of one that landed outside `control`.
    bool followsPressElsewhere(const QWidget* control, quint64 timestamp) const
    {
        if (!m_current || m_current->timestamp != timestamp || !m_previous || m_previous->timestamp > timestamp)
            return false;
        const quint64 interval = quint64(std::max(0, QGuiApplication::styleHints()->mouseDoubleClickInterval()));
        if (timestamp - m_previous->timestamp >= interval)
            return false;
        const QWidget* before = m_previous->widget;
        return before != control && !(before && control->isAncestorOf(before));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) && watched->isWidgetType()) {
            const quint64 timestamp = static_cast<QMouseEvent*>(event)->timestamp();
            if (!m_current || m_current->timestamp != timestamp) {
                m_previous = m_current;
                m_current = Press{timestamp, static_cast<QWidget*>(watched)};
            }
        }
        return false;
    }

private:
    using QObject::QObject;
    struct Press {
        quint64 timestamp = 0;
        QPointer<QWidget> widget;
    };
    std::optional<Press> m_current;
    std::optional<Press> m_previous;
};

} // namespace

namespace Palette {
const QColor& canvas()
{
    static const QColor colour = BrindelColor::ink();
    return colour;
}
const QColor& surface()
{
    static const QColor colour = BrindelColor::plum();
    return colour;
}
const QColor& selected()
{
    static const QColor colour = BrindelColor::rgb(0x653551);
    return colour;
}
const QColor& lavender()
{
    static const QColor colour = BrindelColor::muted();
    return colour;
}
const QColor& lime()
{
    static const QColor colour = BrindelColor::lime();
    return colour;
}
} // namespace Palette

CommandButton::CommandButton(const QString& title, QWidget* parent) : QPushButton(parent)
{
    // Set the text directly: QPushButton would turn '&' into a mnemonic.
    setText(QString(title).replace(u'&', QStringLiteral("&&")));
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(title);
}

static QString plainTitle(const QString& text)
{
    return QString(text).replace(QStringLiteral("&&"), QStringLiteral("&"));
}

QSize CommandButton::sizeHint() const
{
    const QFontMetricsF metrics(font());
    const int width = int(std::ceil(metrics.horizontalAdvance(plainTitle(text())))) + 19;
    return {width, 27};
}

QColor CommandButton::currentFill() const
{
    if (isDown())
        return Palette::selected();
    return primary ? Palette::lime() : Palette::surface();
}

void CommandButton::setDestructive(bool destructive)
{
    m_destructive = destructive;
    // Every press from here on is noted, so that the first press of a
    // double click is known wherever it lands.
    if (destructive)
        PressHistory::instance();
}

void CommandButton::mousePressEvent(QMouseEvent* event)
{
    if (m_destructive && PressHistory::instance().followsPressElsewhere(this, event->timestamp())) {
        // Taken here and dropped: the button is not pressed, and the press
        // goes no further (the window behind would take it for a drag).
        event->accept();
        return;
    }
    QPushButton::mousePressEvent(event);
}

bool CommandButton::focusNextPrevChild(bool next)
{
    // Qt asks a control it turns off while the control has the focus for
    // the next one to take it; the focus stays here instead, and nothing
    // else is focused or scrolled into view.
    if (!isEnabled() && isVisible() && window()->focusWidget() == this)
        return true;
    return QPushButton::focusNextPrevChild(next);
}

void CommandButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    QColor fill = currentFill();
    if (!isEnabled())
        fill.setAlphaF(0.55); // an unavailable button recedes into the window
    painter.fillRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), fill);
    QColor titleColour = (primary && !isDown()) ? Palette::canvas() : QColor(Qt::white);
    if (!isEnabled())
        titleColour.setAlphaF(0.45);
    painter.setPen(titleColour);
    painter.setFont(font());
    const QString title = plainTitle(text());
    const QFontMetricsF metrics(font());
    const qreal w = metrics.horizontalAdvance(title);
    const qreal h = metrics.height();
    const QRectF box((width() - w) * 0.5, (height() - h) * 0.5, w, h);
    painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, title);
    if (hasFocus()) {
        painter.setPen(QPen(Palette::lavender(), 1, Qt::DotLine));
        painter.drawRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
    }
}

LinkButton::LinkButton(const QString& title, QWidget* parent) : QPushButton(title, parent)
{
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(title);
}

void LinkButton::setTint(const QColor& tint)
{
    QPalette colours = palette();
    colours.setColor(QPalette::ButtonText, tint);
    setPalette(colours);
}

QSize LinkButton::sizeHint() const
{
    return fontMetrics().size(Qt::TextShowMnemonic, text()) + QSize(4, 4);
}

void LinkButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    style()->drawItemText(&painter, rect().adjusted(2, 2, -2, -2), Qt::AlignCenter | Qt::TextShowMnemonic, palette(),
                          isEnabled(), text(), QPalette::ButtonText);
}

StatusLine::StatusLine(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setVisible(false);
    // Every press the user makes in the program is seen, wherever it goes.
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(this);
}

bool StatusLine::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        m_sinceInput = false;
        break;
    default:
        break;
    }
    return QLabel::eventFilter(watched, event);
}

void StatusLine::setText(const QString& text)
{
    // The same message said again is new again.
    m_sinceInput = true;
    if (text == QLabel::text())
        return;
    QLabel::setText(text);
    setToolTip(text);
    setVisible(!text.isEmpty());
    Q_EMIT changed(text);
}

void StatusLine::pageOpened()
{
    if (!m_sinceInput)
        clear();
}

FlippedDocument::FlippedDocument(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
}

} // namespace vantle::palette
