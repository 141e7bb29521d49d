#pragma once
// The palette's first screen: a pink FROM/TO card with the source
// application and the chosen destination, the Falve and send tiles, a mode
// tile, three quick-target tiles and a row of smaller tiles. The view only
// draws and reports clicks through its callbacks; it holds no hand-off state.

#include "palette/destinations/AppTarget.h"
#include "palette/look/CutText.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

namespace vantle {

class Tile;

// A one-line label that cuts its text at the tail; text is always plain.
class HomeLabel : public QWidget {
    Q_OBJECT
public:
    HomeLabel(const QString& text, const QFont& font, const QColor& colour, const QRect& frame, QWidget* parent);
    QString text() const { return m_text; }
    void setText(const QString& text);
    QColor colour() const { return m_colour; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QColor m_colour;
    CutText m_shown; // the text as last cut to the label's width, laid out
};

class BrindelHome : public QWidget {
    Q_OBJECT
public:
    static constexpr int homeWidth = 484;
    static constexpr int homeHeight = 313;

    explicit BrindelHome(QWidget* parent = nullptr);

    using QWidget::update;

    // `noOptions` is said in the quick tiles' place when there are none.
    void update(const QString& sourceName, const std::optional<AppTarget>& target, const QList<AppTarget>& options,
                const std::optional<QString>& actionTitle, bool carrying, const QString& noOptions = {});
    void updateMode(bool enabled, bool automatic);
    // The agents tile, titled and named after the list it switches to:
    // "AI apps" while the quick tiles offer the agents, else "Agents".
    void showAgentsMode(bool agents);
    // Gives the keyboard focus to the view's main action, the falve tile
    // (Return does the same): a named control on screen, never the view.
    void takeFocus();

    // Set by the owner; each does nothing until then.
    std::function<void()> choose = [] {};
    std::function<void()> settings = [] {};
    std::function<void()> falve = [] {};
    std::function<void()> send = [] {};
    std::function<void(const AppTarget&)> pick = [](const AppTarget&) {};
    std::function<void()> agents = [] {};
    std::function<void()> board = [] {};
    std::function<void()> context = [] {};
    std::function<void()> changeMode = [] {};

    const QList<AppTarget>& quick() const { return m_quick; }
    const std::array<Tile*, 3>& quickTiles() const { return m_quickTiles; }
    HomeLabel* source() const { return m_source; }
    HomeLabel* destination() const { return m_destination; }
    HomeLabel* surface() const { return m_surface; }
    // The palette's last message, on one line under the tiles (cut at the
    // tail); empty hides nothing and shows nothing.
    HomeLabel* message() const { return m_message; }
    // Shown in the quick tiles' place while there are none.
    HomeLabel* noQuickTargets() const { return m_noQuick; }
    void showMessage(const QString& text);
    Tile* agentTile() const { return m_agentTile; }
    Tile* modeTile() const { return m_modeTile; }
    Tile* openTile() const { return m_openTile; }
    Tile* sendTile() const { return m_sendTile; }
    // Every tile, in the order they are built (for the owner and for tests).
    const QList<Tile*>& tiles() const { return m_tiles; }

    // The TO half of the card: a click there chooses the destination.
    static QRect destinationArea() { return QRect(174, 49, 297, 132); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    Tile* addTile(const QString& title, const QRect& frame, std::function<void(BrindelHome&)> action);
    void pickQuick(int index);

    QList<AppTarget> m_quick;
    std::array<Tile*, 3> m_quickTiles{};
    QList<Tile*> m_tiles;
    HomeLabel* m_source = nullptr;
    HomeLabel* m_destination = nullptr;
    HomeLabel* m_surface = nullptr;
    HomeLabel* m_message = nullptr;
    HomeLabel* m_noQuick = nullptr;
    Tile* m_agentTile = nullptr;
    Tile* m_modeTile = nullptr;
    Tile* m_openTile = nullptr;
    Tile* m_sendTile = nullptr;
    QImage m_logo;
};

} // namespace vantle
