#pragma once
// The one object of the running VANTLE Brindel. It holds the whole palette:
// the window with its five pages, the status item and menu, the two global
// hot keys, the destination list, the running trip and the state of the
// agent inbox, model and context pages. Everything is built once, at launch,
// and lives until the process ends; the window is hidden, never closed.

#include "palette/routes/Inbox.h"
#include "palette/routes/KimiDesktop.h"
#include "palette/routes/ProjectContext.h"
#include "palette/destinations/AppTarget.h"
#include "palette/trip/ContextTrip.h"
#include "palette/trip/FieldAnchor.h"
#include "palette/look/PaletteControls.h"
#include "platform/Accessibility.h"
#include "platform/Workspace.h"

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QUuid>
#include <QVariantMap>

#include <expected>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QAction;
class QCheckBox;
class QComboBox;
class QFont;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QNetworkAccessManager;
class QNetworkReply;
class QPlainTextEdit;
class QScrollArea;
class QStackedWidget;
class QThreadPool;
class QTimer;
class QVBoxLayout;
class QWidget;

namespace vantle {
class BrindelHome;
class BrindelWindow;
class ChildProcess;
struct ProcessResult;
class KeySynth;
class Defaults;
class StatusItem;
class TripStrip;
class Clock;
} // namespace vantle

namespace vantle::palette {

class ContextPage;
class ContextTrip;
class TargetsPage;
class PlainHandoff;
class ToolsPage;
class HotKeyManager;
class TripWorkspace;
class Inventory;
class RunningBundles;

// What the delegate uses of the outside world; an empty member takes the
// production part.
struct AppDelegateParts {
    std::optional<QString> bundlePath;        // the app's own bundle (absent: from the executable)
    std::optional<QString> resourceDirectory; // absent: the bundle's Contents/Resources
    std::optional<QString> homeDirectory;     // absent: the user's home folder
    std::optional<QString> companionBundle;   // VANTLE Falve's bundle (absent: the installed place)
    std::optional<QString> referenceReader;   // the reference reader program (absent: beside this program)
    std::function<std::unique_ptr<StatusItem>()> makeStatusItem;
    std::shared_ptr<RunningBundles> running;  // absent: the processes of this session
    Accessibility* accessibility = nullptr;   // absent: AT-SPI
    QStringList inboxRuntimes;                // absent: the default Python candidates
    std::chrono::milliseconds inboxInterval{2000};
    std::function<void()> quit;               // absent: quitNow (ends the event loop)
    std::function<void(const QUrl&)> openUrl; // absent: QDesktopServices
};

class AppDelegate final : public QObject {
    Q_OBJECT
public:
    using Parts = AppDelegateParts;

    static constexpr QLatin1String defaultsDomain{"app.vantle.Brindel"};
    static constexpr QLatin1String installedBundle{"/opt/Vantle.app"};
    static constexpr QLatin1String version{"1.7.0"};

    explicit AppDelegate(Parts parts = {}, QObject* parent = nullptr);
    ~AppDelegate() override;

    // ---- Application ----------------------------------------------------
    void applicationDidFinishLaunching();
    void applicationDidBecomeActive();
    // A relaunch of the program: the palette.
    void applicationShouldHandleReopen();
    void applicationWillTerminate();
    void quit();
    bool isInstalled() const;
    QString bundlePath() const { return m_bundlePath; }
    QString resourceDirectory() const { return m_resources; }
    Defaults& defaults() const { return *m_defaults; }
    Accessibility& accessibility() const;
    bool isTrusted() const;

    // ---- Window, pages and keys -----------------------------------------
    void buildWindow();
    void navigate(QAbstractButton* button);
    void openPage(int tag);
    bool handleKey(QKeyEvent* event);
    // Shows the window in front and active, on whatever it shows now.
    void presentWindow();
    // The window's content: the home view or the detail root.
    QWidget* contentView() const;

    // Control factories.
    CommandButton* button(const QString& title, std::function<void()> action, bool accent);
    QLabel* label(const QString& text, qreal size = 13, bool bold = false);
    static QFont bodyFont(qreal size); // the brand face, else the system font
    QPlainTextEdit* textScroll(QPlainTextEdit* view, int height, bool editable);
    QWidget* stack(const QList<QWidget*>& views);
    QScrollArea* scrollPage(QWidget* content);
    QWidget* row(const QList<QWidget*>& views, int spacing = 6);

