#pragma once
// The one object of the running VANTLE Brindel. It runs the launch, holds
// the window, the status item and menu and the two global hot keys, and
// builds and wires the capture session (../trip), the pages (Search, Ask a
// model, Agent inbox, Tools, Context) and the plain hand-off, each an object
// of its own that observes the session. Everything is built once and lives
// until the process ends: the window at launch, each page's layout the first
// time the page is shown. The window is hidden, never closed.

#include "palette/routes/Inbox.h"
#include "palette/routes/KimiDesktop.h"
#include "palette/routes/ModelRoutes.h"
#include "palette/routes/ProjectContext.h"
#include "palette/destinations/AppTarget.h"
#include "palette/trip/CaptureSession.h"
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
#include <QWindow>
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
class Clock;
class ClockTimer;
} // namespace vantle

namespace vantle::palette {

class ContextPage;
class TargetsPage;
class PlainHandoff;
class ToolsPage;
class HotKeyManager;
class InboxPage;
class ModelsPage;
struct PageControls;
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
    // With paintAtOnce a window coming onto the screen is painted before
    // this returns, when the X server has exposed it by then (no window
    // manager in between); timers and posted events due run meanwhile.
    void presentWindow(bool paintAtOnce = false);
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
    // What the home view would show now (pure reads of the session and the
    // search page).
    QList<AppTarget> quickTargets(const std::optional<AppTarget>& destination) const;
    std::optional<QString> homeActionTitle(const std::optional<AppTarget>& destination) const;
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
    InboxPage& inbox() const { return built(inboxTag, *m_inbox); }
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
    QList<LinkButton*> navButtons;
    QWidget* detailRoot = nullptr;
    std::shared_ptr<HotKeyManager> hotkeys;     // made when the keys are first registered
    QPointer<BrindelWindow> window;
    StatusLine* status = nullptr;
    QLabel* hotkeyStatus = nullptr;
    bool agentsMode = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static QString bundlePathOf(const Parts& parts);
    // Activates the window after the exposure that brings it on screen.
    void activateWhenPainted();
    // Activates the window from the event loop, if it is still shown then.
    void activateLater();
    QPointer<QWindow> m_activationWatch;
    // Set while presentWindow paints in place: the exposure only says so,
    // and presentWindow activates.
    bool* m_paintedInShow = nullptr;
    // The hidden window keeps its X window and, for a while, the surface
    // it was painted into: a show soon after (the next capture) paints at
    // once. After that the surface goes back to the system with the heap the
    // pages left free; the next show makes it anew.
    void releaseSurfaceLater(bool hidden);
    std::unique_ptr<ClockTimer> m_surfaceRelease;
public:
    static constexpr std::chrono::milliseconds surfaceKeptFor{5000};
    static constexpr QSize releasedSurfaceSize{1, 1};
private:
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
    QPointer<CommandButton> m_selectedAI;
    // Holds the widgets made before the window until the window takes them;
    // never shown, and never sizes what it holds. What it still holds goes
    // with the delegate.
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

    // The capture session, destinations and hand-off
public:
    // The capture, the destination list and the chosen destination, and the
    // one trip.
    CaptureSession& session() const { return *m_session; }
    // Makes the search and tools pages over the destination list; run once
    // by the constructor.
    void wireTargets();
    TargetsPage& targetsPage() const { return built(searchTag, *m_targets); }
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

    // The desktop's applications (absent until first use: the X11 one).
    Workspace& workspace();
    void setWorkspace(Workspace* workspace);

private:
    std::unique_ptr<Workspace> m_ownWorkspace;
    Workspace* m_workspace = nullptr;
    std::unique_ptr<CaptureSession> m_session;
    std::unique_ptr<TargetsPage> m_targets;
    std::unique_ptr<ToolsPage> m_tools;
    std::unique_ptr<PlainHandoff> m_handoff;

    // The keys: capture, return and trips
public:
    // Sets the hot keys' closures, registers both keys and shows their
    // status; at launch and again after an installed launch.
    void registerHotKeys();
    void closeHotKeys();
    // The open key, "Choose destination…" and the return key.
    void falveShortcut();
    void showPalette();
    void returnPrevious();
    // Time for the capture, the return check, the trips and the model
    // requests (absent: the system clock).
    Clock* captureClock = nullptr;
    Clock& clock() const;
    std::chrono::milliseconds returnCheckDelay{550};

private:
    // What the open key does once its capture has ended.
    void showCapture();
    bool ownProcessIsFrontmost();
    bool m_hotkeysWired = false;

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
