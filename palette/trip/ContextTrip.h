#pragma once
// The trip of one text from a field of the application the user was working
// in (the origin) to a destination, an application or a website, and of the
// result back into the origin field, after the selection the trip started
// from. A reply trip has no outbound leg: a model or agent of the palette
// produces the reply and the trip only carries it back.
//
// A state machine of eight phases that drives the palette's one strip and
// reads and writes other applications' fields only through FieldAnchor. The
// delegate owns the trip; every closure the trip hands out (strip actions,
// retries, focus polls, open completions) holds it weakly, so once the owner
// drops it nothing more happens. The owner may delete the trip from inside
// its ended callback. Main thread only.

#include "palette/destinations/AppTarget.h"
#include "palette/trip/FieldAnchor.h"
#include "platform/Clock.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <utility>

namespace vantle {
class TripStrip;
}

namespace vantle::palette {

// What a trip needs of the desktop besides the accessibility layer.
class TripWorkspace {
public:
    virtual ~TripWorkspace() = default;
    // The opened application, or why it could not be opened. May be called
    // on any thread, at once or later.
    using Opened = std::function<void(std::expected<AxApplication, QString>)>;

    // Opens the application of an application target and activates it (a
    // running one is brought forward rather than started again).
    virtual void openApplication(const AppTarget& target, Opened done) = 0;
    // The application that opens url by default, if any.
    virtual std::optional<QUrl> defaultBrowser(const QUrl& url) = 0;
    // Opens url in the given browser application and activates it.
    virtual void openUrl(const QUrl& url, const QUrl& browser, Opened done) = 0;
    // Where a running application was opened from (its desktop entry), as
    // application targets name it; none when unknown.
    virtual std::optional<QUrl> applicationUrl(const AxApplication& app) = 0;
    // Brings a running application's window forward, never starting it again.
    virtual void activate(const AxApplication& app) = 0;
    // Replaces the clipboard with text, as plain text.
    virtual void copyText(const QString& text) = 0;
};

// Two application locations name the same application: compared as clean
// paths when they are files. An empty location names none.
bool sameApplicationLocation(const QUrl& a, const QUrl& b);

class ContextTrip : public QObject {
    Q_OBJECT
public:
    enum class Phase {
        opening,      // the destination is being opened and its editor looked for
        waiting,      // waiting for the user to focus the destination editor, or go back
        working,      // the text is in the destination; the user works there
        modelPending, // a reply trip waits for the reply
        modelReady,   // a reply is ready to be carried back
        returning,    // the origin application is being activated to receive the text
        holding,      // the text was not placed, the destination did not open, or the source closed
        done,         // finished; the strip may still show a last message
    };

    static constexpr std::chrono::milliseconds focusPollInterval{120};
    static constexpr int focusPolls = 16;
    static constexpr std::chrono::milliseconds editorLookInterval{160};
    static constexpr int lastEditorLook = 8;
    // Typing a text at least this long (UTF-16 units) shows its progress.
    static constexpr qsizetype progressFrom = 300;

    // sentText is packet when given, else the origin's selection, else empty.
    // Nothing is shown until start or waitForReply.
    ContextTrip(FieldAnchor origin, AppTarget target, TripStrip& strip, std::optional<QString> packet,
                std::function<void()> ended, TripWorkspace& workspace, Clock& clock = Clock::system(),
                QObject* parent = nullptr);
    ~ContextTrip() override;

    const FieldAnchor& origin() const { return m_origin; }
    const AppTarget& target() const { return m_target; }
    Phase phase() const { return m_phase; }
    const QString& sentText() const { return m_sentText; }

    // The three steps the capture session drives (start, the open key's
    // action and the end) can be taken over by a stand-in trip.
    // Opens the destination (a website in browser when given, else in the
    // default browser) and begins the outbound leg.
    virtual void start(const std::optional<QUrl>& browser = std::nullopt);
    // The primary action of the current phase: the strip's first button and
    // the open hot key.
    virtual void action();
    // The return hot key.
    void returnKey();
    // Begins a reply trip.
    void waitForReply();
    // The model's or agent's reply; only while it is awaited.
    void receivedReply(const QString& reply);
    // The model or agent failed: the trip ends.
    void providerFailed();
    // Brings the strip to the front.
    void reveal();
    // Ends the trip now, as the strip's close button does: phase done, the
    // strip hidden, ended run (once). The owner may delete the trip in
    // ended, so callers touch it no more afterwards.
    virtual void end();

private:
    void installStripActions();
    void place(int attempt);
    void waitForFocus(const AxApplication& app, int tries, std::function<void()> next);
    std::optional<FieldAnchor> destField() const;
    void chooseResult();
    void lookForResult(quint64 look, int tries);
    void returnText(const QString& text);
    void placeReturn(int tries);
    void activateOrigin(std::function<void()> next);
    void backWithoutText();
    void alternate();
    // watch: the field and its text as placed, when the placement may still
    // change by itself (FieldAnchor::insert).
    void finishPlacement(FieldAnchor::Placement outcome,
                         const std::optional<std::pair<FieldAnchor, QString>>& watch = std::nullopt);
    void watchReturn(const FieldAnchor& field, const QString& expected);
    // Writes text into field (after the anchor after, when given) while
    // the strip tells how typing it as keys goes and offers to stop it.
    // Nothing else of the trip runs meanwhile (keys and buttons only ask
    // the typing to stop); true when the trip was ended meanwhile and is
    // done with. placed: as FieldAnchor::insert's watch.
    bool insertWatched(const FieldAnchor& field, const QString& text, const std::optional<FieldAnchor>& after,
                       FieldAnchor::Placement& outcome, std::optional<QString>* placed = nullptr);
    // The strip's last word on a return that went as keys and did not end
    // typed; false when there is nothing to add to the outcome.
    bool finishTyping(FieldAnchor::Placement outcome);
    // Ends the trip's placing with message, "Close" and "Copy returned text".
    void offerCopy(const QString& message);
    void placeHeldText();
    void showWaiting();
    void copyOutbound();
    void opened(const std::expected<AxApplication, QString>& result);

    Accessibility& ax() const { return *m_origin.accessibility(); }
    void show(const QString& message, const QString& primary = {}, const QString& secondary = {});

    Phase m_phase = Phase::opening;
    FieldAnchor m_origin;
    AppTarget m_target;
    TripStrip& m_strip;
    std::function<void()> m_ended;
    std::optional<AxApplication> m_destination;
    std::optional<FieldAnchor> m_writtenField;
    std::optional<QString> m_broughtBack;
    QString m_sentText;

    TripWorkspace& m_workspace;
    Clock& m_clock;
    bool m_endedRun = false;
    bool m_placedByHand = false; // a placement the user asked for failed: a copy is offered
    quint64 m_resultLook = 0;    // the latest look for the result to bring back
    bool m_typing = false;       // an insertion runs (it may type keys and let events in)
    bool m_stopTyping = false;   // the user asked to stop it
    bool m_endAfterTyping = false;
    std::optional<AxTypingEnd> m_typed; // how the last insertion's typing ended
};

} // namespace vantle::palette
