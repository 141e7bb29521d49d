/*
 * Builds and paints the palette's home panel at a fixed size, with labels and tiles placed at set
 * coordinates. The constructor makes the widgets once; later update and updateMode rewrite their
 * texts, colours and tooltips in place. A click on a tile goes through a guarded callback to one
 * of the panel's actions, and the quick tiles look up their destination in the list that the last
 * update stored. The background, the arrow and the logo are drawn by the panel itself, beneath the
 * tiles and labels.
 */
#include "palette/app/BrindelHome.h"

#include "palette/look/BrindelColor.h"
#include "palette/look/BrindelResources.h"
#include "common/Characters.h"
#include "palette/destinations/ProviderMarks.h"
#include "palette/look/Tile.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace vantle {

HomeLabel::HomeLabel(const QString& text, const QFont& font, const QColor& colour, const QRect& frame,
                     QWidget* parent)
    : QWidget(parent)
    , m_text(text)
    , m_colour(colour)
{
    setFont(font);
    setGeometry(frame);
    // Presses pass through a label to the panel beneath, which is how a click on the destination's
    // name reaches mousePressEvent.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(text);
}

void HomeLabel::setText(const QString& text)
{
    // The same text again changes nothing: no repaint, no accessibility event.
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    // The label draws its own text in paintEvent, so a new text is not seen until a repaint is
    // asked for.
    QWidget::update();
}

void HomeLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font());
    painter.setPen(m_colour);
    m_shown.draw(painter, QRectF(rect()), m_text, font());
}

namespace {

QImage loadLogo()
{
    // The mark is asked for at 48 and given a pixel ratio of 2, which makes it 24 units wide, the
    // size paintEvent draws it at. An image that could not be loaded stays null, and the logo is
    // then left out.
    QImage image = BrindelResources::markImage(48);
    if (!image.isNull())
        image.setDevicePixelRatio(2);
    return image;
}

// Font and accessible name set only when they change: either one set anew
// makes the control lay out or announce itself again.
void setFontOf(QWidget* widget, const QFont& font)
{
    if (widget->font() != font)
        widget->setFont(font);
}

void nameAs(QWidget* widget, const QString& name)
{
    if (widget->accessibleName() != name)
        widget->setAccessibleName(name);
}

bool isAgent(const AppTarget& target)
{
    // Matches the whole name regardless of case: "Hermes" counts as an agent, "Hermes Desktop"
    // does not.
    const QString name = target.name.toLower();
    return name == u"hermes" || name == u"rabbit os3";
}

} // namespace

// Makes a tile owned by the panel and adds it to m_tiles in order of creation. The action receives
// the panel as an argument, so the callers' lambdas need not capture it, and the guarded pointer
// turns a click after the panel is gone into nothing.
Tile* BrindelHome::addTile(const QString& title, const QRect& frame, std::function<void(BrindelHome&)> action)
{
    QPointer<BrindelHome> self(this);
    auto* tile = new Tile(title, [self, action = std::move(action)] {
        if (self)
            action(*self);
    }, frame, this);
    tile->setAccessibleName(title);
    m_tiles.append(tile);
    return tile;
}

