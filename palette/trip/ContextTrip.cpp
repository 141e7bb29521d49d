#include "palette/trip/ContextTrip.h"

#include "palette/policy/Policy.h"
#include "palette/trip/PlacementWatch.h"
#include "palette/trip/TripStrip.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>

namespace vantle::palette {

Q_LOGGING_CATEGORY(lcTrip, "vantle.palette.trip", QtWarningMsg)

namespace {

const QString kReturnToSource = QStringLiteral("Return to source");
const QString kCopyReturned = QStringLiteral("Copy returned text");
const QString kStop = QStringLiteral("Stop");

// The characters (code points) among the first units UTF-16 units of text.
qsizetype characters(const QString& text, qsizetype units)
{
    const QString part = text.left(units);
    return part.size() - std::count_if(part.cbegin(), part.cend(), [](QChar c) { return c.isLowSurrogate(); });
}

const QString kContextPlaced = QStringLiteral("Context placed. Edit the draft or select a result.");
const QString kCheckDraft = QStringLiteral("Check the draft. Select the result when ready.");
const QString kCheckReturned = QStringLiteral("Check the returned text in the source field.");

// A site is served both on its host and on "www." + host: each names the other.
QString otherSiteForm(const QString& host)
{
    const QString lower = host.toLower();
    return lower.startsWith(QLatin1String("www.")) ? lower.mid(4) : QStringLiteral("www.") + lower;
}

} // namespace

bool sameApplicationLocation(const QUrl& a, const QUrl& b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    auto standardised = [](const QUrl& url) {
        if (url.isLocalFile())
            return QUrl::fromLocalFile(QDir::cleanPath(url.toLocalFile()));
        return url.adjusted(QUrl::NormalizePathSegments | QUrl::StripTrailingSlash);
    };
    return standardised(a) == standardised(b);
}

ContextTrip::ContextTrip(FieldAnchor origin, AppTarget target, TripStrip& strip, std::optional<QString> packet,
                         std::function<void()> ended, TripWorkspace& workspace, Clock& clock, QObject* parent)
    : QObject(parent), m_origin(std::move(origin)), m_target(std::move(target)), m_strip(strip),
      m_ended(std::move(ended)), m_workspace(workspace), m_clock(clock)
{
    m_sentText = packet ? *packet : m_origin.selection().value_or(QString());
}

ContextTrip::~ContextTrip() = default;

void ContextTrip::show(const QString& message, const QString& primary, const QString& secondary)
{
    m_strip.show(message, primary, secondary);
}

void ContextTrip::installStripActions()
{
    QPointer<ContextTrip> self(this);
    m_strip.act = [self] {
        if (self)
            self->action();
    };
    m_strip.alternate = [self] {
        if (self)
            self->alternate();
    };
    m_strip.dismiss = [self] {
        if (self)
            self->end();
    };
}

void ContextTrip::end()
{
    // An insertion under way is stopped first; the trip ends once it has
    // returned, since it still runs on this trip.
    if (m_typing) {
        m_stopTyping = true;
        m_endAfterTyping = true;
        return;
    }
    m_phase = Phase::done;
    m_strip.hide();
    if (m_endedRun)
        return;
    m_endedRun = true;
    const std::function<void()> ended = m_ended;
    if (ended)
        ended(); // may delete this
}

void ContextTrip::start(const std::optional<QUrl>& browser)
{
    installStripActions();
    show(QStringLiteral("Opening ") + m_target.name);

    QPointer<ContextTrip> self(this);
    TripWorkspace::Opened done = [self](std::expected<AxApplication, QString> result) {
        // Completions may come from any thread; the trip lives on the main one.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, result = std::move(result)] {
                if (self)
                    self->opened(result);
            },
            Qt::QueuedConnection);
    };

    if (m_target.kind != AppTarget::Kind::destination) {
        m_workspace.openApplication(m_target, std::move(done));
        return;
    }
    const std::optional<QUrl> app = browser ? browser : m_workspace.defaultBrowser(m_target.url);
    if (!app) {
        done(std::unexpected(QStringLiteral("No browser")));
        return;
    }
    m_workspace.openUrl(m_target.url, *app, std::move(done));
}

