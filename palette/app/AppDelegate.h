#pragma once
// The one object of the running VANTLE Brindel. It runs the launch, holds
// the window, the status item and menu, the two global hot keys, the
// destination list and the running trip, and builds and wires the pages
// (Search, Ask a model, Agent inbox, Tools, Context) and the plain hand-off,
// each an object of its own. Everything is built once and lives until the
// process ends: the window at launch, each page's layout the first time the
// page is shown. The window is hidden, never closed.

#include "palette/routes/Inbox.h"
#include "palette/routes/KimiDesktop.h"
#include "palette/routes/ModelRoutes.h"
#include "palette/routes/ProjectContext.h"
#include "palette/destinations/AppTarget.h"
#include "palette/trip/ContextTrip.h"
#include "palette/trip/FieldAnchor.h"
#include "palette/look/PaletteControls.h"
#include "platform/Accessibility.h"
#include "platform/StatusItem.h"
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
class InboxPage;
class ModelsPage;
struct PageControls;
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
    // Hot keys already registered ahead of the launch (absent: the launch
    // registers them); the delegate takes them over without letting go.
    std::shared_ptr<HotKeyManager> hotkeys;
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
    // The pages' tags: their places in `pages`.
    static constexpr int searchTag = 0;
    static constexpr int inboxTag = 1;
    static constexpr int modelsTag = 2;
    static constexpr int toolsTag = 3;
    static constexpr int contextTag = 4;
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
    QLabel* label(const QString& text, qreal size = 13);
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
    // The status item of a launch with these parts, with its image and tool
    // tip, already shown: a program shows it before it makes the delegate,
    // so the tray paints it while the rest is built. Hand it to the delegate
    // through `makeStatusItem`.
    static std::unique_ptr<StatusItem> showStatusItem(const Parts& parts);
    void setupMenu();
    // A click on the status item: any but the middle button pops the menu up.
    void statusItemClicked(StatusItem::Click click);
    StatusItem* statusItem();
    QMenu* statusMenu() const { return m_menu.get(); }
    QAction* workBoardAction() const { return m_workBoard; }

    // ---- The Ask a model and Agent inbox pages ---------------------------
    ModelsPage& models() const { return built(modelsTag, *m_models); }
    InboxPage& inbox() const { return *m_inbox; }
    // The 2 s timer: the inbox listing, and the home view's mode line.
    void inboxTick();
    // The home view's send tile: the composer of the chosen target's model
    // route or agent client.
    void openComposer();

    // ---- Pages of the model routes, agent inbox and context -------------
    void captureContext();
    // The model route of the target list's selected row.
    std::optional<std::pair<QString, ModelRoute>> routeForSelection() const;
    // The model route of a target: a label and the route.
    static std::optional<std::pair<QString, ModelRoute>> routeOf(const AppTarget& target);
    CommandButton* selectedAI();
    TripStrip& tripStrip();

    // ---- Commands -------------------------------------------------------
    // The delegate's own commands, shown by the status menu and the pages:
    // "Capture active context", "Choose destination…", the return and quit.
    QAction* captureAction() const { return m_captureContext; }
    QAction* showPaletteAction() const { return m_showPalette; }
    QAction* returnAction() const { return m_returnPrevious; }
    QAction* quitAction() const { return m_quit; }

    // ---- Fields ---------------------------------------------------------
    QColor paper;
    QColor ink;
    QColor pink;
    QStackedWidget* pages = nullptr;
    QList<QAbstractButton*> navButtons;
    QWidget* detailRoot = nullptr;
    std::optional<FieldAnchor> anchor;
    std::shared_ptr<ContextTrip> trip;
    std::optional<QString> selectedText;
    std::optional<QUrl> chosenURL;
    std::shared_ptr<HotKeyManager> hotkeys;     // made when the keys are first registered
    std::shared_ptr<Inventory> inventory;       // made when the list is first rebuilt
    QPointer<BrindelWindow> window;
    QList<AppTarget> allTargets;
    std::optional<AxApplication> previous;
    StatusLine* status = nullptr;
    QLabel* hotkeyStatus = nullptr;
    bool agentsMode = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static QString bundlePathOf(const Parts& parts);
    static QString resourcesOf(const Parts& parts);
    // The status item's image and tool tip.
    static void dressStatusItem(StatusItem& item);
    void migrateSibling();
    void registerFonts();
    void importSettings();
    void afterLaunch();
    // A button, under its own title, that triggers a command.
    CommandButton* actionButton(const QString& title, QAction* command, bool accent);
    // Adds a page to the window under its identifier and label; `layOut`
    // lays it out the first time it is shown or used. Returns the page.
    QWidget* makePage(QWidget* page, const QString& identifier, const QString& label, std::function<void()> layOut);
    // Lays out the page of that tag if it never was (once per page); nothing
    // before the window is built.
    void buildPage(int tag) const;
    // A page handed out for use is laid out first: its controls then sit
    // where they are shown.
    template <typename Page>
    Page& built(int tag, Page& page) const
    {
        buildPage(tag);
        return page;
    }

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
    QPointer<CommandButton> m_selectedAI;
    // Holds the widgets made before the window until the window takes them;
    // never shown. What it still holds goes with the delegate.
    std::unique_ptr<QWidget> m_shelf;
    // By tag; empty once the page is built.
    mutable QList<std::function<void()>> m_pageMakers;
    QString m_hotkeyReport;
    QAction* m_captureContext = nullptr;
    QAction* m_showPalette = nullptr;
    QAction* m_returnPrevious = nullptr;
    QAction* m_quit = nullptr;
    bool m_launched = false;
    bool m_terminated = false;

    // Destinations and hand-off
