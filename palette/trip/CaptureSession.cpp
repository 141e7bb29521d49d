#include "palette/trip/CaptureSession.h"

#include "palette/destinations/Inventory.h"
#include "palette/trip/ContextTrip.h"
#include "palette/trip/TripStrip.h"
#include "palette/trip/TripWorkspaceAdapter.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace vantle::palette {

Q_LOGGING_CATEGORY(lcCapture, "vantle.palette.capture", QtWarningMsg)

CaptureSession::CaptureSession(Parts parts, QObject* parent) : QObject(parent), m_parts(std::move(parts))
{
    newTrip = [this](const FieldAnchor& origin, const AppTarget& target, const std::optional<QString>& packet,
                     std::function<void()> ended) {
        return std::make_shared<ContextTrip>(origin, target, tripStrip(), packet, std::move(ended), tripWorkspace(),
                                             clock());
    };
}

CaptureSession::~CaptureSession() = default;

Clock& CaptureSession::clock() const
{
    return m_parts.clock ? m_parts.clock() : Clock::system();
}

Workspace& CaptureSession::workspace() const
{
    return m_parts.workspace();
}

TripWorkspace& CaptureSession::tripWorkspace()
{
    if (!m_tripWorkspace)
        m_tripWorkspace = std::make_unique<TripWorkspaceAdapter>(workspace());
    return *m_tripWorkspace;
}

TripStrip& CaptureSession::tripStrip()
{
    if (!m_tripStrip)
        m_tripStrip = std::make_unique<TripStrip>();
    return *m_tripStrip;
}

// ---------------------------------------------------------------------------
// The capture's state

void CaptureSession::setAnchor(const std::optional<FieldAnchor>& anchor)
{
    m_anchor = anchor;
    Q_EMIT captureChanged();
}

void CaptureSession::setSelectedText(const std::optional<QString>& text)
{
    m_selectedText = text;
    Q_EMIT captureChanged();
}

void CaptureSession::setPrevious(const std::optional<AxApplication>& previous)
{
    m_previous = previous;
    Q_EMIT captureChanged();
}

void CaptureSession::setPreviousApp(const std::optional<RunningApplication>& app)
{
    m_previousApp = app;
    Q_EMIT captureChanged();
}

QString CaptureSession::sourceName() const
{
    if (m_previous && !m_previous->name.isEmpty())
        return m_previous->name;
    return QStringLiteral("This computer");
}

bool CaptureSession::isSource(const AppTarget& target) const
{
    if (!m_previous)
        return false;
    if (target.application && target.application->pid == m_previous->pid)
        return true;
    // An installed application is the source when its desktop entry is.
    return !m_previous->desktopId.isEmpty() && target.url.isLocalFile()
           && QFileInfo(target.url.toLocalFile()).completeBaseName() == m_previous->desktopId;
}

// ---------------------------------------------------------------------------
// Capture

void CaptureSession::openKeyDown()
{
    m_keyDownMark = m_parts.accessibility().focusEventsHeard();
}

void CaptureSession::capture(std::function<void()> then)
{
    m_focusMark.reset();
    // The last capture's source is likely this one's too: the first
    // questions about its focused field go out while the frontmost
    // application is read, and are taken only if it is still that one.
    if (m_previous)
        m_parts.accessibility().prepareFocusedField(*m_previous);
    captureFrom(workspace().frontmostApplication(), std::move(then));
}

CaptureSession::OpenKey CaptureSession::openKey(quint64 paletteWindow, std::function<void()> then)
{
    // The source's field lost the focus to the key's grab after the key
    // went down.
    const std::optional<qint64> keyDown = std::exchange(m_keyDownMark, std::nullopt);
    if (advanceTrip())
        return OpenKey::tripAdvanced;
    m_focusMark = keyDown;
    // As for a capture: the last source's field is asked ahead.
    if (m_previous)
        m_parts.accessibility().prepareFocusedField(*m_previous);
    std::optional<RunningApplication> front = workspace().frontmostApplication();
    // The palette window itself, not another window of this process (a
    // dialog of it), is what the key confirms in.
    if (paletteWindow != 0 && front && front->pid == workspace().ownProcessId() && front->window == paletteWindow)
        return OpenKey::paletteInFront;
    captureFrom(std::move(front), std::move(then));
    return OpenKey::capturing;
}

