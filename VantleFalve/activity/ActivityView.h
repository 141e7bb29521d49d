#pragma once
// The content of the Activity popover and window: one 440 x 620 panel (lower
// on a screen without room for it)
// with the header and its pin control, the project picker, the three
// sections with their counts, the content area (the Needs-you section, the
// job list, a job's detail or a message screen) and the footer; the output
// preview sheet over it is an OutputSheet. It keeps no state of its own beyond
// what is open on screen: every choice is written into the two shared models,
// so all views agree.
// Every text that comes from the server is shown as plain text.

#include "VantleFalve/activity/ActivityRules.h"
#include "VantleFalve/client/ActivityModels.h"
#include "VantleFalve/look/FalveResources.h"

#include <QImage>
#include <QSize>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class QDialog;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace vantle {

class ActivityViewModel;
class Clock;
class InlineDecisionsModel;
class JobListView;
class NeedsYouDecisions;
class OutputSheet;
namespace activityparts {
class SectionButton;
}

// Undoes a maximised or full-screen state of a fixed-size window (at the
// next turn of the event loop).
void keepFixed(QWidget* window);

class ActivityView final : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize viewSize{440, 620};

    struct Callbacks {
        std::function<void()> onFalve;
        std::function<void()> onDecisions; // kept; nothing in the view calls it
        std::function<void(const QString&)> onReview; // kept; nothing in the view calls it
        std::function<void(const QUrl&)> onChat;
        std::function<void(const ActivityOutput&)> onOutput;
        std::function<void()> onRefresh;
        std::function<void()> onConnections;
        std::function<void()> onOpenWindow;  // empty: none
        std::function<void()> onKeepVisible; // empty: none
    };
    // What a preview render forces; ignored outside a preview render.
    struct Preview {
        std::optional<QString> selectedItemID;
        std::optional<ActivitySection> section;
    };

    ActivityView(ActivityViewModel* model, InlineDecisionsModel* decisions, Callbacks callbacks,
                 Preview preview = {}, bool isWindow = false, QWidget* parent = nullptr, Clock* clock = nullptr,
                 const QImage& mark = FalveResources::markImage());
    ~ActivityView() override;

    // Brings the widgets in line with the models now (changes are otherwise
    // applied once per turn of the event loop while the view is on screen,
    // and when it comes on screen again). Only what changed is touched.
    void sync();
    // Runs a pending sync now, if there is one.
    void flushSync();
    // How often the view synced (for tests of the work it does).
    int syncCount() const { return m_syncCount; }

    // For tests and the desktop check: what is on screen.
    QString pinText() const;
    QString projectChooserText() const;
    QStringList sectionTexts() const;
    QWidget* content() const { return m_content; }
    // The rule under the section row (hidden with it while a request is open).
    QWidget* sectionDivider() const { return m_sectionDivider; }
    // The job list of the Working and Finished sections, and the help list
    // of the Needs-you section; null until first shown.
    JobListView* jobList() const { return m_jobList; }
    JobListView* helpList() const { return m_helpList; }
    QDialog* outputSheet() const;
    bool isDark() const;

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void scheduleSync();
    void buildHeader(QVBoxLayout* column);
    void buildPicker(QVBoxLayout* column);
    void buildSections(QVBoxLayout* column);
    void buildFooter(QVBoxLayout* column);
    void syncHeader();
    void syncPicker();
    void syncSections();
    void syncContent();
    void syncSheet();
    void syncNeedsYou();
    void buildNeedsYouExtras();
    void syncJobList(const ActivityResponse& response);
    // The first job in sight and its top edge in the list, if any.
    std::optional<std::pair<QString, int>> firstJobInSight() const;
    // Lets go of the job list's rows while hidden, keeping the place in
    // sight for when the list is built again.
    void releaseJobList();
    void showContent(QWidget* widget);
    QString paletteKey() const;
    QWidget* buildJobContent(const ActivityResponse& response, const QString& selected,
                             const std::optional<ActivityItem>& item, bool seeDecision);
    void buildDetail(const ActivityItem& item, QVBoxLayout* stack, bool seeDecision);
    QWidget* buildTechnicalDetails(const ActivityItem& item);
    QWidget* buildMessage(const QString& title, const QString& detail);

    ActivitySection effectiveSection() const;
    std::optional<QString> effectiveSelection() const;
    void chooseProject(const std::optional<QString>& key);
    void chooseSection(ActivitySection section);

    ActivityViewModel* m_model;
    InlineDecisionsModel* m_decisions;
    Callbacks m_callbacks;
    Preview m_preview;
    bool m_isWindow;
    Clock* m_clock;
    QImage m_mark;
    bool m_syncQueued = false;
    bool m_stale = false; // changed while hidden
    int m_syncCount = 0;
    QString m_headerKey;
    QString m_pickerLook;
    QString m_sectionLook;
    QString m_countsKey;
    activityrules::SectionCounts m_counts;

    QToolButton* m_pin = nullptr;
    QWidget* m_pickerRow = nullptr;
    QPushButton* m_chooser = nullptr;
    QLabel* m_staticChooser = nullptr;
    QWidget* m_sectionRow = nullptr;
    QWidget* m_sectionGap = nullptr;
    QWidget* m_sectionDivider = nullptr;
    QList<activityparts::SectionButton*> m_sectionButtons;
    QVBoxLayout* m_contentSlot = nullptr;
    QWidget* m_content = nullptr;
    QScrollArea* m_scroll = nullptr;
    QString m_contentKey;       // what the content shows; built again when it moves
    std::optional<ActivityItem> m_detailItem; // the job the detail shows
    JobListView* m_jobList = nullptr;         // kept; shown for the job list
    // The place in sight when the job list let go of its rows.
    std::optional<std::pair<QString, int>> m_releasedPlace;
    QString m_detailsOpenFor;   // the job whose technical details are open
    QWidget* m_needsYouPage = nullptr;                // kept while on screen
    NeedsYouDecisions* m_needsYouDecisions = nullptr; // in the page
    QWidget* m_needsYouExtras = nullptr;              // in the page
    QWidget* m_blockersRow = nullptr;
    QLabel* m_blockersText = nullptr;
    JobListView* m_helpList = nullptr;
    QString m_needsYouConfigKey;
    QString m_needsYouExtrasKey;
    OutputSheet* m_sheet = nullptr;
};

} // namespace vantle