public:
    // Makes the search and tools pages over the destination list; run once
    // by the constructor.
    void wireTargets();
    TargetsPage& targetsPage() const { return built(searchTag, *m_targets); }
    // Rebuilds the destination list (inventory and saved links) and
    // refilters the search page's table.
    void refreshTargets();
    // Selects a target's row on the search page.
    void syncRow(const AppTarget& target);
    static std::optional<QUrl> webURL(const QString& text);
    static std::optional<QString> inboxClient(const AppTarget& target);

    // The plain hand-off: made once, by the constructor.
    void wireHandoff();
    PlainHandoff& plainHandoff() const { return *m_handoff; }
    // The tools page: saved links, the browser, the conversation link and
    // the text to hand off.
    ToolsPage& toolsPage() const { return built(toolsTag, *m_tools); }
    // Makes the one trip (a trip already there is ended first, so its
    // clean-up runs) and keeps it in trip; the caller starts it.
    std::shared_ptr<ContextTrip> makeTrip(const FieldAnchor& origin, const AppTarget& target,
                                          const std::optional<QString>& packet);

    // The desktop's applications (absent until first use: the X11 one).
    Workspace& workspace();
    void setWorkspace(Workspace* workspace);

    // How a trip is made, started, advanced and ended (filled by wireCapture).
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
    // Fills the trip seams; run once by the constructor.
    void wireCapture();
    // Sets the hot keys' closures, registers both keys and shows their
    // status; at launch and again after an installed launch.
    void registerHotKeys();
    void closeHotKeys();
    // The open key, "Choose destination…" and the return key.
    void falveShortcut();
    void showPalette();
    void returnPrevious();
    // What trips use of the desktop: the workspace and the clipboard.
    TripWorkspace& tripWorkspace();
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
    // Takes the frontmost application and its focused field, looking again
    // through the clock for up to sourceFocusWait while the field settles,
    // then runs `then`.
    void capture(std::function<void()> then);
    // frontmost: the frontmost application as just read, on the first look.
    void lookForField(quint64 run, qint64 deadline, std::function<void()> then,
                      const std::optional<AxApplication>& frontmost = {});
    void captureEnded();
    // What the open key does once its capture has ended.
    void showCapture();
    bool ownProcessIsFrontmost();
    std::unique_ptr<TripWorkspace> m_tripWorkspace;
    bool m_hotkeysWired = false;
    quint64 m_captureRun = 0;

    // The Ask a model and Agent inbox pages
private:
    // Builds both pages; run once by the constructor.
    void wirePages();
    // The window's control factories, as the pages receive them.
    PageControls pageControls();
    std::unique_ptr<ModelsPage> m_models;
    std::unique_ptr<InboxPage> m_inbox;
    // Context page
public:
    // Makes the context page; run once by the constructor.
    void wireContext();
    ContextPage& contextPage() const { return built(contextTag, *m_context); }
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
