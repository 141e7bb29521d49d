#pragma once
// The palette's capture session: what one press of the open key captured
// (the source application, the window it had, its focused field and the
// selected text), the destination list and the destination chosen from it,
// and the one trip that carries a text out and back. The session holds this
// state alone; the window, the pages and the hand-off read it through the
// properties below and follow their change signals.

#include "palette/destinations/AppTarget.h"
#include "palette/trip/FieldAnchor.h"
#include "platform/Accessibility.h"
#include "platform/Workspace.h"

#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vantle {
class Clock;
class Defaults;
class TripStrip;
} // namespace vantle

namespace vantle::palette {

// Captures, returns and trips: vantle.palette.capture.
Q_DECLARE_LOGGING_CATEGORY(lcCapture)

class ContextTrip;
class Inventory;
class TripWorkspace;
class TripWorkspaceAdapter;

class CaptureSession final : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<FieldAnchor> anchor READ anchor WRITE setAnchor NOTIFY captureChanged)
    Q_PROPERTY(std::optional<QString> selectedText READ selectedText WRITE setSelectedText NOTIFY captureChanged)
    Q_PROPERTY(std::optional<AxApplication> previous READ previous WRITE setPrevious NOTIFY captureChanged)
    Q_PROPERTY(std::optional<RunningApplication> previousApp READ previousApp WRITE setPreviousApp NOTIFY captureChanged)
    Q_PROPERTY(std::optional<QUrl> chosenURL READ chosenURL WRITE setChosenURL NOTIFY chosenURLChanged)
    Q_PROPERTY(QList<AppTarget> targets READ targets WRITE setTargets NOTIFY targetsChanged)
    Q_PROPERTY(bool tripRunning READ tripRunning NOTIFY tripChanged)

public:
    // What the session uses of the desktop; each is asked for when first
    // needed.
    struct Parts {
        Defaults* defaults = nullptr;                   // the remembered destination and the saved links
        std::function<Workspace&()> workspace;          // the frontmost application, the inventory, trips
        std::function<Accessibility&()> accessibility;  // the source's focused field
        std::function<Clock&()> clock;                  // the field's settling time and the trips' timers
    };

    explicit CaptureSession(Parts parts, QObject* parent = nullptr);
    ~CaptureSession() override;

    // ---- The capture ----------------------------------------------------
    // The captured field, the selection taken from it, the source
    // application (as AT-SPI names it) and the source with the window it had
    // then: a return brings back that window.
    const std::optional<FieldAnchor>& anchor() const { return m_anchor; }
    const std::optional<QString>& selectedText() const { return m_selectedText; }
    const std::optional<AxApplication>& previous() const { return m_previous; }
    const std::optional<RunningApplication>& previousApp() const { return m_previousApp; }
    void setAnchor(const std::optional<FieldAnchor>& anchor);
    void setSelectedText(const std::optional<QString>& text);
    void setPrevious(const std::optional<AxApplication>& previous);
    void setPreviousApp(const std::optional<RunningApplication>& app);

    // Takes the frontmost application and its focused field, looking again
    // for up to sourceFocusWait while the field settles, then runs `then`.
    // A newer capture drops an older one still looking.
    void capture(std::function<void()> then);

    // What the open key did.
    enum class OpenKey {
        tripAdvanced,   // a trip runs: the key was its action
        paletteInFront, // the palette's own window is the active one: the key is the palette's
        capturing,      // a capture began; its `then` runs once it has taken what it could
    };
    // The open key. paletteWindow is the palette window's id in the window
    // system (0 while it is not shown). Whether that window is in front is
    // what the window system says now, in the same read that a capture
    // starts from: the toolkit's own focus lags behind it, as the key's grab
    // takes the keyboard from the window while the key is down and gives it
    // back only after the key has acted.
    OpenKey openKey(quint64 paletteWindow, std::function<void()> then);
    // The open key went down (it acts, through openKey, once let go): the
    // moment its grab takes the keyboard from the source.
    void openKeyDown();
    // How long a capture looks again for the source's focused text field:
    // the source gets the keyboard back only once the hot key is let go, and
    // its toolkit reports the focused field a moment later.
    std::chrono::milliseconds sourceFocusWait{600};
    // A GTK source counts its field unfocused while the held hot key gives
    // us the keyboard: the field it focused last is taken at once when all
    // it did since was lose the focus after the open key went down. Else it looks
    // again as soon as the accessibility layer hears an element take the
    // focus or the last one lose it, else through the clock after
    // firstLookAgain, twice as long after each look, lookAgainAtMost apart
    // at most; the last look comes when sourceFocusWait is over.
    static constexpr std::chrono::milliseconds firstLookAgain{2};
    static constexpr std::chrono::milliseconds lookAgainAtMost{40};

    // The source application's name, "This computer" without one.
    QString sourceName() const;
    // The target is the source application (by process or desktop entry).
    bool isSource(const AppTarget& target) const;

    // ---- Destinations ---------------------------------------------------
    const QList<AppTarget>& targets() const { return m_targets; }
    void setTargets(const QList<AppTarget>& targets);
    // Rebuilds the destination list: the inventory and the saved links.
    void refreshTargets();
    // Rebuilds it (or takes built, just built) and sets it only when it
    // differs from the list shown (a capture's end).
    void updateTargets(std::optional<QList<AppTarget>> built = std::nullopt);
    // The workspace was replaced: the inventory is made again over it.
    void forgetInventory();

    const std::optional<QUrl>& chosenURL() const { return m_chosenURL; }
    void setChosenURL(const std::optional<QUrl>& url);
    // The chosen destination, when the list holds it.
    std::optional<AppTarget> chosenTarget() const;
    // The listed target at an address, or of a name.
    std::optional<AppTarget> targetAt(const QUrl& url) const;
    std::optional<AppTarget> targetNamed(const QString& name) const;
    // The destination the home view offers: the chosen one, else the
    // remembered one, else Claude, else the first listed (never the source
    // where another qualifies).
    std::optional<AppTarget> homeDestination() const;

    // ---- The trip -------------------------------------------------------
    const std::shared_ptr<ContextTrip>& trip() const { return m_trip; }
    bool tripRunning() const { return m_trip != nullptr; }
    // Makes the one trip (a trip already there is ended first, so its
    // clean-up runs) and keeps it; the caller starts it.
    std::shared_ptr<ContextTrip> makeTrip(const FieldAnchor& origin, const AppTarget& target,
                                          const std::optional<QString>& packet);
    // Lets go of a trip that never started.
    void dropTrip(const std::shared_ptr<ContextTrip>& made);
    // With a trip running, the open key advances it: true then.
    bool advanceTrip();
    // Starts a trip that carries the packet (else the captured selection)
    // from the captured field to the target, opening a website in that
    // browser; nothing without a captured field.
    void carry(const AppTarget& target, const std::optional<QString>& packet, const std::optional<QUrl>& browser);
    // The one strip that every trip shows, and what trips use of the
    // desktop (the workspace and the clipboard).
    TripStrip& tripStrip();
    TripWorkspace& tripWorkspace();
    Clock& clock() const;
    // How a trip is made; its end runs `ended` (once). The session's own
    // makes a ContextTrip over the strip, the trip workspace and the clock.
    std::function<std::shared_ptr<ContextTrip>(const FieldAnchor& origin, const AppTarget& target,
                                               const std::optional<QString>& packet, std::function<void()> ended)>
        newTrip;