void ContextTrip::opened(const std::expected<AxApplication, QString>& result)
{
    if (m_phase != Phase::opening)
        return;
    if (!result) {
        qCDebug(lcTrip) << "could not open" << m_target.name << result.error();
        m_phase = Phase::holding;
        show(QStringLiteral("Could not open ") + m_target.name, kReturnToSource);
        return;
    }
    m_destination = *result;
    waitForFocus(*result, focusPolls, [this] { place(0); });
}

void ContextTrip::waitForFocus(const AxApplication& app, int tries, std::function<void()> next)
{
    if (m_phase == Phase::done)
        return;
    if (tries > 0) {
        const auto front = ax().frontmostApplication();
        if (!front || front->pid != app.pid) {
            m_clock.singleShot(focusPollInterval, this,
                               [this, app, tries, next = std::move(next)] { waitForFocus(app, tries - 1, next); });
            return;
        }
    }
    next();
}

std::optional<FieldAnchor> ContextTrip::destField() const
{
    if (!m_destination)
        return std::nullopt;
    auto field = FieldAnchor::focused(ax(), *m_destination);
    if (!field)
        return std::nullopt;
    if (m_target.kind != AppTarget::Kind::destination) {
        const auto location = m_workspace.applicationUrl(*m_destination);
        if (!location || !sameApplicationLocation(*location, m_target.url))
            return std::nullopt;
        return field;
    }
    const QString host = m_target.url.host();
    if (host.isEmpty())
        return std::nullopt;
    if (!field->belongs(host) && !field->belongs(otherSiteForm(host)))
        return std::nullopt;
    return field;
}

void ContextTrip::showWaiting()
{
    // A placement the user asked for failed: let them paste the text themselves.
    if (m_placedByHand && Policy::packet(m_sentText, false)) {
        show(QStringLiteral("No editor took the text. Copy it and paste it into ") + m_target.name
                 + QStringLiteral(" yourself."),
             QStringLiteral("Place in focused field"), QStringLiteral("Copy text"));
        return;
    }
    show(QStringLiteral("Click the destination editor, then place your text."), QStringLiteral("Place in focused field"),
         kReturnToSource);
}

void ContextTrip::place(int attempt)
{
    if (m_phase != Phase::opening && m_phase != Phase::waiting)
        return;
    const bool byHand = m_phase == Phase::waiting;
    auto toWaiting = [this, byHand] {
        m_phase = Phase::waiting;
        m_placedByHand = byHand;
        showWaiting();
    };

    const auto editor = destField();
    if (!editor) {
        if (m_phase == Phase::opening && attempt < lastEditorLook) {
            m_clock.singleShot(editorLookInterval, this, [this, attempt] { place(attempt + 1); });
            return;
        }
        toWaiting();
        return;
    }
    if (editor->matches(m_origin)
        || (m_target.kind != AppTarget::Kind::destination && editor->isBrowserChrome())) {
        toWaiting();
        return;
    }
    const bool empty = editor->isEmptyEditor();
    if (m_phase == Phase::opening && !empty) {
        // Never type into existing text unasked.
        m_phase = Phase::waiting;
        show(QStringLiteral("Click where the text belongs in ") + m_target.name + QLatin1Char('.'),
             QStringLiteral("Place at cursor"), kReturnToSource);
        return;
    }
    FieldAnchor::Placement outcome = FieldAnchor::Placement::unavailable;
    std::optional<QString> watch;
    if (insertWatched(*editor, m_sentText, std::nullopt, outcome, &watch))
        return;
    if (outcome == FieldAnchor::Placement::unavailable) {
        toWaiting();
        return;
    }
    m_writtenField = empty ? editor : std::nullopt;
    m_phase = Phase::working;
    if (outcome != FieldAnchor::Placement::inserted) {
        show(kCheckDraft, QStringLiteral("Bring selection back"));
        return;
    }
    show(kContextPlaced, QStringLiteral("Bring result back"));
    if (!watch)
        return;
    // The editor may still take the insert it said it made, on top of the
    // typed text: while the strip still calls the draft placed, a change
    // turns that into a request to check it.
    PlacementWatch::start(*editor, *watch, m_clock, this, [this](FieldAnchor::Placement settled) {
        if (settled == FieldAnchor::Placement::uncertain && m_phase == Phase::working
            && m_strip.message()->text() == kContextPlaced)
            show(kCheckDraft, QStringLiteral("Bring selection back"));
    });
}

