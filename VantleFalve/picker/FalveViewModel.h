#pragma once
// The picker's state and logic: the server's projects and destinations, the
// search filter, the selected row and destination, the hand-off with its
// outcome text, and the close that follows an outcome after 2.0 s.

#include "VantleFalve/client/FalveRecords.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace vantle {

class Clock;
class ClockTimer;
class Defaults;
class PickerBackend;

class FalveViewModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex WRITE setSelectedIndex NOTIFY selectedIndexChanged)
    Q_PROPERTY(QString selectedDestKey READ selectedDestKey WRITE setSelectedDestKey NOTIFY selectedDestKeyChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString resultMessage READ resultMessageText NOTIFY resultMessageChanged)
    Q_PROPERTY(QString loadError READ loadErrorText NOTIFY loadErrorChanged)

public:
    static inline const QString doneText = QStringLiteral("Done.");
    static inline const QString failedText = QStringLiteral("Something went wrong.");
    static inline const QString pickDestinationText = QStringLiteral("Pick an available destination first.");
    static constexpr int autoDismissMs = 2000;

    // backend may be null (a preview model that never loads). clock and
    // defaults must outlive the model; without them the system clock and the
    // app's own defaults are used.
    explicit FalveViewModel(PickerBackend* backend = nullptr, Clock* clock = nullptr,
                            Defaults* defaults = nullptr, QObject* parent = nullptr);
    ~FalveViewModel() override;

    QString searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    const QList<FalveProject>& projects() const { return m_projects; }
    void setProjects(const QList<FalveProject>& projects);
    const QList<FalveDestination>& destinations() const { return m_destinations; }
    void setDestinations(const QList<FalveDestination>& destinations);
    int selectedIndex() const { return m_selectedIndex; }
    void setSelectedIndex(int index);
    QString selectedDestKey() const { return m_selectedDestKey; }
    void setSelectedDestKey(const QString& key);
    bool busy() const { return m_busy; }
    std::optional<QString> resultMessage() const { return m_resultMessage; }
    std::optional<QString> loadError() const { return m_loadError; }
    QString resultMessageText() const { return m_resultMessage.value_or(QString()); }
    QString loadErrorText() const { return m_loadError.value_or(QString()); }

    // What closes the picker; set by the panel controller.
    std::function<void()> onDismiss;

    // The projects matching the search text, in server order; computed anew
    // on every call.
    QList<FalveProject> filteredProjects() const;

    void reset();
    void load();
    void moveSelection(int delta);
    void selectDestination(int number);
    void cycleDestination(int delta);
    void performFalve();

    // True while an automatic close is pending.
    bool dismissPending() const;

    // The name a project is shown under (the user's label when usable).
    QString displayName(const FalveProject& project) const;

    // The current time of the model's clock (for the rows' age labels).
    QDateTime now() const;

Q_SIGNALS:
    void searchTextChanged();
    void projectsChanged();
    void destinationsChanged();
    void selectedIndexChanged();
    void selectedDestKeyChanged();
    void busyChanged();
    void resultMessageChanged();
    void loadErrorChanged();

private:
    void setBusy(bool busy);
    void setResultMessage(const std::optional<QString>& message);
    void setLoadError(const std::optional<QString>& error);
    void scheduleAutoDismiss();

    PickerBackend* m_backend;
    Clock* m_clock;
    std::unique_ptr<Defaults> m_ownDefaults;
    Defaults* m_defaults;

    QString m_searchText;
    QList<FalveProject> m_projects;
    QList<FalveDestination> m_destinations;
    int m_selectedIndex = 0;
    QString m_selectedDestKey;
    bool m_busy = false;
    std::optional<QString> m_resultMessage;
    std::optional<QString> m_loadError;
    std::unique_ptr<ClockTimer> m_dismissTimer;

    // Each showing (reset) starts a new generation; results of an older one
    // are dropped. Each load has its own ticket; only the newest is applied.
    quint64 m_generation = 0;
    quint64 m_loadTicket = 0;
    std::shared_ptr<bool> m_alive;
};

} // namespace vantle