    // ---- Home logic -----------------------------------------------------
    BrindelHome* home();
    void displayHome();
    void showSearch();
    void enableTransport();
    QString sourceName() const;
    // What the home view would show now (pure reads of the delegate's state).
    std::optional<AppTarget> homeDestination() const;
    QList<AppTarget> quickTargets(const std::optional<AppTarget>& destination) const;
    std::optional<QString> homeActionTitle(const std::optional<AppTarget>& destination) const;
    bool isSourceApplication(const AppTarget& target) const;
    // Shows the hot keys' registration report (kept for the Accessibility line).
    void showHotkeyStatus(const QString& text);

    // ---- Status menu ----------------------------------------------------
    void setupMenu();
    StatusItem* statusItem();
    QMenu* statusMenu() const { return m_menu.get(); }
    QAction* workBoardAction() const { return m_workBoard; }

    // ---- Inbox and the 2 s timer ----------------------------------------
    void refreshInbox(const std::optional<QString>& select = std::nullopt);
    // Shows the inbox's status (it may probe Python runtimes, so off the
    // main thread); with onlyUnlessReady, nothing when the inbox is ready.
    void showInboxStatus(bool onlyUnlessReady = false, std::function<void()> then = {});
    void inboxTick();
    bool inboxRefreshRunning() const { return m_inboxRunning; }

    // ---- Pages of the model routes, agent inbox and context -------------
    // Their behaviour arrives with those pages; until then each control that
    // would run it is disabled and says so.
    void captureContext();
    void updateStage();
    void modelChanged();
    std::optional<std::pair<QString, int>> routeForSelection() const;
    // The model route of a target: a label and the route's index.
    static std::optional<std::pair<QString, int>> routeOf(const AppTarget& target);
    // One item of the request picker.
    static QString requestTitle(const InboxRecord& record);
    CommandButton* runButton();
    CommandButton* selectedAI();
    TripStrip& tripStrip();

    // ---- Actions of the other blocks ------------------------------------
    // Buttons and menu items whose behaviour another block of the delegate
    // provides are made under the action's name ("chooseResult",
    // "showPalette", ...) and stay disabled, saying so, until that block
    // binds the action. Binding enables them (unless a rule keeps one off).
    void bindAction(const QString& name, std::function<void()> action);
    bool hasAction(const QString& name) const { return m_actions.contains(name); }
    // Runs a bound action; false when none is bound.
    bool runAction(const QString& name);
    static QString notBuiltText() { return QStringLiteral("Not available in this version yet."); }

    // ---- Fields ---------------------------------------------------------
    QColor paper;
    QColor ink;
    QColor pink;
    QStackedWidget* pages = nullptr;
    QList<QAbstractButton*> navButtons;
    QWidget* detailRoot = nullptr;
    std::optional<FieldAnchor> anchor;
    std::shared_ptr<ContextTrip> trip;
    QDateTime modelStart;
    std::optional<QString> activeInboxRequest;
    std::optional<FieldAnchor> activeInboxOrigin;
    std::optional<QUuid> returnReplyFor;
    std::optional<QString> selectedText;
    std::optional<QUrl> chosenURL;
    QPlainTextEdit* inboxDraft = nullptr;
    QComboBox* modelKind = nullptr;
    QLineEdit* modelID = nullptr;
    QLineEdit* endpoint = nullptr;
    QLineEdit* credential = nullptr;
    QLabel* delivery = nullptr;
    QLabel* inputLabel = nullptr;
    QPlainTextEdit* prompt = nullptr;
    QPlainTextEdit* answer = nullptr;
    std::optional<QUuid> generation;
    QPointer<ChildProcess> runningModel;
    QPointer<QNetworkReply> request;
    QNetworkAccessManager* modelHTTP = nullptr; // made by modelNetwork()
    std::shared_ptr<HotKeyManager> hotkeys;     // made by the capture block
    std::shared_ptr<Inventory> inventory;       // made by the destinations block
    std::shared_ptr<InboxBrindel> brindel;
    QPointer<BrindelWindow> window;
    QList<AppTarget> allTargets;
    std::optional<AxApplication> previous;
    QList<InboxRecord> records;
    QTimer* inboxTimer = nullptr;
    StatusLine* status = nullptr;
    QLabel* hotkeyStatus = nullptr;
    QComboBox* client = nullptr;
    QCheckBox* allowReply = nullptr;
    QCheckBox* replace = nullptr;
    QLineEdit* minutes = nullptr;
    QComboBox* requestPicker = nullptr;
    bool agentsMode = false;
    CommandButton* stageButton = nullptr;
    QLabel* inboxStatus = nullptr;
    QPlainTextEdit* inboxResult = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

Q_SIGNALS:
    // An inbox listing was applied (or failed) on the main thread.
    void inboxRefreshed();

private:
    void migrateSibling();
    void registerFonts();
    void importSettings();
    void afterLaunch();
    void applyInbox(const std::expected<QList<InboxRecord>, InboxFailure>& result);
    CommandButton* actionButton(const QString& title, const QString& action, bool accent);
    QAction* actionItem(QMenu* menu, const QString& title, const QString& action);
    void notBuiltYet(QWidget* control);
    QWidget* makePage(const QString& identifier, const QString& label, QWidget* content);
    void own(QWidget* widget);

