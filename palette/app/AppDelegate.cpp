#include "palette/app/AppDelegate.h"

#include "common/PlainLabel.h"
#include "palette/pages/ContextPage.h"
#include "palette/pages/InboxPage.h"
#include "palette/pages/ModelsPage.h"
#include "palette/pages/PageControls.h"
#include "palette/trip/PlainHandoff.h"
#include "palette/pages/TargetsPage.h"
#include "palette/pages/ToolsPage.h"
#include "palette/routes/ModelRoutes.h"
#include "palette/destinations/BrindelBundle.h"
#include "palette/look/BrindelColor.h"
#include "palette/app/BrindelHome.h"
#include "palette/look/BrindelResources.h"
#include "palette/look/BrindelStyle.h"
#include "palette/app/BrindelWindow.h"
#include "palette/destinations/Inventory.h"
#include "palette/policy/OfficialSites.h"
#include "palette/app/PaletteKeys.h"
#include "palette/app/PaletteLayout.h"
#include "palette/destinations/ProviderMarks.h"
#include "palette/app/SettingsImport.h"
#include "palette/app/SiblingMigration.h"
#include "palette/look/Tile.h"
#include "palette/look/WindowDrag.h"
#include "palette/app/HotKeyManager.h"
#include "palette/trip/CaptureSession.h"
#include "palette/trip/ContextTrip.h"
#include "platform/AnnouncementHold.h"
#include "platform/AtspiAccessibility.h"
#include "platform/ChildProcess.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/KeySynth.h"
#include "platform/QuitOnSignals.h"
#include "platform/StatusItem.h"
#include "platform/TimingLog.h"
#include "platform/WindowSystem.h"
#include "platform/Workspace.h"
#include "platform/X11Workspace.h"

#include <QAction>
#include <QApplication>
#include <QBackingStore>
#include <QCoreApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFrame>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QMouseEvent>
#include <QNetworkReply>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollArea>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

#include <malloc.h>

Q_LOGGING_CATEGORY(lcPalette, "vantle.palette", QtWarningMsg)