void CaptureSession::captureFrom(std::optional<RunningApplication> front, std::function<void()> then)
{
    // A newer capture replaces one still looking for its field.
    const quint64 run = ++m_captureRun;
    m_lookTargets.reset();
    // The palette itself (its window, an open dialog of it) is never the
    // source: with it in front nothing is captured.
    if (front && front->pid == workspace().ownProcessId())
        front.reset();
    m_previousApp = front;
    m_previous = front ? std::optional<AxApplication>(front->accessibility()) : std::nullopt;
    if (front) {
        // The destination list is built while the field's text is on its
        // way, in this same turn: its questions go out now.
        workspace().prepareRunningApplications();
        tripWorkspace();
        m_tripWorkspace->remember(*front);
    }
    Q_EMIT captureStarted();
    m_anchor.reset();
    Q_EMIT captureChanged();
    if (!m_previous) {
        endCapture();
        then();
        return;
    }
    // The frontmost application just read is the anchor's too; a later look
    // asks again.
    lookForField(run, clock().monotonicMs() + sourceFocusWait.count(), 0, std::move(then), m_previous);
}

void CaptureSession::lookForField(quint64 run, qint64 deadline, int looks, std::function<void()> then,
                                  const std::optional<AxApplication>& frontmost)
{
    if (run != m_captureRun || !m_previous)
        return;
    Accessibility& ax = m_parts.accessibility();
    // The destination list is built while the field's text is on its way.
    m_lookTargets.reset();
    // The field the source focused last counts as focused when all it did
    // since was lose the focus after the open key went down: the key's grab
    // took the keyboard from it, and its toolkit reports it focused again
    // only after the key is let go. Still only in the frontmost application's
    // process, and only a text field that is no password field.
    auto captured = FieldAnchor::capture(
        ax, *m_previous, frontmost, [this] { m_lookTargets = builtTargets(); }, m_focusMark);
    const bool settling = captured ? !captured->range().has_value()
                                   : captured.error() == FieldAnchor::CaptureFailure::noFocusedElement;
    if (settling && clock().monotonicMs() < deadline) {
        // Looked at again on the next focus event or through the clock,
        // whichever comes first; the event loop runs meanwhile.
        const quint64 ticket = ++m_lookTicket;
        auto next = [this, run, ticket, deadline, looks,
                     then = std::make_shared<std::function<void()>>(std::move(then))] {
            if (ticket != m_lookTicket)
                return;
            ++m_lookTicket;
            lookForField(run, deadline, looks + 1, std::move(*then));
        };
        ax.wakeOnFocus(this, next);
        // The last look comes at the deadline, not after it.
        const std::chrono::milliseconds after(firstLookAgain.count() << std::min(looks, 16));
        const std::chrono::milliseconds left(deadline - clock().monotonicMs());
        clock().singleShot(std::min({after, lookAgainAtMost, left}), this, std::move(next));
        return;
    }
    ax.wakeOnFocus(nullptr, {});
    if (captured) {
        m_anchor = std::move(*captured);
        qCDebug(lcCapture) << "captured a field of" << m_previous->name << "range"
                           << (m_anchor->range() ? m_anchor->range()->location : -1)
                           << (m_anchor->range() ? m_anchor->range()->length : -1) << "with"
                           << (m_anchor->selection() ? "a selection" : "no selection") << "role"
                           << int(ax.role(m_anchor->field()).value_or(AxRole::other)) << "named"
                           << ax.title(m_anchor->field()).value_or(QString());
    } else
        qCDebug(lcCapture) << "no field captured in" << m_previous->name << m_previous->pid << "reason"
                           << int(captured.error());
    endCapture();
    then();
}

void CaptureSession::endCapture()
{
    m_selectedText = m_anchor ? m_anchor->selection() : std::nullopt;
    Q_EMIT captureChanged();
    // A capture that worked makes older messages stale; a selection that
    // could not be taken says why.
    if (m_anchor) {
        if (m_anchor->selectionTooLong())
            Q_EMIT message(QStringLiteral("The selection is larger than 64 KB and was not taken. Select less "
                                          "text to carry it."));
        else if (m_anchor->selectionInexact())
            Q_EMIT message(QStringLiteral("The selection could not be read exactly and was not taken. Copy it "
                                          "to carry it instead."));
        else
            Q_EMIT message(QString());
    }
    Q_EMIT captureEnded();
    updateTargets(std::exchange(m_lookTargets, std::nullopt));
}

// ---------------------------------------------------------------------------
// Destinations

void CaptureSession::setTargets(const QList<AppTarget>& targets)
{
    m_targets = targets;
    m_targetsListed = true;
    Q_EMIT targetsChanged();
}

QList<AppTarget> CaptureSession::builtTargets()
{
    if (!m_inventory)
        m_inventory = std::make_shared<Inventory>(workspace());
    const QStringList saved = m_parts.defaults->stringList(QStringLiteral("savedSites")).value_or(QStringList());
    QList<AppTarget> all = m_inventory->targets() + TargetRules::linkTargets(saved);
    TargetRules::placeNativeApps(all);
    return all;
}

