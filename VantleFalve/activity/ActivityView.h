#pragma once
// The content of the Activity popover and window: one fixed 440 x 620 panel
// with the header and its pin control, the project picker, the three
// sections with their counts, the content area (the Needs-you section, the
// job list, a job's detail or a message screen), the footer and the output
// preview sheet. It keeps no state of its own beyond what is open on screen:
// every choice is written into the two shared models, so all views agree.
// Every text that comes from the server is shown as plain text.

#include "VantleFalve/client/ActivityModels.h"

#include <QImage>
#include <QSize>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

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
class NeedsYouDecisions;
class SectionButton;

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
                 const QImage& mark = loadMark());
    ~ActivityView() override;

    // Brings the widgets in line with the models now (changes are otherwise
    // applied once per turn of the event loop).
    void sync();

    // For tests and the desktop check: what is on screen.
    QString pinText() const;
    QString projectChooserText() const;
    QStringList sectionTexts() const;
    QWidget* content() const { return m_content; }
    QDialog* outputSheet() const { return m_sheet; }
    bool isDark() const;

    // "VantleMark.png" among the app's resources; empty when missing.
    static QImage loadMark();

protected:
    void changeEvent(QEvent* event) override;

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
    QWidget* buildJobContent(const ActivityResponse& response);
    QWidget* buildJobList(const ActivityResponse& response, QVBoxLayout* stack);
    void buildDetail(const ActivityItem& item, QVBoxLayout* stack);
    QWidget* buildTechnicalDetails(const ActivityItem& item);
    QWidget* buildMessage(const QString& title, const QString& detail);
    QWidget* taskCard(const ActivityItem& item, QWidget* parent);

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

    QToolButton* m_pin = nullptr;
    QWidget* m_pickerRow = nullptr;
    QPushButton* m_chooser = nullptr;
    QLabel* m_staticChooser = nullptr;
    QWidget* m_sectionRow = nullptr;
    QList<SectionButton*> m_sectionButtons;
    QVBoxLayout* m_contentSlot = nullptr;
    QWidget* m_content = nullptr;
    QScrollArea* m_scroll = nullptr;
    QString m_contentKey;       // what the content showed: scroll kept while it stays
    QString m_detailsOpenFor;   // the job whose technical details are open
    QWidget* m_needsYouPage = nullptr;                // kept while on screen
    NeedsYouDecisions* m_needsYouDecisions = nullptr; // in the page
    QWidget* m_needsYouExtras = nullptr;              // in the page, rebuilt
    QDialog* m_sheet = nullptr;
    QLabel* m_sheetTitle = nullptr;
    QWidget* m_sheetBody = nullptr;
};

} // namespace vantle