Q_SIGNALS:
    // A capture begins: what an earlier one gathered is stale.
    void captureStarted();
    // The captured field, the selection or the source changed.
    void captureChanged();
    // A capture has taken what it could; the destination list follows.
    void captureEnded();
    // A line for the palette's status: why a selection was not taken, or
    // empty once a capture worked.
    void message(const QString& text);
    void chosenURLChanged();
    void targetsChanged();
    // A trip was made, let go of or ended.
    void tripChanged();
    // The running trip ends; it is still there while this is delivered.
    void tripEnding();
    // The trip has ended and taken its capture with it.
    void tripEnded();

private:
    // A capture from the frontmost application as just read.
    void captureFrom(std::optional<RunningApplication> front, std::function<void()> then);
    // frontmost: the frontmost application as just read, on the first look;
    // looks: how many looks this capture has taken before.
    void lookForField(quint64 run, qint64 deadline, int looks, std::function<void()> then,
                      const std::optional<AxApplication>& frontmost = {});
    void endCapture();
    QList<AppTarget> builtTargets();
    void endTrip(const std::shared_ptr<void>& token);
    Workspace& workspace() const;

    Parts m_parts;
    std::optional<FieldAnchor> m_anchor;
    std::optional<QString> m_selectedText;
    std::optional<AxApplication> m_previous;
    std::optional<RunningApplication> m_previousApp;
    std::optional<QUrl> m_chosenURL;
    QList<AppTarget> m_targets;
    bool m_targetsListed = false; // set at least once
    std::shared_ptr<Inventory> m_inventory; // made when the list is first rebuilt
    std::shared_ptr<ContextTrip> m_trip;
    std::shared_ptr<void> m_tripToken;
    std::unique_ptr<TripStrip> m_tripStrip;
    std::unique_ptr<TripWorkspaceAdapter> m_tripWorkspace;
    quint64 m_captureRun = 0;
    // The accessibility layer's focus events heard when the open key went
    // down (kept until the key acts), and this capture's copy of it: the
    // source's field losing the focus after that mark lost it to the key's
    // grab. None for a capture the open key did not start.
    std::optional<qint64> m_keyDownMark;
    std::optional<qint64> m_focusMark;
    // The next look of a capture waits for a focus event or its timer,
    // whichever comes first; the other finds the ticket taken.
    quint64 m_lookTicket = 0;
    // The destination list built during the last look for the field.
    std::optional<QList<AppTarget>> m_lookTargets;
};

} // namespace vantle::palette