void CaptureSession::refreshTargets()
{
    setTargets(builtTargets());
}

void CaptureSession::updateTargets(std::optional<QList<AppTarget>> built)
{
    // The list as it stands is kept when nothing in it changed: its views
    // keep their rows and selection and have nothing to redo.
    QList<AppTarget> all = built ? std::move(*built) : builtTargets();
    if (m_targetsListed && all == m_targets)
        return;
    setTargets(all);
}

void CaptureSession::forgetInventory()
{
    m_inventory.reset();
}

void CaptureSession::setChosenURL(const std::optional<QUrl>& url)
{
    m_chosenURL = url;
    Q_EMIT chosenURLChanged();
}

std::optional<AppTarget> CaptureSession::chosenTarget() const
{
    if (!m_chosenURL)
        return std::nullopt;
    return targetAt(*m_chosenURL);
}

std::optional<AppTarget> CaptureSession::targetAt(const QUrl& url) const
{
    for (const AppTarget& target : m_targets) {
        if (target.url == url)
            return target;
    }
    return std::nullopt;
}

std::optional<AppTarget> CaptureSession::targetNamed(const QString& name) const
{
    for (const AppTarget& known : m_targets) {
        if (known.name == name)
            return known;
    }
    return std::nullopt;
}

std::optional<AppTarget> CaptureSession::homeDestination() const
{
    const auto first = [&](auto&& accept) -> std::optional<AppTarget> {
        for (const AppTarget& target : m_targets) {
            if (accept(target))
                return target;
        }
        return std::nullopt;
    };
    if (m_chosenURL) {
        if (auto t = first([&](const AppTarget& t) { return t.url == *m_chosenURL && !isSource(t); }))
            return t;
    }
    if (const auto remembered = m_parts.defaults->string(QStringLiteral("brindelDestination"))) {
        if (auto t = first([&](const AppTarget& t) {
                return t.url.toString(QUrl::FullyEncoded) == *remembered && !isSource(t);
            }))
            return t;
    }
    if (auto t = first([&](const AppTarget& t) { return t.name == QLatin1String("Claude") && !isSource(t); }))
        return t;
    if (!m_targets.isEmpty())
        return m_targets.first();
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// The trip

std::shared_ptr<ContextTrip> CaptureSession::makeTrip(const FieldAnchor& origin, const AppTarget& target,
                                                      const std::optional<QString>& packet)
{
    // The arguments may be this session's own state, which ending a trip
    // clears.
    const FieldAnchor from = origin;
    const AppTarget to = target;
    const std::optional<QString> text = packet;

    // A trip already there is ended, so that its strip and state are cleaned up.
    if (m_trip) {
        const std::shared_ptr<ContextTrip> old = m_trip;
        old->end();
        if (m_trip == old && m_tripToken)
            endTrip(m_tripToken);
    }
    if (!newTrip)
        return nullptr;
    auto token = std::make_shared<int>(0);
    m_tripToken = token;
    std::weak_ptr<void> weakToken = token;
    auto ended = [self = QPointer<CaptureSession>(this), weakToken] {
        if (!self)
            return;
        if (const auto current = weakToken.lock())
            self->endTrip(current);
    };
    m_trip = newTrip(from, to, text, ended);
    Q_EMIT tripChanged();
    return m_trip;
}

void CaptureSession::endTrip(const std::shared_ptr<void>& token)
{
    if (!token || token != m_tripToken)
        return; // a trip that was already replaced
    Q_EMIT tripEnding();
    // The trip may be ending from inside one of its own calls: it is let go
    // once that call has returned.
    if (m_trip) {
        QTimer::singleShot(0, this, [old = std::move(m_trip)] { Q_UNUSED(old); });
        m_trip = nullptr;
    }
    m_tripToken.reset();
    m_anchor.reset();
    m_selectedText.reset();
    Q_EMIT captureChanged();
    Q_EMIT tripChanged();
    Q_EMIT tripEnded();
}

void CaptureSession::dropTrip(const std::shared_ptr<ContextTrip>& made)
{
    if (!made || m_trip != made)
        return;
    m_trip = nullptr;
    Q_EMIT tripChanged();
}

bool CaptureSession::advanceTrip()
{
    if (!m_trip)
        return false;
    const auto running = m_trip; // the trip may end, and be dropped, in there
    running->action();
    return true;
}

void CaptureSession::carry(const AppTarget& target, const std::optional<QString>& packet,
                           const std::optional<QUrl>& browser)
{
    if (!m_anchor)
        return;
    const FieldAnchor origin = *m_anchor;
    const auto made = makeTrip(origin, target, packet);
    if (made)
        made->start(browser);
}

} // namespace vantle::palette
