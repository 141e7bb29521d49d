#pragma once
// The "Agent inbox" page: a widget with its controls, the staged requests
// with their replies (a list model, shown by the request picker), the 2 s
// refresh, the runs of the inbox script and the reply that may be carried
// back into the field a text was staged from. The delegate makes it, shows it
// in the window and reaches it through the methods below; what the page
// needs of the palette around it comes in through its Host.
//
// Every run of the inbox script goes to the page's one-thread worker pool,
// so runs never overlap and keep their order, and the main thread never
// waits for the script. Results are applied on the main thread.

#include "palette/pages/InboxRecords.h"
#include "palette/pages/PageControls.h"
#include "palette/destinations/AppTarget.h"
#include "palette/look/PaletteControls.h"
#include "palette/routes/Inbox.h"
#include "palette/trip/FieldAnchor.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class QThreadPool;
class QTimer;

namespace vantle::palette {

class CaptureSession;
class ContextTrip;

class InboxPage final : public QWidget {
    Q_OBJECT
public:
    using Controls = PageControls;
    // What the page uses of the palette around it.
    struct Host {
        QString resources;      // the bundle's resources: the inbox and agent scripts, Python
        QStringList runtimes;   // Python runtimes of the inbox script (empty: the default candidates)
        std::function<void()> show; // brings this page up in the window
        // The field captured now, the chosen destination, the destination
        // list, the running trip, and where a reply trip is made.
        CaptureSession* session = nullptr;
        // Each tick of the refresh timer (absent: refreshInbox).
        std::function<void()> tick;
        Controls controls;
    };

    explicit InboxPage(Host host, QWidget* parent = nullptr);
    ~InboxPage() override;

    // Lays the page out, once (the first time it is shown or used);
    // `accessibility` are the delegate's rows shown under the client pop-up
    // (the transport switch and the hot keys' report); `connectInstalled` is
    // the model routes' check of the installed clients, whose button sits
    // beside the pop-up.
    void build(const QList<QWidget*>& accessibility, QAction* connectInstalled);

    // The 2 s refresh: started at launch, stopped at termination.
    void startRefreshing(std::chrono::milliseconds interval);
    void stopRefreshing();

    void refreshInbox(const std::optional<QString>& select = std::nullopt);
    // Shows the inbox's status (it may probe Python runtimes, so off the
    // main thread); with onlyUnlessReady, nothing when the inbox is ready.
    void showInboxStatus(bool onlyUnlessReady = false, std::function<void()> then = {});
    bool inboxRefreshRunning() const { return m_inboxRunning; }
    // The status line under the client pop-up.
    void setStatus(const QString& text);

    void updateStage();
    // Stages the draft; while a staging runs its button is off, the status
    // line says so, and a further press does nothing.
    void stageInbox();
    void showInboxResult();
    // Each runs once at a time, its button off meanwhile.
    void revokeInbox();
    void copySettings();
    // "Refresh replies": a listing now, the button off until it has arrived.
    void refreshReplies();
    void clientChanged();
    // Shows the page with a client selected (when it is one of the list) and
    // a draft to review; the replace switch is off.
    void review(const std::optional<QString>& clientId, const QString& draft);
    // The composer of an agent target: the page with its client and the
    // selection as the draft, the draft focused.
    void openComposer(const QString& clientId, const QString& draft);

    // Whole minutes of the expiry field: an optional sign and ASCII digits,
    // nothing else, from 1 to 60.
    static std::optional<int> expiryMinutes(const QString& text);
    // The palette's text rule as the inbox client applies it.
    static InboxBrindel::PacketRule inboxPacketRule();
    // The stage button's tooltip for a client id.
    static QString stageToolTip(const QString& client);
    // The staged request under the picker's selection, when it is listed.
    std::optional<InboxRecord> selectedRecord() const;
    // Stages, revokes and settings copies not yet finished.
    int inboxActionsRunning() const { return m_inboxActions; }

    // The staged requests of the last listing, and the reply awaited.
    InboxRecords& model() const { return *m_records; }

    std::shared_ptr<InboxBrindel> brindel;
    // Python runtimes of the agent runner, first executable wins (empty: the
    // app's own, else the system's).
    QStringList agentRuntimes;

Q_SIGNALS:
    // An inbox listing was applied (or failed) on the main thread.
    void inboxRefreshed();
    // A stage, revoke or settings copy has ended and its outcome is shown.
    void inboxActionFinished();
    // An agent runner has ended and its outcome was handled.
    void agentFinished();

private:
    using Listing = std::expected<QList<InboxRecord>, InboxFailure>;
    template <typename T>
    void runInbox(std::function<T(InboxBrindel&)> work, std::function<void(const T&)> done);
    void applyInbox(const Listing& result);
    void startAgent(const InboxRecord& record);
    void carryReplyBack(const InboxRecord& record);
    static void setBusy(CommandButton* button, bool busy);

    Host m_host;
    InboxRecords* m_records = nullptr;
    // Each named after its member without "m_" ("stage" for the button).
    QPlainTextEdit* m_inboxDraft = nullptr;
    QComboBox* m_client = nullptr;
    QCheckBox* m_allowReply = nullptr;
    QCheckBox* m_replace = nullptr;
    QLineEdit* m_minutes = nullptr;
    QComboBox* m_requestPicker = nullptr;
    CommandButton* m_stageButton = nullptr;
    QLabel* m_inboxStatus = nullptr;
    QPlainTextEdit* m_inboxResult = nullptr;
    std::unique_ptr<QThreadPool> m_pool;
    QTimer* m_timer = nullptr;
    bool m_inboxRunning = false;
    std::optional<QString> m_keepSelected;
    int m_inboxActions = 0;
    bool m_staging = false;
    bool m_revoking = false;
    bool m_copying = false;
    QAction* m_stage = nullptr;
    QAction* m_copySettings = nullptr;
    QAction* m_revoke = nullptr;
    QPointer<CommandButton> m_copyButton;
    QPointer<CommandButton> m_refreshButton;
    QPointer<CommandButton> m_revokeButton;
};

} // namespace vantle::palette