void ContextTrip::copyOutbound()
{
    m_workspace.copyText(m_sentText);
    m_writtenField.reset();
    m_phase = Phase::working;
    show(QStringLiteral("Text copied. Paste it into ") + m_target.name + QStringLiteral(", then select the result."),
         QStringLiteral("Bring selection back"), kReturnToSource);
}

void ContextTrip::action()
{
    if (m_typing)
        return;
    switch (m_phase) {
    case Phase::waiting:
        place(0);
        return;
    case Phase::working:
    case Phase::modelReady:
    case Phase::holding:
        // The same as the return key in these phases.
        returnKey();
        return;
    case Phase::opening:
    case Phase::modelPending:
    case Phase::returning:
    case Phase::done:
        return;
    }
}

void ContextTrip::returnKey()
{
    if (m_typing)
        return;
    switch (m_phase) {
    case Phase::working:
        chooseResult();
        return;
    case Phase::modelReady:
        if (m_broughtBack)
            returnText(*m_broughtBack);
        return;
    case Phase::holding:
        placeHeldText();
        return;
    case Phase::waiting:
        backWithoutText();
        return;
    case Phase::done:
        end();
        return;
    case Phase::opening:
    case Phase::modelPending:
    case Phase::returning:
        return;
    }
}

void ContextTrip::placeHeldText()
{
    if (!m_broughtBack) {
        backWithoutText();
        return;
    }
    // At the caret of whatever field of the origin application has focus;
    // nothing happens while another application is in front.
    const auto field = FieldAnchor::focused(ax(), m_origin.app());
    if (!field)
        return;
    FieldAnchor::Placement outcome = FieldAnchor::Placement::unavailable;
    std::optional<QString> watch;
    if (insertWatched(*field, *m_broughtBack, std::nullopt, outcome, &watch))
        return;
    finishPlacement(outcome, watch ? std::optional(std::pair(*field, *watch)) : std::nullopt);
}

void ContextTrip::chooseResult()
{
    lookForResult(++m_resultLook, focusPolls);
}

void ContextTrip::lookForResult(quint64 look, int tries)
{
    if (look != m_resultLook || m_phase != Phase::working)
        return;
    // Always read from the destination editor, never from the clipboard.
    const auto editor = destField();
    std::optional<QString> candidate;
    if (editor) {
        candidate = editor->selection();
        if (!candidate && m_writtenField && m_writtenField->matches(*editor))
            candidate = editor->boundedDraft();
        if (candidate && *candidate != m_sentText) {
            returnText(*candidate);
            return;
        }
    }
    // While the return key is down its grab has the keyboard, and the
    // destination's toolkit counts its window inactive; it says again which
    // field has the focus in which active window only a moment after the key
    // is let go, when the key has already acted. Until the editor reads
    // whole (its active window, and the field written in or a selection),
    // it is looked at again, as long as the focus polls last.
    const bool readWhole = editor && editor->window() && (candidate || !m_writtenField || m_writtenField->matches(*editor));
    if (!readWhole && tries > 0) {
        qCDebug(lcTrip) << "destination editor not read whole yet:"
                        << (!editor ? "no field" : !editor->window() ? "no active window" : "another field");
        m_clock.singleShot(focusPollInterval, this, [this, look, tries] { lookForResult(look, tries - 1); });
        return;
    }
    show(QStringLiteral("Select the new text in ") + m_target.name + QStringLiteral(" to bring it back."),
         QStringLiteral("Bring selection back"), kReturnToSource);
}

void ContextTrip::returnText(const QString& text)
{
    m_broughtBack = text;
    m_phase = Phase::returning;
    activateOrigin([this] { placeReturn(focusPolls); });
}