BrindelHome::BrindelHome(QWidget* parent)
    : QWidget(parent)
{
    // The coordinates below are absolute and nothing lays them out again, so the size has to stay
    // fixed.
    setFixedSize(homeWidth, homeHeight);
    setAutoFillBackground(false);
    // Its paint covers every pixel with opaque colour: the window under it
    // is not painted first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_logo = loadLogo();

    // Labels that do not change are not kept in a member; the panel owns them as their parent and
    // deletes them with itself.
    new HomeLabel(QStringLiteral("VANTLE"), brindelFont(17, QFont::Bold), Qt::white, QRect(47, 12, 86, 24), this);
    new HomeLabel(QStringLiteral("1.7.0"), brindelFont(10, QFont::Bold), BrindelColor::muted(),
                  QRect(133, 17, 45, 17), this);

    Tile* contextTile = addTile(QStringLiteral("Context"), QRect(184, 10, 81, 28), [](BrindelHome& home) { home.context(); });
    contextTile->tint = BrindelColor::pink();
    contextTile->setToolTip(QStringLiteral("Review the focused document, linked project and model suggestion."));

    Tile* searchTile = addTile(QStringLiteral("Search  /"), QRect(272, 10, 82, 28), [](BrindelHome& home) { home.choose(); });
    searchTile->tint = BrindelColor::muted();

    Tile* connectionsTile = addTile(QStringLiteral("Connections"), QRect(361, 10, 107, 28),
                                    [](BrindelHome& home) { home.settings(); });
    connectionsTile->tint = BrindelColor::muted();

    new HomeLabel(QStringLiteral("FROM"), brindelFont(10, QFont::Bold), BrindelColor::ink(), QRect(25, 59, 85, 16), this);
    new HomeLabel(QStringLiteral("TO"), brindelFont(10, QFont::Bold), BrindelColor::ink(), QRect(186, 59, 90, 16), this);
    m_source = new HomeLabel(QString(), brindelFont(23, QFont::DemiBold), BrindelColor::ink(), QRect(24, 78, 149, 35), this);
    m_destination = new HomeLabel(QString(), brindelFont(42, QFont::Bold), BrindelColor::ink(),
                                  QRect(183, 77, 245, 58), this);
    m_surface = new HomeLabel(QString(), brindelFont(13, QFont::Medium), BrindelColor::ink(), QRect(186, 139, 263, 22), this);

    Tile* chooseTile = addTile(QStringLiteral("▾"), QRect(430, 62, 28, 27), [](BrindelHome& home) { home.choose(); });
    chooseTile->setFont(systemFontOf(16, QFont::Bold));
    chooseTile->fill = BrindelColor::rgb(0xEA6E9E);
    chooseTile->tint = BrindelColor::ink();
    // Replaces the name addTile took from the title, which here is just an arrow glyph.
    chooseTile->setAccessibleName(QStringLiteral("Choose destination"));
    chooseTile->setToolTip(QStringLiteral("Search destinations (/)"));

    m_agentTile = addTile(QStringLiteral("Agents"), QRect(16, 186, 103, 25), [](BrindelHome& home) { home.agents(); });
    m_agentTile->tint = BrindelColor::pink();

    Tile* boardTile = addTile(QStringLiteral("Board ↗"), QRect(124, 186, 109, 25), [](BrindelHome& home) { home.board(); });
    boardTile->tint = BrindelColor::muted();

    // Has no title or accessible name until updateMode is called for the first time.
    m_modeTile = addTile(QString(), QRect(238, 186, 230, 25), [](BrindelHome& home) { home.changeMode(); });
    m_modeTile->setFont(brindelFont(12, QFont::Medium));

    // Tiles 146 wide at steps of 151 leave gaps of 5: the first ends at 163 and the second starts
    // at 168.
    const int quickX[3] = {17, 168, 319};
    for (int i = 0; i < 3; ++i) {
        // The tile captures its position, not a destination, so it follows whatever list the last
        // update stored.
        m_quickTiles[i] = addTile(QString(), QRect(quickX[i], 215, 146, 31), [i](BrindelHome& home) { home.pickQuick(i); });
    }

    m_openTile = addTile(QStringLiteral("Falve"), QRect(16, 261, 223, 36), [](BrindelHome& home) { home.falve(); });
    m_openTile->fill = BrindelColor::lime();
    m_openTile->tint = BrindelColor::ink();
    m_openTile->setFont(brindelFont(15, QFont::Bold));
    m_openTile->suffix = QStringLiteral("→");

    m_sendTile = addTile(QStringLiteral("Send context"), QRect(245, 261, 223, 36), [](BrindelHome& home) { home.send(); });
    m_sendTile->fill = BrindelColor::rgb(0x3B253D);
    m_sendTile->tint = Qt::white;
    m_sendTile->setFont(brindelFont(15, QFont::DemiBold));
    m_sendTile->suffix = QStringLiteral("↗");

    // Starts at y 298, just under the two large tiles, which end at 297.
    m_message = new HomeLabel(QString(), brindelFont(10, QFont::Medium), BrindelColor::muted(),
                              QRect(17, 298, 451, 15), this);
    // A plain line across the quick tiles' band, shown only while it is empty.
    m_noQuick = new HomeLabel(QString(), brindelFont(13, QFont::Medium), BrindelColor::muted(),
                              QRect(19, 221, 449, 19), this);
    m_noQuick->hide();
}

void BrindelHome::showAgentsMode(bool agents)
{
    const QString title = agents ? QStringLiteral("AI apps") : QStringLiteral("Agents");
    // The text is compared first, so repeated calls with the same mode cause no repaint.
    if (m_agentTile->text() != title) {
        m_agentTile->setText(title);
        m_agentTile->QWidget::update();
    }
    nameAs(m_agentTile, title);
}

void BrindelHome::takeFocus()
{
    m_openTile->setFocus(Qt::OtherFocusReason);
}