namespace vantle::palette {

namespace {

const QString brandFamily = QString(brindelFontFamily);

bool brandAvailable()
{
    return QFontDatabase::families().contains(brandFamily);
}

// The brand face at its regular weight, else the system font at `fallback`.
QFont brandOr(qreal size, QFont::Weight fallback)
{
    if (brandAvailable())
        return brindelFont(size, QFont::Normal);
    return systemFontOf(size, fallback);
}

QString keyText(const char* text)
{
    return QString::fromUtf8(text);
}

} // namespace

AppDelegate::AppDelegate(Parts parts, QObject* parent) : QObject(parent), m_parts(std::move(parts))
{
    m_bundlePath = bundlePathOf(m_parts);
    m_resources = resourcesOf(m_parts);
    m_defaults = std::make_unique<Defaults>(QString(defaultsDomain));

    paper = Palette::canvas();
    ink = QColor(Qt::white);
    pink = QColor::fromRgbF(196 / 255.0f, 244 / 255.0f, 28 / 255.0f, 1.0f);
    m_shelf = std::make_unique<QWidget>();
    // A layout that holds nothing: a widget shown inside a parent without one
    // sizes itself to its contents, which measures its text in its font.
    // Nothing on the shelf is ever on screen, so nothing there is measured.
    new QVBoxLayout(m_shelf.get());
    pages = new QStackedWidget(m_shelf.get());
    status = new StatusLine(m_shelf.get());
    hotkeyStatus = plainLabel({}, m_shelf.get());

    m_captureContext = new QAction(QStringLiteral("Capture active context"), this);
    connect(m_captureContext, &QAction::triggered, this, &AppDelegate::captureContext);
    m_showPalette = new QAction(QStringLiteral("Choose destination\u2026"), this);
    connect(m_showPalette, &QAction::triggered, this, &AppDelegate::showPalette);
    m_returnPrevious = new QAction(QStringLiteral("Return (Ctrl+Alt+BackSpace)"), this);
    connect(m_returnPrevious, &QAction::triggered, this, &AppDelegate::returnPrevious);
    m_quit = new QAction(QStringLiteral("Quit VANTLE Brindel"), this);
    m_quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(m_quit, &QAction::triggered, this, &AppDelegate::quit);

    CaptureSession::Parts session;
    session.defaults = m_defaults.get();
    session.workspace = [this]() -> Workspace& { return workspace(); };
    session.accessibility = [this]() -> Accessibility& { return accessibility(); };
    session.clock = [this]() -> Clock& { return clock(); };
    m_session = std::make_unique<CaptureSession>(std::move(session));
    connect(m_session.get(), &CaptureSession::message, status, &StatusLine::setText);

    wireTargets();
    wireHandoff();
    wirePages();
    wireContext();
}

AppDelegate::~AppDelegate()
{
    // No page is laid out any more, however the window changes from here.
    m_pageMakers.clear();
    // The inbox page stops its timer and waits for its script runs.
    m_inbox.reset();
    m_menu.reset();
    // The filter looks at these by their types; while the window is being
    // destroyed they are no longer what their pointers say.
    if (window)
        window->removeEventFilter(this);
    // The detail layout, when no page was ever opened, is not the window's.
    QWidget* detached = detailRoot && !detailRoot->parent() ? detailRoot : nullptr;
    // The pages are the delegate's; they leave the window before it goes.
    m_targets.reset();
    m_tools.reset();
    m_models.reset();
    m_context.reset();
    delete window.data();
    delete detached;
    m_shelf.reset();
    m_handoff.reset();
}

QString AppDelegate::bundlePathOf(const Parts& parts)
{
    return QDir::cleanPath(parts.bundlePath.value_or(BrindelBundle::ownBundlePath()));
}

QString AppDelegate::resourcesOf(const Parts& parts)
{
    return parts.resourceDirectory.value_or(BrindelBundle::resourceDirectory(bundlePathOf(parts)));
}

Accessibility& AppDelegate::accessibility() const
{
    if (m_parts.accessibility)
        return *m_parts.accessibility;
    if (!m_ownAx)
        m_ownAx = std::make_unique<AtspiAccessibility>();
    return *m_ownAx;
}

bool AppDelegate::isTrusted() const
{
    return accessibility().isTrusted();
}

bool AppDelegate::isInstalled() const
{
    return m_bundlePath == QString(installedBundle);
}

CommandButton* AppDelegate::actionButton(const QString& title, QAction* command, bool accent)
{
    return button(title, [command = QPointer<QAction>(command)] {
        if (command)
            command->trigger();
    }, accent);
}

// ---------------------------------------------------------------------------
// Launch

void AppDelegate::applicationDidFinishLaunching()
{
    if (m_launched)
        return;
    m_launched = true;

    if (isInstalled())
        migrateSibling();
    registerFonts();
    importSettings();
    setupMenu();
    buildWindow();

    registerHotKeys();

    if (isInstalled()) {
        QTimer::singleShot(1000, this, [this] { afterLaunch(); });
    }
    m_inbox->showInboxStatus();
    m_session->refreshTargets();
    m_inbox->refreshInbox();
    m_inbox->startRefreshing(m_parts.inboxInterval);
    timing::mark("palette launched");
}

void AppDelegate::migrateSibling()
{
    SiblingMigration migration;
    migration.resources = m_resources;
    migration.home = m_parts.homeDirectory.value_or(QDir::homePath());
    migration.running = m_parts.running ? m_parts.running : RunningBundles::system();
    const auto outcome = migration.run();
    qCDebug(lcPalette) << "sibling migration:" << int(outcome);
}

void AppDelegate::registerFonts()
{
    if (m_resources.isEmpty())
        return;
    for (const QString& name : {QStringLiteral("Anton-Regular"), QStringLiteral("SpaceGrotesk")}) {
        const QString path = m_resources + u'/' + name + QStringLiteral(".ttf");
        if (QFileInfo(path).isFile() && QFontDatabase::addApplicationFont(path) < 0)
            qCDebug(lcPalette) << "font not registered:" << path;
    }
    if (QDir(m_resources).exists())
        BrindelResources::setDirectories({m_resources});
}

void AppDelegate::importSettings()
{
    const Defaults main(QStringLiteral("app.vantle.Vantle"));
    importSettingsOnce(*m_defaults, main);
}

void AppDelegate::afterLaunch()
{
    // The keys are registered a second time once the installed app is settled.
    registerHotKeys();
    m_defaults->setString(QStringLiteral("shortcutRegistration"), hotkeyStatus->text());
    showPalette();
    if (!m_defaults->boolean(QStringLiteral("didConnect12")).value_or(false)) {
        m_models->connectInstalledAction()->trigger();
        m_defaults->setBoolean(QStringLiteral("didConnect12"), true);
    }
}

void AppDelegate::applicationDidBecomeActive()
{
    if (!window)
        return;
    home()->updateMode(isTrusted(), !m_defaults->boolean(QStringLiteral("brindelAlwaysChoose")).value_or(false));
}

void AppDelegate::applicationShouldHandleReopen()
{
    showPalette();
}

void AppDelegate::applicationWillTerminate()
{
    if (m_terminated)
        return;
    m_terminated = true;
    m_inbox->stopRefreshing();
    closeHotKeys();
}

void AppDelegate::quit()
{
    if (m_parts.quit)
        m_parts.quit();
    else
        quitNow();
}

// ---------------------------------------------------------------------------
// Status menu

StatusItem* AppDelegate::statusItem()
{
    if (!m_statusItem)
        m_statusItem = m_parts.makeStatusItem ? m_parts.makeStatusItem() : StatusItem::createSystemTray();
    return m_statusItem.get();
}

std::unique_ptr<StatusItem> AppDelegate::showStatusItem(const Parts& parts)
{
    const QString resources = resourcesOf(parts);
    if (!resources.isEmpty() && QDir(resources).exists())
        BrindelResources::setDirectories({resources});
    std::unique_ptr<StatusItem> item = parts.makeStatusItem ? parts.makeStatusItem() : StatusItem::createSystemTray();
    dressStatusItem(*item);
    item->setVisible(true);
    return item;
}

void AppDelegate::dressStatusItem(StatusItem& item)
{
    QIcon icon;
    const QImage image = BrindelResources::markImage(
        38, {QStringLiteral("vantle-small.png"), QStringLiteral("vantle-small.svg")});
    if (!image.isNull()) {
        icon.addPixmap(QPixmap::fromImage(image.scaled(19, 19, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        icon.addPixmap(QPixmap::fromImage(image));
    }
    if (icon.isNull()) {
        // A one-letter mark in place of the image.
        QPixmap letter(38, 38);
        letter.fill(Qt::transparent);
        QPainter painter(&letter);
        painter.setPen(Qt::white);
        painter.setFont(systemFontOf(30, QFont::Bold));
        painter.drawText(letter.rect(), Qt::AlignCenter, QStringLiteral("V"));
        painter.end();
        icon.addPixmap(letter);
    }
    item.setImage(icon);
    item.setToolTip(QStringLiteral("VANTLE Brindel %1 \u00b7 Ctrl + Alt + Space").arg(QString(version)));
}

void AppDelegate::setupMenu()
{
    StatusItem* item = statusItem();
    // An item shown ahead of the launch has its image already.
    if (item->image().isNull())
        dressStatusItem(*item);

    m_menu = std::make_unique<QMenu>();
    m_menu->setAccessibleName(QStringLiteral("VANTLE Brindel"));
    m_menu->setToolTipsVisible(true);
    m_menu->addAction(m_captureContext);
    m_menu->addAction(m_showPalette);
    m_menu->addAction(m_returnPrevious);
    m_menu->addSeparator();
    m_workBoard = plainHandoff().workBoardAction();
    m_menu->addAction(m_workBoard);
    // Decided once, at launch: without the companion the item stays off.
    const auto companion = BrindelBundle::companion(
        m_parts.companionBundle.value_or(BrindelBundle::companionPathFor(m_bundlePath)));
    if (!companion) {
        m_workBoard->setEnabled(false);
        m_workBoard->setToolTip({});
    } else {
        m_workBoard->setToolTip(keyText("Open this computer\u2019s VANTLE work board"));
    }
    m_menu->addSeparator();
    m_menu->addAction(m_quit);
    // The menu belongs to no window, so Qt's shortcut map never matches its
    // actions: the Ctrl+Q it shows is honoured here while it is open.
    m_menu->installEventFilter(this);

    connect(item, &StatusItem::clicked, this, &AppDelegate::statusItemClicked);
    item->setVisible(true);
    item->sayWhenNoTray(
        QStringLiteral("VANTLE Brindel: no system tray here, so no tray item. Its keys still work "
                       "(Ctrl+Alt+Space captures, Ctrl+Alt+BackSpace returns), and starting vantle-brindel again "
                       "shows the palette. To quit, press Ctrl+C in its terminal or run: kill %1")
            .arg(QCoreApplication::applicationPid()));
}

void AppDelegate::statusItemClicked(StatusItem::Click click)
{
    if (click != StatusItem::Click::Middle && m_menu)
        statusItem()->popUpMenu(m_menu.get());
}

// ---------------------------------------------------------------------------
// Control factories

CommandButton* AppDelegate::button(const QString& title, std::function<void()> action, bool accent)
{
    auto* made = new CommandButton(title);
    made->primary = accent;
    made->setFont(brandOr(13, QFont::DemiBold));
    if (action)
        connect(made, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
    return made;
}

QFont AppDelegate::bodyFont(qreal size)
{
    return brandOr(size, QFont::Normal);
}

QLabel* AppDelegate::label(const QString& text, qreal size)
{
    QLabel* made = plainLabel(text);
    made->setFont(brandOr(size, QFont::Normal));
    QPalette colours = made->palette();
    colours.setColor(QPalette::WindowText, ink);
    made->setPalette(colours);
    return made;
}

QPlainTextEdit* AppDelegate::textScroll(QPlainTextEdit* view, int height, bool editable)
{
    view->setReadOnly(!editable);
    view->setTextInteractionFlags(editable ? Qt::TextEditorInteraction
                                           : Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    view->setFont(brandOr(13, QFont::Normal));
    view->setFrameShape(QFrame::NoFrame);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->document()->setDocumentMargin(6);
    view->setFixedHeight(height);
    view->setProperty("vantleEditor", true);
    return view;
}

QWidget* AppDelegate::stack(const QList<QWidget*>& views)
{
    auto* made = new QWidget;
    auto* layout = new QVBoxLayout(made);
    layout->setSpacing(7);
    layout->setContentsMargins(14, 9, 14, 8);
    for (QWidget* view : views)
        layout->addWidget(view);
    layout->addStretch(1);
    return made;
}

QWidget* AppDelegate::row(const QList<QWidget*>& views, int spacing)
{
    auto* made = new QWidget;
    auto* layout = new QHBoxLayout(made);
    layout->setSpacing(spacing);
    layout->setContentsMargins(0, 0, 0, 0);
    // Fields take the room the buttons leave; a row of buttons keeps them at
    // their own size from the leading edge.
    bool fills = false;
    for (QWidget* view : views) {
        const bool field = qobject_cast<QLineEdit*>(view) != nullptr;
        fills = fills || field;
        layout->addWidget(view, field ? 1 : 0, Qt::AlignVCenter);
    }
    if (!fills)
        layout->addStretch(1);
    return made;
}

QScrollArea* AppDelegate::scrollPage(QWidget* content)
{
    auto* scroll = new QScrollArea;
    // The page scrolls to the control the keyboard is on; the scroll area
    // itself is no stop of its own.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setAutoFillBackground(false);
    auto* document = new FlippedDocument;
    auto* layout = new QVBoxLayout(document);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    scroll->setWidget(document);
    // The scroll area fills what it is given; the page shows the window's
    // background through it.
    document->setAutoFillBackground(false);
    return scroll;
}

QWidget* AppDelegate::makePage(QWidget* page, const QString& identifier, const QString& title,
                               std::function<void()> layOut)
{
    page->setObjectName(identifier);
    page->setProperty("pageLabel", title);
    page->installEventFilter(this);
    m_pageMakers.append(std::move(layOut));
    pages->addWidget(page);
    return page;
}

void AppDelegate::buildPage(int tag) const
{
    if (tag < 0 || tag >= m_pageMakers.size() || !m_pageMakers[tag])
        return;
    const std::function<void()> layOut = std::exchange(m_pageMakers[tag], nullptr);
    layOut();
    timing::mark("palette page built");
}

// ---------------------------------------------------------------------------
// The window

QWidget* AppDelegate::contentView() const
{
    if (!window)
        return nullptr;
    auto* layout = qobject_cast<QStackedLayout*>(window->layout());
    return layout ? layout->currentWidget() : nullptr;
}

void AppDelegate::buildWindow()
{
    if (window)
        return;

    // The palette's one window: borderless, hidden until asked for, never
    // closed, in the palette's colours.
    window = new BrindelWindow(nullptr, Qt::FramelessWindowHint | Qt::Tool);
    window->setObjectName(QStringLiteral("VANTLE"));
    window->setWindowTitle(QStringLiteral("VANTLE"));
    window->setMinimumSize(478, 292);
    window->resize(detailWidth, 380);
    window->setAutoFillBackground(true);
    QPalette colours = window->palette();
    colours.setColor(QPalette::Window, paper);
    colours.setColor(QPalette::Base, Palette::surface());
    colours.setColor(QPalette::Text, ink);
    colours.setColor(QPalette::WindowText, ink);
    colours.setColor(QPalette::ButtonText, ink);
    colours.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 128)); // the text, half seen
    colours.setColor(QPalette::Highlight, Palette::selected());
    colours.setColor(QPalette::HighlightedText, Qt::white);
    window->setPalette(colours);
    // The fields, choices, check boxes, scroll bars and tool tips are drawn
    // by the program's style in these colours.
    BrindelStyle::install();
    window->installEventFilter(this);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
    }
    // An accessory window: no taskbar or pager entry, on whatever workspace
    // the user calls it from, with the V mark as its icon. It is kept above
    // ordinary windows like VANTLE Falve's pinned Activity window, so that
    // when the user asks for it, it comes up in front of that one too.
    WindowSystem::apply(window, {.skipTaskbar = true, .skipPager = true, .allWorkspaces = true,
                                 .keepAbove = true, .icon = statusItem()->image()});
    auto* content = new QStackedLayout(window);
    content->setContentsMargins(0, 0, 0, 0);

    // Labels made with the delegate take its text colour and font.
    for (QLabel* made : std::initializer_list<QLabel*>{status, hotkeyStatus}) {
        QPalette p = made->palette();
        p.setColor(QPalette::WindowText, ink);
        made->setPalette(p);
        made->setFont(brandOr(13, QFont::Normal));
    }

    // The stack of pages under the header: no tabs, no frame.
    pages->setAutoFillBackground(false);

    // The pages are laid out the first time each is shown or used
    // (buildPage); their controls and state live in the page objects from
    // the start, so the inbox listing that starts at launch fills them
    // whether or not its page was ever laid out.

    // The Falve page: the search field over the target table, with the
    // actions that open the chosen target and return to the previous one.
    makePage(m_targets.get(), QStringLiteral("falve"), QStringLiteral("Falve"),
             [this] { m_targets->build(plainHandoff().openAction(), m_returnPrevious); });

    // The agent inbox page (with the button that enables context transport
    // and the hot-key status), then the ask-a-model page; their tags follow
    // this order, and the models page adapts itself to the route once.
    makePage(m_inbox.get(), QStringLiteral("inbox"), QStringLiteral("Agent inbox"), [this] {
        auto* transport = button(QStringLiteral("Enable context transport"), [this] { enableTransport(); }, false);
        m_inbox->build({row({transport}, 6), hotkeyStatus}, m_models->connectInstalledAction());
    });
    makePage(m_models.get(), QStringLiteral("models"), QStringLiteral("Ask a model"), [this] { m_models->build(); });

    // The tools page: saved links, the browser, the conversation link and
    // the text to hand off.
    makePage(m_tools.get(), QStringLiteral("tools"), QStringLiteral("Tools"),
             [this] { m_tools->build(plainHandoff().copyOpenAction(), plainHandoff().openAction()); });

    // The detail view that holds every page: its background and the column
    // its parts are stacked in.
    detailRoot = new QWidget;
    detailRoot->setObjectName(QStringLiteral("detailRoot"));
    detailRoot->setAutoFillBackground(true);
    detailRoot->setAttribute(Qt::WA_StyledBackground);
    auto* rootLayout = new QVBoxLayout(detailRoot);
    rootLayout->setContentsMargins(0, 3, 0, 0);
    rootLayout->setSpacing(0);

    // The header: the V mark and the button back to the home view.
    auto* mark = new QLabel;
    mark->setFixedSize(23, 23);
    if (QImage image = BrindelResources::markImage(46, {QStringLiteral("vantle-small.svg")}); !image.isNull()) {
        image.setDevicePixelRatio(2);
        mark->setPixmap(QPixmap::fromImage(image));
    }
    auto* back = button(keyText("\u2039 Brindel"), [this] { displayHome(); }, false);
    back->setFont(brandAvailable() ? brindelFont(15, QFont::Normal) : systemFontOf(15, QFont::Bold));
    back->setObjectName(QStringLiteral("back"));
    QWidget* header = row({mark, back}, 6);

    // The links to the pages (Search, Models, Inbox, Tools), each carrying
    // its page's tag.
    static const QList<std::pair<QString, int>> navigation{
        {QStringLiteral("Search"), 0}, {QStringLiteral("Models"), 2}, {QStringLiteral("Inbox"), 1},
        {QStringLiteral("Tools"), 3}};
    QList<QWidget*> navWidgets;
    for (const auto& [title, tag] : navigation) {
        auto* nav = new LinkButton(title);
        nav->setProperty("tag", tag);
        nav->setFont(brandOr(13, QFont::Normal));
        nav->setTint(Palette::lavender());
        connect(nav, &QPushButton::clicked, this, [this, nav] { navigate(nav); });
        navButtons << nav;
        navWidgets << nav;
    }
    auto* navRow = new QWidget;
    {
        auto* layout = new QHBoxLayout(navRow);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        for (QWidget* w : navWidgets)
            layout->addWidget(w);
    }

    // The two separator lines and the footer's labels with the two global
    // keys.
    const auto separator = [] {
        auto* line = new QFrame;
        line->setFixedHeight(1);
        line->setAutoFillBackground(true);
        QPalette p = line->palette();
        QColor c = Palette::lavender();
        c.setAlphaF(0.25f);
        p.setColor(QPalette::Window, c);
        line->setPalette(p);
        return line;
    };
    QFrame* firstSeparator = separator();
    QFrame* secondSeparator = separator();
    const auto footerLabel = [this](const QString& text) {
        QLabel* made = label(text, 10);
        made->setWordWrap(false);
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPixelSize(10);
        mono.setWeight(QFont::Medium);
        made->setFont(mono);
        QPalette p = made->palette();
        p.setColor(QPalette::WindowText, Palette::lavender());
        made->setPalette(p);
        return made;
    };
    QLabel* openFooter = footerLabel(QStringLiteral("CTRL ALT SPACE   OPEN"));
    QLabel* returnFooter = footerLabel(QStringLiteral("CTRL ALT BACKSPACE   RETURN"));

    // The detail layout: header and navigation on one line, the pages
    // between two separators, the footer 24 pixels high.
    auto* top = new QHBoxLayout;
    top->setContentsMargins(15, 0, 15, 0);
    top->addWidget(header, 0, Qt::AlignVCenter);
    top->addStretch(1);
    top->addWidget(navRow, 0, Qt::AlignVCenter);
    rootLayout->addLayout(top);
    rootLayout->addSpacing(7);
    auto* firstLine = new QHBoxLayout;
    firstLine->setContentsMargins(14, 0, 14, 0);
    firstLine->addWidget(firstSeparator);
    rootLayout->addLayout(firstLine);
    rootLayout->addWidget(pages, 1);
    // Messages show under whichever page is open (and on the home view, see
    // displayHome), at most three lines of them; the page gives way.
    {
        auto* statusRow = new QHBoxLayout;
        statusRow->setContentsMargins(14, 2, 14, 4);
        status->setMaximumHeight(QFontMetrics(status->font()).lineSpacing() * 3 + 2);
        statusRow->addWidget(status);
        rootLayout->addLayout(statusRow);
    }
    auto* secondLine = new QHBoxLayout;
    secondLine->setContentsMargins(14, 0, 14, 0);
    secondLine->addWidget(secondSeparator);
    rootLayout->addLayout(secondLine);
    auto* footer = new QWidget;
    footer->setFixedHeight(24);
    auto* footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(14, 0, 14, 0);
    footerLayout->addWidget(openFooter, 0, Qt::AlignVCenter);
    footerLayout->addStretch(1);
    footerLayout->addWidget(returnFooter, 0, Qt::AlignVCenter);
    rootLayout->addWidget(footer);

    // The context page (reached from the home view, not from the links).
    makePage(m_context.get(), QStringLiteral("context"), QString(), [this] { m_context->build(); });

    // The home view and the window's keys. The detail layout joins the
    // window the first time a page is opened (navigate): until then the
    // window's style sheet is not worked out for each of its controls.
    content->addWidget(home());
    // The window moves by dragging its background: the detail view's, and
    // the home view's outside the card's destination half, a button of its
    // own (a press there chooses the destination).
    auto* drag = new WindowDrag(window);
    drag->watch(detailRoot);
    drag->watch(home(), [](const QPoint& at) { return BrindelHome::destinationArea().contains(at); });
    home()->falve = [self = QPointer<AppDelegate>(this)] {
        if (self)
            self->plainHandoff().falveAction()->trigger();
    };
    home()->send = [self = QPointer<AppDelegate>(this)] {
        if (!self)
            return;
        if (self->routeForSelection()) {
            self->openComposer();
            return;
        }
        const std::optional<AppTarget> chosen = self->session().chosenTarget();
        if (chosen && inboxClient(*chosen))
            self->openComposer();
        else
            self->showSearch();
    };
    home()->choose = [self = QPointer<AppDelegate>(this)] {
        if (self)
            self->showSearch();
    };
    home()->pick = [self = QPointer<AppDelegate>(this)](const AppTarget& target) {
        if (self)
            self->targetsPage().choose(target);
    };
    home()->settings = [self = QPointer<AppDelegate>(this)] {
        if (self)
            self->openPage(1);
    };
    home()->context = [self = QPointer<AppDelegate>(this)] {
        if (self)
            self->contextPage().showContext();
    };
    home()->board = [self = QPointer<AppDelegate>(this)] {
        if (self && self->m_workBoard && self->m_workBoard->isEnabled())
            self->m_workBoard->trigger();
    };
    home()->agents = [self = QPointer<AppDelegate>(this)] {
        if (!self)
            return;
        self->agentsMode = !self->agentsMode;
        self->displayHome();
    };
    home()->changeMode = [self = QPointer<AppDelegate>(this)] {
        if (!self)
            return;
        if (self->isTrusted()) {
            const bool always = !self->m_defaults->boolean(QStringLiteral("brindelAlwaysChoose")).value_or(false);
            self->m_defaults->setBoolean(QStringLiteral("brindelAlwaysChoose"), always);
            self->home()->updateMode(self->isTrusted(), !always);
        } else {
            self->enableTransport();
        }
    };
    window->shortcut = [self = QPointer<AppDelegate>(this)](QKeyEvent* event) {
        return self ? self->handleKey(event) : false;
    };

    // The window opens on the home view.
    displayHome();
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Expose && watched == m_activationWatch && m_activationWatch->isExposed()) {
        // The exposure is painted while this event is handled; the window
        // is activated right after, unless it was hidden meanwhile.
        m_activationWatch->removeEventFilter(this);
        m_activationWatch = nullptr;
        if (m_paintedInShow) {
            // Painted within presentWindow, which activates afterwards.
            *m_paintedInShow = true;
            return false;
        }
        activateLater();
        return false;
    }
    // A page shown for the first time however it came up (a tag, the
    // stack's current index) is laid out before it is painted.
    if (event->type() == QEvent::Show && watched->parent() == pages)
        buildPage(pages->indexOf(static_cast<QWidget*>(watched)));
    if (m_menu && watched == m_menu.get() && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (QKeySequence(key->keyCombination()) == QKeySequence(Qt::CTRL | Qt::Key_Q)) {
            m_menu->hide();
            // After the key press has been handled, not inside it.
            QMetaObject::invokeMethod(this, &AppDelegate::quit, Qt::QueuedConnection);
            return true;
        }
    }
    if (watched == window && (event->type() == QEvent::Hide || event->type() == QEvent::Show))
        releaseSurfaceLater(event->type() == QEvent::Hide);
    if (watched == window && event->type() == QEvent::Close) {
        // Closing only hides the palette; its pages and state stay.
        event->ignore();
        window->hide();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void AppDelegate::releaseSurfaceLater(bool hidden)
{
    if (!hidden) {
        if (m_surfaceRelease)
            m_surfaceRelease->stop();
        return;
    }
    // The kept surface is made ready for the next show now.
    if (QBackingStore* store = window ? window->backingStore() : nullptr; store && store->size() != releasedSurfaceSize)
        WindowSystem::readySurface(window);
    if (!m_surfaceRelease) {
        m_surfaceRelease = clock().createTimer();
        m_surfaceRelease->setSingleShot(true);
        connect(m_surfaceRelease.get(), &ClockTimer::timeout, this, [this] {
            if (!window || window->isVisible())
                return;
            // The X window stays; the next paint sizes the store to it again.
            if (QBackingStore* store = window->backingStore(); store && store->size() != releasedSurfaceSize)
                store->resize(releasedSurfaceSize);
            malloc_trim(0);
        });
    }
    m_surfaceRelease->start(surfaceKeptFor);
}

void AppDelegate::presentWindow(bool paintAtOnce)
{
    if (!window)
        return;
    const bool onScreen = window->isVisible();
    // A window painted at once announces its controls to assistive
    // technologies right after that first frame, before it takes the keyboard.
    std::shared_ptr<AnnouncementHold> announcements;
    if (paintAtOnce && !onScreen)
        announcements = std::make_shared<AnnouncementHold>(window);
    window->show();
    window->raise();
    if (onScreen) {
        WindowSystem::activate(window, ActivationSource::User);
        return;
    }
    // A window coming onto the screen takes the keyboard once its first
    // frame is painted: the activation's round trips to the X server do not
    // hold that frame back.
    activateWhenPainted();
    if (!paintAtOnce || !m_activationWatch)
        return;
    // Qt's show waits for the X server to have mapped the window, so the
    // map's exposure is already queued unless a window manager stands in
    // between: handled here, the frame is painted now instead of after a
    // trip through Qt's event reader thread and the event loop. Input and
    // socket events wait for the event loop.
    bool painted = false;
    {
        const QScopedValueRollback<bool*> inShow(m_paintedInShow, &painted);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
    }
    // The announcements and then the keyboard follow from the event loop, as
    // for a later exposure: what waits for the frame (its mark among them)
    // comes first. Any other accessibility event before them sends them first.
    if (announcements)
        QMetaObject::invokeMethod(this, [announcements] { announcements->release(); }, Qt::QueuedConnection);
    if (painted)
        activateLater();
}

void AppDelegate::activateLater()
{
    QMetaObject::invokeMethod(this, [self = QPointer<AppDelegate>(this)] {
        if (self && self->window && self->window->isVisible())
            WindowSystem::activate(self->window, ActivationSource::User);
    }, Qt::QueuedConnection);
}

void AppDelegate::activateWhenPainted()
{
    QWindow* handle = window ? window->windowHandle() : nullptr;
    if (!handle) {
        WindowSystem::activate(window, ActivationSource::User);
        return;
    }
    if (handle->isExposed()) {
        // Painted already: nothing to wait for.
        WindowSystem::activate(window, ActivationSource::User);
        return;
    }
    m_activationWatch = handle;
    handle->installEventFilter(this);
}

void AppDelegate::navigate(QAbstractButton* pressed)
{
    if (!window || !pressed)
        return;
    // The page first, so that the detail view comes up on it: only the
    // page shown is laid out.
    const int tag = pressed->property("tag").toInt();
    buildPage(tag);
    auto* content = qobject_cast<QStackedLayout*>(window->layout());
    const bool opening = content->currentWidget() != detailRoot || pages->currentIndex() != tag;
    // What another page said is not this one's to show.
    if (opening)
        status->pageOpened();
    if (tag >= 0 && tag < pages->count())
        pages->setCurrentIndex(tag);
    if (content->indexOf(detailRoot) < 0)
        content->addWidget(detailRoot);
    if (content->currentWidget() != detailRoot)
        content->setCurrentWidget(detailRoot);

    std::optional<QRect> available;
    if (QScreen* screen = window->screen())
        available = screen->availableGeometry();
    const QRect old = window->geometry();
    const QRect frame = pageFrame(QRect(old.x(), old.y(), detailWidth, old.height()), pageHeight(tag), available);
    window->setGeometry(frame);

    for (LinkButton* nav : std::as_const(navButtons)) {
        nav->setTint(nav == pressed ? pink : Palette::lavender());
        nav->setProperty("current", nav == pressed);
    }
    // The keyboard goes to the page, unless it is on the navigation the user
    // opened the page with.
    if (tag == 0)
        targetsPage().focusSearch();
    else if (opening && !qobject_cast<LinkButton*>(window->focusWidget()))
        focusFirstControl(pages->currentWidget());
}

void AppDelegate::openPage(int tag)
{
    for (LinkButton* nav : std::as_const(navButtons)) {
        if (nav->property("tag").toInt() == tag) {
            navigate(nav);
            return;
        }
    }
}

bool AppDelegate::handleKey(QKeyEvent* event)
{
    if (!window)
        return false;
    PaletteKeyState state;
    state.onHome = contentView() == m_home.data();
    state.falvePage = !state.onHome && pages->currentWidget()
                      && pages->currentWidget()->objectName() == QLatin1String("falve");
    state.typingInSearch = m_targets->searchHasFocus();
    state.rowCount = m_targets->rowCount();
    state.selectedRow = m_targets->selectedRow();

    const PaletteKeyOutcome outcome = paletteKey(event->key(), event->modifiers(), state);
    switch (outcome.action) {
    case PaletteKeyAction::none:
        break;
    case PaletteKeyAction::hideWindow:
        window->hide();
        break;
    case PaletteKeyAction::displayHome:
        displayHome();
        break;
    case PaletteKeyAction::showSearch:
        showSearch();
        break;
    case PaletteKeyAction::falve:
        plainHandoff().falveAction()->trigger();
        break;
    case PaletteKeyAction::chooseResult:
        targetsPage().chooseResult();
        break;
    case PaletteKeyAction::selectRow:
        targetsPage().selectRow(outcome.row);
        break;
    }
    return outcome.consumed;
}

// ---------------------------------------------------------------------------
// Home

BrindelHome* AppDelegate::home()
{
    if (!m_home) {
        m_home = new BrindelHome(m_shelf.get());
        m_home->setGeometry(0, 0, BrindelHome::homeWidth, BrindelHome::homeHeight);
        if (status) {
            m_home->showMessage(status->text());
            connect(status, &StatusLine::changed, m_home, &BrindelHome::showMessage);
        }
    }
    return m_home;
}

std::optional<QString> AppDelegate::homeActionTitle(const std::optional<AppTarget>& destination) const
{
    const auto route = routeForSelection();
    if (m_session->selectedText() && route && routeRepliesThroughTrip(route->second))
        return QStringLiteral("Ask and return");
    if (route)
        return QStringLiteral("Send context");
    if (destination && inboxClient(*destination))
        return QStringLiteral("Stage context");
    return std::nullopt;
}

QList<AppTarget> AppDelegate::quickTargets(const std::optional<AppTarget>& destination) const
{
    return TargetRules::quickTargets(m_session->targets(), agentsMode, destination, m_session->sourceName());
}

void AppDelegate::displayHome()
{
    if (!window)
        return;
    const std::optional<AppTarget> destination = m_session->homeDestination();
    if (destination) {
        m_session->setChosenURL(destination->url);
        // The table keeps its selection whether or not its page was laid out.
        m_targets->syncRow(*destination);
    }
    home()->showAgentsMode(agentsMode);
    const std::optional<QString> action = homeActionTitle(destination);
    home()->update(m_session->sourceName(), destination, quickTargets(destination), action,
                   m_session->selectedText().has_value(),
                   TargetRules::noQuickTargetsText(m_session->targets(), agentsMode));
    home()->updateMode(isTrusted(), !m_defaults->boolean(QStringLiteral("brindelAlwaysChoose")).value_or(false));

    for (Tile* tile : {home()->openTile(), home()->sendTile()}) {
        if (tile) {
            tile->setEnabled(true);
            tile->setToolTip({});
        }
    }
    // The board tile follows the menu's work-board item (off without VANTLE Falve).
    for (Tile* tile : home()->tiles()) {
        if (tile->text().startsWith(QLatin1String("Board")) && m_workBoard) {
            tile->setEnabled(m_workBoard->isEnabled());
            tile->setToolTip(m_workBoard->isEnabled() ? QString() : QStringLiteral("VANTLE Falve is not installed."));
        }
    }

    auto* content = qobject_cast<QStackedLayout*>(window->layout());
    const QRect old = window->geometry();
    content->setCurrentWidget(home());
    window->setGeometry(homeFrame(old));
    home()->takeFocus();
}

void AppDelegate::showSearch()
{
    targetsPage().clearSearch();
    targetsPage().filterTargets();
    if (const std::optional<AppTarget> chosen = m_session->chosenTarget())
        targetsPage().syncRow(*chosen);
    openPage(0);
}

void AppDelegate::showHotkeyStatus(const QString& text)
{
    m_hotkeyReport = text;
    hotkeyStatus->setText(text);
}

void AppDelegate::enableTransport()
{
    // The desktop's accessibility switch is turned on here, at the user's
    // request, and nowhere else.
    static const QString enabledLine = QStringLiteral("Selected-text transport enabled.");
    static const QString refusal = keyText("Allow VANTLE in the desktop\u2019s settings \u2192 Accessibility. Then "
                                           "select text and use the shortcut.");
    // The line shows the hot keys' report; an earlier answer of ours is
    // replaced, never stacked.
    QString report = hotkeyStatus->text();
    if (report == refusal)
        report = m_hotkeyReport;
    else if (report.endsWith(u'\n' + enabledLine))
        report.chop(enabledLine.size() + 1);
    m_hotkeyReport = report;

    const bool trusted = accessibility().requestTrust();
    hotkeyStatus->setText(trusted ? report + u'\n' + enabledLine : refusal);
    if (window)
        home()->updateMode(isTrusted(), !m_defaults->boolean(QStringLiteral("brindelAlwaysChoose")).value_or(false));
}

// ---------------------------------------------------------------------------
// The keys: the open key, "Choose destination…" and the return

Clock& AppDelegate::clock() const
{
    return captureClock ? *captureClock : Clock::system();
}

void AppDelegate::registerHotKeys()
{
    QPointer<AppDelegate> self(this);
    // Keys registered ahead of the launch are taken over as they are: a key
    // pressed meanwhile is not lost to a new registration.
    bool registered = false;
    if (!hotkeys && m_parts.hotkeys) {
        hotkeys = std::exchange(m_parts.hotkeys, {});
        registered = true;
    }
    if (!hotkeys)
        hotkeys = std::make_shared<HotKeyManager>();
    if (!m_hotkeysWired) {
        m_hotkeysWired = true;
        // A key lost or regained after a keyboard map change shows at once.
        connect(hotkeys.get(), &HotKeyManager::statusChanged, this, [self] {
            if (self && self->hotkeyStatus && self->hotkeys)
                self->showHotkeyStatus(self->hotkeys->status());
        });
    }
    hotkeys->onFalve = [self] {
        if (self)
            self->falveShortcut();
    };
    hotkeys->onFalveDown = [self] {
        if (self)
            self->m_session->openKeyDown();
    };
    hotkeys->onReturn = [self] {
        if (self)
            self->returnPrevious();
    };
    if (!registered)
        hotkeys->registerKeys();
    if (hotkeyStatus)
        showHotkeyStatus(hotkeys->status());
}

void AppDelegate::closeHotKeys()
{
    if (hotkeys)
        hotkeys->close();
}

bool AppDelegate::ownProcessIsFrontmost()
{
    const auto front = workspace().frontmostApplication();
    return front && front->pid == workspace().ownProcessId();
}

void AppDelegate::falveShortcut()
{
    const quint64 shown = window && window->isVisible() ? quint64(window->internalWinId()) : 0;
    if (m_session->openKey(shown, [this] { showCapture(); }) != CaptureSession::OpenKey::paletteInFront)
        return;
    // The key pressed again on the home view confirms the hand-off.
    if (contentView() == home())
        plainHandoff().brindelFalve();
    else
        displayHome();
}

void AppDelegate::showCapture()
{
    const bool alwaysChoose = defaults().boolean(QStringLiteral("brindelAlwaysChoose")).value_or(false);
    const auto remembered = defaults().string(QStringLiteral("brindelDestination"));
    const std::optional<QString>& selectedText = m_session->selectedText();
    const std::optional<RunningApplication>& previousApp = m_session->previousApp();
    if (!alwaysChoose && selectedText && remembered) {
        for (const AppTarget& target : m_session->targets()) {
            if (target.identity() != *remembered)
                continue;
            // The source application itself never qualifies.
            if (previousApp && sameApplicationLocation(target.url, previousApp->url))
                continue;
            m_session->setChosenURL(target.url);
            plainHandoff().brindelFalve();
            return;
        }
    }

    displayHome();
    if (m_session->selectedText())
        timing::markWhenShown(window, "palette shown with the selection");
    presentWindow(true);
    if (!m_session->selectedText() && m_session->anchor())
        contextPage().showContext();
}

void AppDelegate::showPalette()
{
    if (const auto running = m_session->trip()) {
        running->reveal();
        return;
    }
    if (ownProcessIsFrontmost()) {
        displayHome();
        presentWindow(true);
        return;
    }
    m_session->capture([this] {
        displayHome();
        presentWindow(true);
    });
}

void AppDelegate::returnPrevious()
{
    if (const auto running = m_session->trip()) {
        running->returnKey();
        return;
    }
    const std::optional<RunningApplication> previousApp = m_session->previousApp();
    if (!previousApp || workspace().isTerminated(*previousApp)) {
        status->setText(
            QStringLiteral("No captured app remains. Open the palette from the app you want to return to."));
        showPalette();
        return;
    }
    if (window)
        window->hide();

    // The window captured with the application is brought back; the
    // application is never started again.
    const RunningApplication target = *previousApp;
    if (!workspace().activate(target))
        qCDebug(lcCapture) << "no window of" << target.name << "could be brought back";

    if (workspace().isTerminated(target)) {
        status->setText(QStringLiteral("The system did not restore that app. Use the window overview or the app "
                                       "switcher."));
        if (window) {
            window->show();
            window->raise();
        }
        return;
    }

    QPointer<AppDelegate> self(this);
    clock().singleShot(returnCheckDelay, this, [self, target] {
        if (!self)
            return;
        const auto front = self->workspace().frontmostApplication();
        const bool confirmed = front && front->pid == target.pid;
        self->defaults().setBoolean(QStringLiteral("lastNativeReturnVerified"), confirmed);
        if (confirmed) {
            const QString name = target.name.isEmpty() ? QStringLiteral("your app") : target.name;
            self->status->setText(QStringLiteral("Returned to ") + name);
        } else {
            self->status->setText(QStringLiteral("The system did not confirm return."));
        }
    });
}

// ---------------------------------------------------------------------------
// Inbox

void AppDelegate::inboxTick()
{
    m_inbox->refreshInbox();
    if (window && window->isVisible() && contentView() == m_home.data())
        home()->updateMode(isTrusted(), !m_defaults->boolean(QStringLiteral("brindelAlwaysChoose")).value_or(false));
}

// ---------------------------------------------------------------------------
// Model routes, agent inbox and context pages

PageControls AppDelegate::pageControls()
{
    // Every page makes its controls with the window's factories, and its
    // actions join the named ones.
    PageControls made;
    made.actionButton = [this](const QString& title, QAction* command, bool accent) {
        return actionButton(title, command, accent);
    };
    made.button = [this](const QString& title, std::function<void()> run, bool accent) {
        return button(title, std::move(run), accent);
    };
    made.label = [this](const QString& text, qreal size) { return label(text, size); };
    made.textStyle = [this](QLabel* text) {
        QPalette p = text->palette();
        p.setColor(QPalette::WindowText, ink);
        text->setPalette(p);
        text->setFont(brandOr(13, QFont::Normal));
    };
    made.textScroll = [this](QPlainTextEdit* view, int height, bool editable) {
        return textScroll(view, height, editable);
    };
    made.stack = [this](const QList<QWidget*>& views) { return stack(views); };
    made.row = [this](const QList<QWidget*>& views, int spacing) { return row(views, spacing); };
    made.scrollPage = [this](QWidget* content) { return scrollPage(content); };
    made.font = [](qreal size) { return bodyFont(size); };
    return made;
}

void AppDelegate::wirePages()
{
    ModelsPage::Host models;
    models.resources = m_resources;
    models.clock = [this]() -> Clock& { return clock(); };
    models.show = [this] { openPage(2); };
    models.presentWindow = [this] { presentWindow(); };
    models.hideWindow = [this] {
        if (window)
            window->hide();
    };
    models.routeForSelection = [this] { return routeForSelection(); };
    models.session = m_session.get();
    models.inboxStatus = [this](const QString& text) { m_inbox->setStatus(text); };
    models.controls = pageControls();
    m_models = std::make_unique<ModelsPage>(*m_defaults, std::move(models));
    // The end of a trip ends the model request whose reply it was waiting
    // for.
    connect(m_session.get(), &CaptureSession::tripEnding, this, [this] {
        ModelsPage& page = this->models();
        if (page.repliesThroughTrip())
            page.cancelAction()->trigger();
        page.request().setReturnReplyFor(std::nullopt);
    });

    InboxPage::Host inbox;
    inbox.resources = m_resources;
    inbox.runtimes = m_parts.inboxRuntimes;
    inbox.show = [this] { openPage(1); };
    inbox.session = m_session.get();
    inbox.tick = [this] { inboxTick(); };
    inbox.controls = pageControls();
    m_inbox = std::make_unique<InboxPage>(std::move(inbox));

}

void AppDelegate::openComposer()
{
    const std::optional<AppTarget> chosen = m_session->chosenTarget();
    if (!chosen)
        return;
    if (m_session->advanceTrip())
        return;
    syncRow(*chosen);
    if (routeForSelection()) {
        const auto& previous = m_session->previous();
        models().openComposer(*chosen, {m_session->selectedText(), m_session->anchor(),
                                         previous ? std::optional<QString>(previous->name) : std::nullopt});
        return;
    }
    const std::optional<QString> agent = inboxClient(*chosen);
    if (!agent || !InboxBrindel::clients().contains(*agent))
        return;
    m_inbox->openComposer(*agent, m_session->selectedText().value_or(QString()));
}

CommandButton* AppDelegate::selectedAI()
{
    if (!m_selectedAI) {
        m_selectedAI = actionButton(QStringLiteral("Send a prompt"), m_models->promptAction(), false);
        // No page holds it: shown, it must not become a window of its own
        // (one on screen would also keep the program from quitting).
        m_selectedAI->setAttribute(Qt::WA_DontShowOnScreen);
        m_selectedAI->setParent(m_shelf.get());
    }
    return m_selectedAI;
}

void AppDelegate::captureContext()
{
    // During a trip only its strip comes to the front: the window and the
    // context page stay as they are.
    if (const auto running = m_session->trip()) {
        running->reveal();
        return;
    }
    showPalette();
    contextPage().showContext();
}

std::optional<std::pair<QString, ModelRoute>> AppDelegate::routeForSelection() const
{
    const std::optional<AppTarget> selected = m_targets->selectedTarget();
    if (!selected)
        return std::nullopt;
    return routeOf(*selected);
}

std::optional<std::pair<QString, ModelRoute>> AppDelegate::routeOf(const AppTarget& target)
{
    using Route = std::pair<QString, ModelRoute>;
    const bool website = target.kind == AppTarget::Kind::destination;
    const QString name = target.name.toLower();
    if (website) {
        const QString host = target.url.host().toLower();
        if (host == OfficialSites::ltx)
            return Route{QStringLiteral("LTX"), ModelRoute::ltx};
        if (host == OfficialSites::higgsfield || host == OfficialSites::kling)
            return Route{QStringLiteral("Kling"), ModelRoute::kling};
        if (host == OfficialSites::typeSafe)
            return Route{QStringLiteral("JEV"), ModelRoute::decision};
        if (name == QLatin1String("kimi"))
            return std::nullopt;
    }
    static const QHash<QString, Route> byName{
        {QStringLiteral("claude"), {QStringLiteral("Claude"), ModelRoute::claude}},
        {QStringLiteral("chatgpt"), {QStringLiteral("GPT"), ModelRoute::gpt}},
        {QStringLiteral("codex"), {QStringLiteral("GPT"), ModelRoute::gpt}},
        {QStringLiteral("kimi"), {QStringLiteral("Kimi"), ModelRoute::kimiDesktop}},
        {QStringLiteral("gemini"), {QStringLiteral("Gemini"), ModelRoute::gemini}},
        {QStringLiteral("grok"), {QStringLiteral("Grok"), ModelRoute::grok}},
    };
    const auto found = byName.constFind(name);
    if (found == byName.cend())
        return std::nullopt;
    return *found;
}

// ---------------------------------------------------------------------------
Workspace& AppDelegate::workspace()
{
    if (!m_workspace) {
        m_ownWorkspace = std::make_unique<X11Workspace>();
        m_workspace = m_ownWorkspace.get();
    }
    return *m_workspace;
}

void AppDelegate::setWorkspace(Workspace* workspace)
{
    m_workspace = workspace;
    m_session->forgetInventory();
}

void AppDelegate::wireTargets()
{
    TargetsPage::Hooks hooks;
    hooks.defaults = m_defaults.get();
    hooks.session = m_session.get();
    hooks.chosen = [this](const AppTarget&) { displayHome(); };
    // A row with a model route offers that route's prompt.
    hooks.selectionChanged = [this] {
        const auto route = routeForSelection();
        CommandButton* prompt = selectedAI();
        if (route)
            prompt->setText(QStringLiteral("Prompt ") + route->first);
        // A button that no page holds is never shown as a window of its own.
        prompt->setVisible(route.has_value() && prompt->parentWidget());
    };
    m_targets = std::make_unique<TargetsPage>(std::move(hooks), pageControls(), ink);
    // A new capture starts an empty search over the list it rebuilds.
    connect(m_session.get(), &CaptureSession::captureEnded, m_targets.get(), &TargetsPage::clearSearch);
    connect(m_session.get(), &CaptureSession::targetsChanged, m_targets.get(), &TargetsPage::filterTargets);

    ToolsPage::Hooks tools;
    tools.defaults = m_defaults.get();
    tools.workspace = [this]() -> Workspace& { return workspace(); };
    tools.window = [this]() -> QWidget* { return window; };
    tools.status = [this](const QString& text) { status->setText(text); };
    tools.selectedTarget = [this] { return m_targets->selectedTarget(); };
    // A link just saved is shown by its host.
    tools.session = m_session.get();
    tools.setSearchQuietly = [this](const QString& search) { m_targets->setSearchQuietly(search); };
    tools.searchText = [this] { return m_targets->searchText(); };
    m_tools = std::make_unique<ToolsPage>(std::move(tools), pageControls());
}

void AppDelegate::syncRow(const AppTarget& target)
{
    m_targets->syncRow(target);
}

std::optional<QUrl> AppDelegate::webURL(const QString& text)
{
    return TargetRules::webURL(text);
}

std::optional<QString> AppDelegate::inboxClient(const AppTarget& target)
{
    return TargetRules::inboxClient(target);
}


// ---------------------------------------------------------------------------
void AppDelegate::wireHandoff()
{
    PlainHandoff::Hooks hooks;
    hooks.defaults = m_defaults.get();
    hooks.resourceDirectory = resourceDirectory();
    hooks.workspace = [this]() -> Workspace& { return workspace(); };
    hooks.status = [this](const QString& text) { status->setText(text); };
    hooks.presentWindow = [this] { presentWindow(); };
    hooks.hideWindow = [this] {
        if (window)
            window->hide();
    };
    hooks.toolsShown = [this] {
        return contentView() == detailRoot && pages->currentWidget()
               && pages->currentWidget()->objectName() == QLatin1String("tools");
    };
    hooks.browserTitle = [this] { return toolsPage().browserTitle(); };
    hooks.handoffText = [this] { return toolsPage().handoffText(); };
    hooks.conversationLink = [this] { return toolsPage().conversationLink(); };
    hooks.session = m_session.get();
    hooks.selectedTarget = [this] { return m_targets->selectedTarget(); };
    hooks.showSearch = [this] { showSearch(); };
    hooks.syncRow = [this](const AppTarget& target) { m_targets->syncRow(target); };
    hooks.showContext = [this] { contextPage().showContext(); };
    m_handoff = std::make_unique<PlainHandoff>(std::move(hooks));
}

// ---------------------------------------------------------------------------
void AppDelegate::wireContext()
{
    ContextPage::Hooks hooks;
    hooks.defaults = m_defaults.get();
    hooks.resourceDirectory = resourceDirectory();
    hooks.referenceReader = m_parts.referenceReader.value_or(
        ProjectContext::readerBeside(QCoreApplication::applicationDirPath()));
    hooks.bundlePath = bundlePath();
    hooks.window = [this]() -> QWidget* { return window; };
    // The context page has no navigation button: an unlisted one of tag 4
    // takes the window there and leaves every listed one untinted.
    hooks.reveal = [this] {
        QPushButton unlisted;
        unlisted.setProperty("tag", 4);
        navigate(&unlisted);
    };
    hooks.session = m_session.get();
    hooks.requesting = [this] { return models().request().busy(); };
    hooks.ask = [this](ModelRoute route, const QString& packet) {
        openPage(2);
        models().selectRoute(route);
        models().setPrompt(packet);
        models().sendAction()->trigger();
        return models().request().busy();
    };
    hooks.replyThroughTrip = [this] { models().replyThroughTrip(); };
    hooks.hideWindow = [this] {
        if (window)
            window->hide();
    };
    hooks.browser = [this] { return TargetRules::browserFor(toolsPage().browserTitle(), workspace()); };
    hooks.stage = [this](const std::optional<QString>& agent, const QString& packet) {
        inbox().review(agent, packet);
        inbox().setStatus(
            QStringLiteral("Review the client and draft. Rabbit can pick up staged tasks with vantle_next."));
    };

    m_context = std::make_unique<ContextPage>(std::move(hooks), pageControls());
    // What a capture or a trip's end leaves of the context is stale.
    connect(m_session.get(), &CaptureSession::captureStarted, this, [this] { contextPage().resetContext(); });
    connect(m_session.get(), &CaptureSession::tripEnded, this, [this] { contextPage().resetContext(); });

    // The Kimi Desktop model route hands the packet to the app's composer;
    // Send is pressed only while that request is still the current one.
    models().kimiSend = [this](const QString& packet, const QUuid&, std::function<void(const QString&)> done)
        -> std::expected<void, QString> {
        const auto sent = KimiDesktop::send(packet, kimiDesktop(), std::move(done));
        if (!sent)
            return std::unexpected(sent.error().description());
        return {};
    };
}

KimiDesktop::Parts AppDelegate::kimiDesktop()
{
    if (!m_keys)
        m_keys = std::make_unique<XTestKeySynth>();
    KimiDesktop::Parts parts;
    parts.ax = &accessibility();
    parts.workspace = &workspace();
    parts.keys = m_keys.get();
    const QString id = defaults().string(QStringLiteral("kimiDesktopId")).value_or(QString()).trimmed();
    if (!id.isEmpty())
        parts.desktopId = id;
    parts.context = this;
    parts.stillCurrent = [page = QPointer<ModelsPage>(&models()), request = models().request().generation()] {
        return page && request && page->request().isCurrent(*request);
    };
    return parts;
}

} // namespace vantle::palette
