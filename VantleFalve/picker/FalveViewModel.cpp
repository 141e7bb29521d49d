/*
 * Holds what the picker shows and carries out its actions, telling the views of changes through
 * signals that its setters send only when a value really differs. A showing runs from reset()
 * through load() to performFalve(), whose outcome becomes a message and starts the timer that
 * closes the picker. Both backend calls answer through callbacks that may come late, so each notes
 * the generation it started in and is ignored once reset() has begun another. For that reason
 * reset() has to come before load(): in the other order a pending answer would be dropped.
 */
#include "VantleFalve/picker/FalveViewModel.h"

#include "VantleFalve/picker/PickerBackend.h"
#include "VantleFalve/rules/PickerDefaults.h"
#include "VantleFalve/rules/ProjectDisplay.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"

#include <QLoggingCategory>

#include <chrono>

Q_LOGGING_CATEGORY(lcPicker, "vantle.picker", QtInfoMsg)

namespace vantle {

namespace {
const QString lastDestinationKey = QStringLiteral("lastDestination");

// One line per hand-off outcome, also for one the picker no longer shows.
void logHandOff(const QString& projectId, const QString& dest, const PickerBackend::FalveOutcome& outcome,
                bool shown)
{
    // Both values are filled in by a single arg() call, so a project id that itself contains "%2"
    // is not expanded again.
    const QString what = QStringLiteral("hand-off of project %1 to %2").arg(projectId, dest);
    const QString note = shown ? QString() : QStringLiteral(" (not shown: the picker was closed or shown again)");
    // A reply without an ok value counts as not successful and is logged as a warning, just as
    // performFalve() words it for the user.
    if (!outcome) {
        qCWarning(lcPicker).noquote() << what + QStringLiteral(" failed: ") + outcome.error() + note;
    } else if (outcome->ok.value_or(false)) {
        qCInfo(lcPicker).noquote() << what + QStringLiteral(": ")
                + outcome->message.value_or(FalveViewModel::doneText) + note;
    } else {
        qCWarning(lcPicker).noquote() << what + QStringLiteral(" did not succeed: ")
                + outcome->message.value_or(FalveViewModel::failedText) + note;
    }
}
} // namespace

// The fallback for the defaults relies on m_ownDefaults being declared before m_defaults: members
// are initialised in declaration order, and the second takes its pointer from the first.
FalveViewModel::FalveViewModel(PickerBackend* backend, Clock* clock, Defaults* defaults, QObject* parent)
    : QObject(parent)
    , m_backend(backend)
    , m_clock(clock ? clock : &Clock::system())
    , m_ownDefaults(defaults ? nullptr : std::make_unique<Defaults>(pickerDefaults()))
    , m_defaults(defaults ? defaults : m_ownDefaults.get())
    , m_alive(std::make_shared<bool>(true))
{
    // The stored key may name a destination that is unavailable by now; load() checks it once the
    // list has arrived.
    m_selectedDestKey = m_defaults->string(lastDestinationKey).value_or(QStringLiteral("claude"));
}

FalveViewModel::~FalveViewModel()
{
    *m_alive = false;
}

void FalveViewModel::setSearchText(const QString& text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    Q_EMIT searchTextChanged();
}

void FalveViewModel::setProjects(const QList<FalveProject>& projects)
{
    // Every show loads the lists again; the same answer changes nothing on
    // screen and leaves the views as they are.
    if (projects == m_projects)
        return;
    m_projects = projects;
    Q_EMIT projectsChanged();
}

void FalveViewModel::setDestinations(const QList<FalveDestination>& destinations)
{
    if (destinations == m_destinations)
        return;
    m_destinations = destinations;
    Q_EMIT destinationsChanged();
}

// Stores the index without a range check. moveSelection() limits its own result, and
// performFalve() tests the index again before using it.
void FalveViewModel::setSelectedIndex(int index)
{
    if (index == m_selectedIndex)
        return;
    m_selectedIndex = index;
    Q_EMIT selectedIndexChanged();
}

void FalveViewModel::setSelectedDestKey(const QString& key)
{
    if (key == m_selectedDestKey)
        return;
    m_selectedDestKey = key;
    Q_EMIT selectedDestKeyChanged();
}

void FalveViewModel::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

void FalveViewModel::setResultMessage(const std::optional<QString>& message)
{
    if (message == m_resultMessage)
        return;
    m_resultMessage = message;
    Q_EMIT resultMessageChanged();
}

void FalveViewModel::setLoadError(const std::optional<QString>& error)
{
    if (error == m_loadError)
        return;
    m_loadError = error;
    Q_EMIT loadErrorChanged();
}

// Ignores case and outer blanks, so " Foo " finds what "foo" finds, and blanks alone count as no
// search. A project matches by its shown name, its own name or its path, so one the user has
// relabelled is still found under the old name.
QList<FalveProject> FalveViewModel::filteredProjects() const
{
    const QString query = m_searchText.trimmed().toLower();
    if (query.isEmpty())
        return m_projects;
    QList<FalveProject> matches;
    for (const FalveProject& project : m_projects) {
        if (projectDisplayName(project, m_defaults).toLower().contains(query)
            || project.name.toLower().contains(query) || project.path.toLower().contains(query))
            matches << project;
    }
    return matches;
}

void FalveViewModel::reset()
{
    // From here on, answers to calls made in the previous showing are stale. Clearing busy below
    // is what allows a new hand-off while an old one is still unanswered.
    ++m_generation;
    setSearchText(QString());
    setSelectedIndex(0);
    setResultMessage(std::nullopt);
    setLoadError(std::nullopt);
    setBusy(false);
    // A close still pending from the last outcome would otherwise shut the picker just after it
    // was shown again. The projects, destinations and chosen key are kept, so the previous lists
    // can be shown until load() answers.
    if (m_dismissTimer)
        m_dismissTimer->stop();
}

void FalveViewModel::load()
{
    if (!m_backend)
        return;
    // The ticket sorts out loads within one showing: if loads 1 and 2 are both running and 1
    // answers last, its ticket no longer equals 2 and its lists are ignored.
    const quint64 ticket = ++m_loadTicket;
    const quint64 generation = m_generation;
    // The model holds the only strong reference, so this one expires with it. The callback has to
    // test it first, because the other two tests read members of the model.
    std::weak_ptr<bool> alive = m_alive;
    m_backend->fetchTargets([this, alive, ticket, generation](PickerBackend::TargetsResult result) {
        if (alive.expired() || ticket != m_loadTicket || generation != m_generation)
            return;
        // A failed load only sets the error; the lists from an earlier load stay.
        if (!result) {
            setLoadError(result.error());
            return;
        }
        setProjects(result->projects);
        setDestinations(result->destinations);
        // Has to follow setProjects(), since the filter works on the new list. If row 7 was
        // selected and 5 projects match now, the selection returns to the first.
        if (m_selectedIndex >= filteredProjects().size())
            setSelectedIndex(0);
        // When the chosen destination has become unavailable, the first available one in server
        // order takes its place. If none is available, the key stays and performFalve() asks for a
        // choice.
        for (const FalveDestination& dest : std::as_const(m_destinations)) {
            if (dest.key != m_selectedDestKey)
                continue;
            if (!dest.available) {
                for (const FalveDestination& other : std::as_const(m_destinations)) {
                    if (other.available) {
                        setSelectedDestKey(other.key);
                        break;
                    }
                }
            }
            break;
        }
    });
}

// Stops at both ends instead of wrapping: with 5 matches, +1 from row 4 stays at 4 and -1 from row
// 0 stays at 0. An index left over from a longer list is pulled back as well: -1 from row 9 gives
// 8, which is cut to 4. The sum is taken in 64 bits so that it cannot overflow.
void FalveViewModel::moveSelection(int delta)
{
    const qsizetype count = filteredProjects().size();
    if (count == 0)
        return;
    const qint64 candidate = qint64(m_selectedIndex) + delta;
    setSelectedIndex(candidate <= 0 ? 0 : int(std::min<qint64>(candidate, count - 1)));
}

// Takes the number as the user counts, from 1. A number beyond the list or an unavailable
// destination leaves the choice as it was.
void FalveViewModel::selectDestination(int number)
{
    const int index = number - 1;
    if (index < 0 || index >= m_destinations.size())
        return;
    if (m_destinations[index].available)
        setSelectedDestKey(m_destinations[index].key);
}

void FalveViewModel::cycleDestination(int delta)
{
    QList<FalveDestination> available;
    for (const FalveDestination& dest : std::as_const(m_destinations))
        if (dest.available)
            available << dest;
    if (available.isEmpty())
        return;
    qsizetype position = -1;
    for (qsizetype i = 0; i < available.size(); ++i) {
        if (available[i].key == m_selectedDestKey) {
            position = i;
            break;
        }
    }
    // The current choice is missing or unavailable, so there is no place to step from; either
    // direction then starts at the first available one.
    if (position < 0) {
        setSelectedDestKey(available.first().key);
        return;
    }
    const qint64 count = available.size();
    // Wraps around in both directions. The remainder of a negative number is negative in C++,
    // hence the added count: with 3 available, -1 from position 0 gives (-1 + 3) % 3 = 2, and +1
    // from position 2 gives (0 + 3) % 3 = 0.
    const qint64 next = ((position + qint64(delta)) % count + count) % count;
    setSelectedDestKey(available[next].key);
}

// Hands the selected project to the selected destination. It does nothing while a hand-off is
// running or when the selected row lies outside the filtered list, as it does when nothing
// matches.
void FalveViewModel::performFalve()
{
    if (m_busy)
        return;
    const QList<FalveProject> filtered = filteredProjects();
    if (m_selectedIndex < 0 || m_selectedIndex >= filtered.size())
        return;
    const FalveProject project = filtered[m_selectedIndex];
    const FalveDestination* found = nullptr;
    for (const FalveDestination& dest : std::as_const(m_destinations)) {
        if (dest.key == m_selectedDestKey) {
            found = &dest;
            break;
        }
    }
    if (!found || !found->available) {
        setResultMessage(pickDestinationText);
        scheduleAutoDismiss();
        return;
    }
    // Copied before the setters below send their signals: a slot that replaced the destinations
    // would leave the found pointer dangling.
    const FalveDestination dest = *found;
    // Busy is set before the request goes out, so that a backend answering at once finds it set
    // and clears it, and does not leave the picker busy for good.
    setBusy(true);
    setLoadError(std::nullopt);
    // Remembered when the hand-off starts, so the choice is kept for the next start even if the
    // hand-off fails.
    m_defaults->setString(lastDestinationKey, dest.key);
    m_defaults->sync();
    if (!m_backend) {
        setBusy(false);
        setResultMessage(failedText);
        scheduleAutoDismiss();
        return;
    }
    const quint64 generation = m_generation;
    std::weak_ptr<bool> alive = m_alive;
    // The project id and destination key are captured by value because the outcome is logged even
    // when the model no longer exists; logHandOff() is a free function and touches none of its
    // members.
    m_backend->postFalve(project.id, dest.key, [this, alive, generation, projectId = project.id,
                                                destKey = dest.key](PickerBackend::FalveOutcome outcome) {
        // A result that belongs to an earlier showing of the picker is stale:
        // that showing's busy state was already cleared, and its close must
        // not hide the picker the user is working in now. It is logged all
        // the same, so a failure reaches someone.
        const bool current = !alive.expired() && generation == m_generation;
        logHandOff(projectId, destKey, outcome, current);
        if (!current)
            return;
        setBusy(false);
        // A failed call shows its error. Otherwise the server's own message is shown, whether or
        // not the hand-off succeeded, and the fixed texts are used only when it sent none.
        if (!outcome)
            setResultMessage(outcome.error());
        else if (outcome->message)
            setResultMessage(*outcome->message);
        else
            setResultMessage(outcome->ok.value_or(false) ? doneText : failedText);
        scheduleAutoDismiss();
    });
}

// Creates the timer on first use and restarts it on each call, so the full 2000 ms count from the
// newest message: one at 0 s and another at 1.5 s close the picker at 3.5 s. onDismiss is read
// when the time is up, so it may be set after the timer was started.
void FalveViewModel::scheduleAutoDismiss()
{
    if (!m_dismissTimer) {
        m_dismissTimer = m_clock->createTimer(this);
        m_dismissTimer->setSingleShot(true);
        connect(m_dismissTimer.get(), &ClockTimer::timeout, this, [this] {
            if (onDismiss)
                onDismiss();
        });
    }
    m_dismissTimer->stop();
    m_dismissTimer->start(std::chrono::milliseconds(autoDismissMs));
}

QString FalveViewModel::displayName(const FalveProject& project) const
{
    return projectDisplayName(project, m_defaults);
}

QDateTime FalveViewModel::now() const
{
    return m_clock->now();
}

bool FalveViewModel::dismissPending() const
{
    // There is no timer until the first message has been scheduled, which counts as no close
    // pending.
    return m_dismissTimer && m_dismissTimer->isActive();
}

} // namespace vantle