void BrindelHome::showMessage(const QString& text)
{
    // One line: a wrapped message is joined up and cut where it runs out.
    m_message->setText(QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
}

void BrindelHome::pickQuick(int index)
{
    // Fewer than three destinations may be stored; with two of them, index 2 is ignored.
    if (index < 0 || index >= m_quick.size())
        return;
    // A copy, because picking may lead to another update, which replaces m_quick and would leave a
    // reference dangling.
    const AppTarget target = m_quick[index];
    pick(target);
}

// Shows a new source, destination and set of options in the existing widgets. It hides the QWidget
// method of the same name, which is why repaints are asked for as QWidget::update.
void BrindelHome::update(const QString& sourceName, const std::optional<AppTarget>& target,
                         const QList<AppTarget>& options, const std::optional<QString>& actionTitle, bool carrying,
                         const QString& noOptions)
{
    m_source->setText(sourceName);
    // Long names get a smaller font to fit the narrow label: "Terminal" with 8 characters is set
    // at 23, "Text Editor" with 11 at 16.
    setFontOf(m_source, brindelFont(characterCount(sourceName) >= 11 ? 16 : 23, QFont::DemiBold));

    const QString shown = target ? target->name : QStringLiteral("Choose app");
    m_destination->setText(shown);
    // The same idea with a limit of 10, which the placeholder "Choose app" just reaches, so it is
    // set at 26.
    setFontOf(m_destination, brindelFont(characterCount(shown) >= 10 ? 26 : 42, QFont::Bold));

    QString surface;
    if (!target)
        surface = QStringLiteral("Press / to search");
    else if (target->kind == AppTarget::Kind::destination)
        surface = target->url.host().isEmpty() ? QStringLiteral("Website") : target->url.host();
    else
        surface = QStringLiteral("Desktop app");
    const bool agent = target && isAgent(*target);
    // Being an agent overrides the kind found above, so an agent with a web address still shows
    // the review note and not its host.
    if (agent)
        surface = QStringLiteral("Agent inbox · Review first");
    m_surface->setText(surface);

    // An agent comes before carrying: with both true the tile reads "Build context".
    m_openTile->setText(agent ? QStringLiteral("Build context")
                              : carrying ? QStringLiteral("Carry and falve") : QStringLiteral("Falve"));
    nameAs(m_openTile, m_openTile->text());
    m_openTile->QWidget::update();

    // A given action title comes first; without one the text depends on whether something is being
    // carried.
    m_sendTile->setText(actionTitle ? *actionTitle
                                    : carrying ? QStringLiteral("Choose another app") : QStringLiteral("Search apps"));
    nameAs(m_sendTile, m_sendTile->text());
    m_sendTile->setEnabled(true);
    // The tooltip is chosen by the exact title, so a caller that rewords "Ask and return" gets the
    // general draft tooltip instead.
    if (!actionTitle)
        m_sendTile->setToolTip(QStringLiteral("Choose a different destination."));
    else if (*actionTitle == u"Ask and return")
        m_sendTile->setToolTip(QStringLiteral("Send the current selection to this provider and bring its reply back."));
    else
        m_sendTile->setToolTip(QStringLiteral("Open the draft for this destination."));

    // Takes at most three; with fewer options mid returns what there is, and the tiles left over
    // are hidden below.
    m_quick = options.mid(0, 3);
    for (int i = 0; i < 3; ++i) {
        Tile* tile = m_quickTiles[i];
        if (i >= m_quick.size()) {
            tile->hide();
        } else {
            tile->setText(m_quick[i].name);
            nameAs(tile, m_quick[i].name);
            tile->marker = ProviderMarks::forTarget(m_quick[i]);
            tile->show();
        }
        tile->QWidget::update();
    }
    m_noQuick->setText(m_quick.isEmpty() ? noOptions : QString());
    // The line shares the quick tiles' band, so it appears only when all three are hidden and
    // there is something to say.
    m_noQuick->setVisible(m_quick.isEmpty() && !noOptions.isEmpty());
    m_sendTile->QWidget::update();
}

void BrindelHome::updateMode(bool enabled, bool automatic)
{
    // While text transfer is off the automatic flag has no effect on the tile.
    if (!enabled) {
        m_modeTile->setText(QStringLiteral("Enable text transfer"));
        m_modeTile->tint = BrindelColor::lime();
        m_modeTile->setToolTip(QStringLiteral("Allow VANTLE in the system Accessibility."));
    } else {
        m_modeTile->setText(automatic ? QStringLiteral("Auto falve on  ·  Choose each time")
                                      : QStringLiteral("Choose each time  ·  Use last app"));
        m_modeTile->tint = BrindelColor::muted();
        m_modeTile->setToolTip(QStringLiteral("Toggle whether the shortcut uses your last destination."));
    }
    nameAs(m_modeTile, m_modeTile->text());
    m_modeTile->QWidget::update();
}

void BrindelHome::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Fills the whole panel first. This keeps the promise of opaque painting made in the
    // constructor; a pixel left out could show stale content.
    painter.fillRect(rect(), BrindelColor::ink());
    painter.fillRect(QRectF(13, 49, 458, 132), BrindelColor::pink());

    QPen pen(BrindelColor::ink(), 2.4);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    QPainterPath arrow;
    arrow.moveTo(26, 145);
    arrow.lineTo(86, 145);
    arrow.lineTo(116, 115);
    arrow.lineTo(160, 115);
    // Starts a second stroke for the arrow head: from 6 units behind and above the tip at 160,
    // 115, through the tip, to 6 units behind and below it.
    arrow.moveTo(154, 109);
    arrow.lineTo(160, 115);
    arrow.lineTo(154, 121);
    painter.drawPath(arrow);

    if (!m_logo.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(17, 12, 24, 24), m_logo);
    }
}

void BrindelHome::mousePressEvent(QMouseEvent* event)
{
    // A left press on the destination does the same as the small arrow tile. Other presses go to
    // QWidget, which ignores them so that they pass on to the parent.
    if (event->button() == Qt::LeftButton && destinationArea().contains(event->position().toPoint())) {
        event->accept();
        choose();
        return;
    }
    QWidget::mousePressEvent(event);
}

} // namespace vantle