    Parts m_parts;
    QString m_bundlePath;
    QString m_resources;
    std::unique_ptr<Defaults> m_defaults;
    mutable std::unique_ptr<Accessibility> m_ownAx;
    std::unique_ptr<StatusItem> m_statusItem;
    std::unique_ptr<QMenu> m_menu;
    QAction* m_workBoard = nullptr;
    QPointer<BrindelHome> m_home;
    std::unique_ptr<TripStrip> m_tripStrip;
    QPointer<CommandButton> m_runButton;
    QPointer<CommandButton> m_selectedAI;
    QList<QPointer<QWidget>> m_owned; // made before the window; freed with the delegate
    std::unique_ptr<QThreadPool> m_pool;
    bool m_inboxRunning = false;
    QString m_hotkeyReport;
    std::optional<QString> m_keepSelected;
    QHash<QString, std::function<void()>> m_actions;
    QHash<QString, QList<QPointer<QObject>>> m_actionControls;
    bool m_launched = false;
    bool m_terminated = false;

    // Destinations and hand-off
public:
    // Makes the search page over the destination list and binds this
    // block's actions; run once by the constructor.
    void wireTargets();
    TargetsPage& targetsPage() const { return *m_targets; }
    // Rebuilds the destination list (inventory and saved links) and
    // refilters the search page's table.
    void refreshTargets();
    // Selects a target's row on the search page.
    void syncRow(const AppTarget& target);
    static std::optional<QUrl> webURL(const QString& text);
    static std::optional<QString> inboxClient(const AppTarget& target);

    // The plain hand-off: made and its actions bound once, by the
    // constructor.
    void wireHandoff();
    PlainHandoff& plainHandoff() const { return *m_handoff; }
    // The tools page: saved links, the browser, the conversation link and
    // the text to hand off.
    ToolsPage& toolsPage() const { return *m_tools; }
    // Makes the one trip (a trip already there is ended first, so its
    // clean-up runs) and keeps it in trip; the caller starts it.
    std::shared_ptr<ContextTrip> makeTrip(const FieldAnchor& origin, const AppTarget& target,
                                          const std::optional<QString>& packet);

    // The desktop's applications (absent until first use: the X11 one).
    Workspace& workspace();
    void setWorkspace(Workspace* workspace);

    // The trip belongs to the capture block, which fills these.
    struct TripSeams {
        // A new trip whose end runs ended (once).
        std::function<std::shared_ptr<ContextTrip>(const FieldAnchor& origin, const AppTarget& target,
                                                   const std::optional<QString>& packet, std::function<void()> ended)>
            make;
        std::function<void(ContextTrip&, const std::optional<QUrl>& browser)> start;
        std::function<void(ContextTrip&)> action; // the hot key pressed again
        std::function<void(ContextTrip&)> end;    // ends it now; its ended callback runs
    } tripSeams;

private:
    void tripEnded(const std::shared_ptr<void>& token);
    std::unique_ptr<Workspace> m_ownWorkspace;
    Workspace* m_workspace = nullptr;
    std::unique_ptr<TargetsPage> m_targets;
    std::unique_ptr<ToolsPage> m_tools;
    std::shared_ptr<void> m_tripToken;
    std::unique_ptr<PlainHandoff> m_handoff;