void ContextTrip::placeReturn(int tries)
{
    if (m_phase != Phase::returning)
        return;
    const auto field = FieldAnchor::capture(ax(), m_origin.app());
    // The window is in front, but its application has not yet told the
    // accessibility service which of its fields has the focus (a busy
    // toolkit reports it a moment after the window takes the keyboard):
    // look again, as long as the focus polls last.
    if (tries > 0 && (!field || !m_origin.matches(*field))) {
        qCDebug(lcTrip) << "origin field not there yet:" << (field ? -1 : int(field.error()));
        m_clock.singleShot(focusPollInterval, this, [this, tries] { placeReturn(tries - 1); });
        return;
    }
    FieldAnchor::Placement outcome = FieldAnchor::Placement::unavailable;
    std::optional<QString> watch;
    m_typed.reset();
    if (field && insertWatched(*field, *m_broughtBack, m_origin, outcome, &watch))
        return;
    finishPlacement(outcome, watch && field ? std::optional(std::pair(*field, *watch)) : std::nullopt);
}

bool ContextTrip::insertWatched(const FieldAnchor& field, const QString& text, const std::optional<FieldAnchor>& after,
                                FieldAnchor::Placement& outcome, std::optional<QString>* placed)
{
    QPointer<ContextTrip> self(this);
    // While the keys go out, the strip's buttons stop them (so does Escape,
    // which the typing itself watches for).
    const auto stop = [self] {
        if (self)
            self->m_stopTyping = true;
    };
    m_strip.act = stop;
    m_strip.alternate = stop;
    m_strip.dismiss = stop;
    m_typing = true;
    m_stopTyping = false;
    m_typed.reset();
    bool waitShown = false;
    qsizetype progressShown = -1;
    {
        Accessibility::TypingWatch watch(ax(), [&](const AxTypingProgress& progress) {
            if (progress.waitingForKeys && !waitShown) {
                waitShown = true;
                show(QStringLiteral("Release the keys to place the text."), kStop);
            } else if (!progress.waitingForKeys && progress.total >= progressFrom && progress.typed != progressShown) {
                progressShown = progress.typed;
                const qsizetype skip = progress.total - text.size(); // a separator before the text
                show(QStringLiteral("Typing %1 of %2 characters. Press Esc to stop.")
                         .arg(characters(text, std::max<qsizetype>(0, progress.typed - skip)))
                         .arg(characters(text, text.size())),
                     kStop);
            }
            // The strip paints, and its buttons and the signals that end the
            // program are heard, while the keys go out.
            QCoreApplication::processEvents();
            return !m_stopTyping;
        });
        outcome = field.insert(text, after, placed);
        m_typed = watch.ended();
    }
    m_typing = false;
    installStripActions();
    if (m_endAfterTyping) {
        m_endAfterTyping = false;
        end(); // may delete this
        return true;
    }
    return false;
}

bool ContextTrip::finishTyping(FieldAnchor::Placement outcome)
{
    if (!m_typed || m_typed->why == AxTypingEnd::Why::typed || outcome == FieldAnchor::Placement::inserted)
        return false;
    const AxTypingEnd typed = *m_typed;
    const QString text = m_broughtBack.value_or(QString());
    const qsizetype skip = typed.total - text.size(); // a separator before the text
    const qsizetype done = characters(text, std::max<qsizetype>(0, typed.typed - skip));
    const qsizetype all = characters(text, text.size());
    QString message;
    switch (typed.why) {
    case AxTypingEnd::Why::typed:
        return false;
    case AxTypingEnd::Why::tooLong:
        message = QStringLiteral("The returned text is too long to type; copy it instead.");
        break;
    case AxTypingEnd::Why::keysHeld:
        message = QStringLiteral("The keys stayed down, so nothing was typed.");
        break;
    case AxTypingEnd::Why::interrupted:
    case AxTypingEnd::Why::stopped:
        message = done == 0 ? QStringLiteral("Typing stopped; nothing was typed.")
                            : QStringLiteral("Typing stopped after %1 of %2 characters.").arg(done).arg(all);
        break;
    case AxTypingEnd::Why::failed:
        if (done == 0)
            return false;
        message = QStringLiteral("Only %1 of %2 characters were typed. Check the source field.").arg(done).arg(all);
        break;
    }
    // Nothing more is placed on its own: the user copies the text, or closes.
    offerCopy(message);
    return true;
}

void ContextTrip::offerCopy(const QString& message)
{
    m_phase = Phase::done;
    show(message, QStringLiteral("Close"), kCopyReturned);
    QPointer<ContextTrip> self(this);
    m_strip.act = [self] {
        if (self)
            self->end();
    };
    m_strip.alternate = [self] {
        if (!self)
            return;
        if (self->m_broughtBack)
            self->m_workspace.copyText(*self->m_broughtBack);
        self->end();
    };
}