    // Capture, return and trips
public:
    // Binds this block's actions and fills the trip seams; run once by the
    // constructor.
    void wireCapture();
    // Sets the hot keys' closures, registers both keys and shows their
    // status; at launch and again after an installed launch.
    void registerHotKeys();
    void closeHotKeys();
    // The open key, "Choose destination…" and the return key.
    void falveShortcut();
    void showPalette();
    void returnPrevious();
    // What trips use of the desktop (absent: the workspace and the clipboard).
    TripWorkspace& tripWorkspace();
    void setTripWorkspace(TripWorkspace* desktop);
    // Time for the return check and for trips (absent: the system clock).
    Clock* captureClock = nullptr;
    Clock& clock() const;
    std::chrono::milliseconds returnCheckDelay{550};
    // How long a capture looks again for the source's focused text field:
    // the source gets the keyboard back only once the hot key is let go, and
    // its toolkit reports the focused field a moment later.
    std::chrono::milliseconds sourceFocusWait{600};
    // The source application of the last capture with the window it had
    // then: a return brings back that window.
    std::optional<RunningApplication> previousApp;

private:
    void capture();
    bool ownProcessIsFrontmost();
    TripWorkspace* m_tripWorkspace = nullptr;
    std::unique_ptr<TripWorkspace> m_ownTripWorkspace;
    bool m_hotkeysWired = false;

    // Model routes
public:
    // Binds this block's actions; run once by the constructor.
    void wireModels();
    // The model requests' network access, made on first use: no redirects
    // followed, no proxy.
    QNetworkAccessManager& modelNetwork();
    void openComposer();
    void promptSelected();
    void cancelModel();
    // The common end of a request; may be called on any thread, always
    // carried out later on the main thread.
    void finishModel(const QUuid& id, const QString& text, bool received);
    void recordRoute(bool passed);
    void sendModel();
    // Returns once the job is submitted, or at once when the user declines.
    std::expected<void, QString> startVideo(int kind, const QString& input, const QUuid& id);
    std::expected<void, InboxFailure> runBridge(const QStringList& arguments, const QString& input, const QUuid& id);
    void connectInstalled();

    // The Codex client: the first of these that is an executable file.
    QStringList codexPaths;
    // Python runtimes of the bridge script, first executable wins (empty:
    // the app's own, the main app's, then the system's).
    QStringList bridgeRuntimes;
    // Python runtimes of the agent runner, first executable wins (empty: the
    // app's own, else the system's).
    QStringList agentRuntimes;
    // Asks before a video job spends the user's credits (absent: a modal
    // question); true to go on.
    std::function<bool(const QString& title, const QString& text)> confirmVideo;
    // Where the video routes submit (absent: the providers' addresses).
    std::function<QUrl(int kind)> videoEndpoint;
    // The Kimi Desktop route: sends the packet to the app and later calls
    // done with the text to show, once; id is the request, current while
    // generation equals it. An error when it cannot start. Absent: the
    // route is not available.
    std::function<std::expected<void, QString>(const QString& packet, const QUuid& id,
                                               std::function<void(const QString&)> done)>
        kimiSend;

private:
    std::expected<void, QString> runCodex(const QString& packet, const QString& model, const QUuid& id);
    std::expected<void, QString> sendHttps(int route, const QString& packet, const QString& model, const QUuid& id);
    void videoRequest(const QUuid& id, const QUrl& url, const std::optional<QByteArray>& body, int attempt,
                      const std::optional<QString>& jobID, const QUrl& base, bool higgsfield,
                      const QByteArray& authorization);
    void bridgeEnded(const QUuid& id, bool connection, const ProcessResult& result);
    void replyTripFailed();
    std::optional<QUuid> m_connectRun;
    // Agent inbox
public:
    // Binds the inbox page's actions; run once by the constructor.
    void wireInbox();
    void stageInbox();
    void showInboxResult();
    void revokeInbox();
    void copySettings();
    void clientChanged();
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

Q_SIGNALS:
    // A stage, revoke or settings copy has ended and its outcome is shown.
    void inboxActionFinished();
    // An agent runner has ended and its outcome was handled.
    void agentFinished();

private:
    template <typename T>
    void runInbox(std::function<T(InboxBrindel&)> work, std::function<void(const T&)> done);
    void startAgent(const InboxRecord& record);
    void carryReplyBack(const InboxRecord& record);
    int m_inboxActions = 0;
    // Context page
public:
    // Makes the context page and binds its actions; run once by the
    // constructor.
    void wireContext();
    ContextPage& contextPage() const { return *m_context; }
    // What a send on the Kimi Desktop route uses: the desktop's parts, the
    // application's desktop-file id from the setting "kimiDesktopId", and
    // the request in flight now, which must still be current when Send is
    // pressed.
    KimiDesktop::Parts kimiDesktop();

private:
    std::unique_ptr<ContextPage> m_context;
    std::unique_ptr<KeySynth> m_keys;
};

} // namespace vantle::palette