void ContextTrip::activateOrigin(std::function<void()> next)
{
    if (ax().isTerminated(m_origin.app())) {
        m_phase = Phase::holding;
        if (m_broughtBack) {
            show(QStringLiteral("The source app closed."), {}, kCopyReturned);
        } else {
            show(QStringLiteral("The source app closed."), QStringLiteral("Close"));
            QPointer<ContextTrip> self(this);
            m_strip.act = [self] {
                if (self)
                    self->end();
            };
        }
        return;
    }
    // Bringing the origin forward is the desktop's activation of its window
    // alone: the focused field inside it stays where the user left it (a
    // browser moves its focus from the field to the page when asked to focus
    // the window through accessibility).
    m_workspace.activate(m_origin.app());
    waitForFocus(m_origin.app(), focusPolls, std::move(next));
}

void ContextTrip::backWithoutText()
{
    ++m_resultLook; // a look for the result still to come has nothing to do
    activateOrigin([this] { end(); });
}

void ContextTrip::alternate()
{
    if (m_phase == Phase::holding && m_broughtBack) {
        m_workspace.copyText(*m_broughtBack);
        show(QStringLiteral("Returned text copied."), QStringLiteral("Close"));
        m_phase = Phase::done;
        QPointer<ContextTrip> self(this);
        m_strip.act = [self] {
            if (self)
                self->end();
        };
        return;
    }
    if (m_phase == Phase::waiting && m_placedByHand && Policy::packet(m_sentText, false)) {
        copyOutbound();
        return;
    }
    backWithoutText();
}

void ContextTrip::finishPlacement(FieldAnchor::Placement outcome,
                                  const std::optional<std::pair<FieldAnchor, QString>>& watch)
{
    if (finishTyping(outcome))
        return;
    switch (outcome) {
    case FieldAnchor::Placement::inserted:
        if (watch)
            watchReturn(watch->first, watch->second);
        end();
        return;
    case FieldAnchor::Placement::unavailable:
        m_phase = Phase::holding;
        show(QStringLiteral("Click an insertion point in the source app."), QStringLiteral("Place returned text"),
             kCopyReturned);
        return;
    case FieldAnchor::Placement::uncertain:
        offerCopy(kCheckReturned);
        return;
    }
}

void ContextTrip::watchReturn(const FieldAnchor& field, const QString& expected)
{
    // The trip ends at once, so that nothing holds the user up; the watch
    // outlives it, bound to the strip. Should the field change, the strip
    // says so, unless a newer trip is showing it by then.
    TripStrip& strip = m_strip;
    TripWorkspace& workspace = m_workspace;
    const QString text = *m_broughtBack;
    PlacementWatch::start(field, expected, m_clock, strip.panel(), [&strip, &workspace, text](FieldAnchor::Placement settled) {
        if (settled != FieldAnchor::Placement::uncertain)
            return;
        if (strip.panel()->isVisible()) {
            qCDebug(lcTrip) << "the returned text changed after placing; the strip is another trip's";
            return;
        }
        strip.act = [&strip] { strip.hide(); };
        strip.dismiss = [&strip] { strip.hide(); };
        strip.alternate = [&strip, &workspace, text] {
            workspace.copyText(text);
            strip.hide();
        };
        strip.show(kCheckReturned, QStringLiteral("Close"), kCopyReturned);
    });
}

void ContextTrip::waitForReply()
{
    m_phase = Phase::modelPending;
    installStripActions();
    show(QStringLiteral("Waiting for ") + m_target.name + QChar(0x2026));
}

void ContextTrip::receivedReply(const QString& reply)
{
    if (m_phase != Phase::modelPending)
        return;
    if (!Policy::packet(reply, false)) {
        end();
        return;
    }
    m_broughtBack = reply;
    m_phase = Phase::modelReady;
    show(QStringLiteral("Reply ready from ") + m_target.name, QStringLiteral("Bring reply back"));
}

void ContextTrip::providerFailed()
{
    end();
}

void ContextTrip::reveal()
{
    m_strip.reveal();
}

} // namespace vantle::palette
