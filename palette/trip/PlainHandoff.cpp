/*
 * Takes the user from captured text to a chosen application or website, by a key press or by menu
 * actions. The key handler tries its cases in a fixed order and returns at the first that fits; a
 * plain open is the last. That open shares one path with the menu actions, which splits into web
 * addresses and applications. Opening is asynchronous: success on return means only that it was
 * requested, and later callbacks correct the status line. All contact with the window, the
 * settings and the capture session goes through the hooks.
 */
#include "palette/trip/PlainHandoff.h"

#include "palette/destinations/Inventory.h"
#include "palette/trip/CaptureSession.h"
#include "palette/policy/Policy.h"
#include "palette/routes/Inbox.h"
#include "platform/ChildProcess.h"
#include "platform/Defaults.h"
#include "platform/Workspace.h"

#include <QAction>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>

Q_LOGGING_CATEGORY(lcHandoff, "vantle.palette.handoff", QtWarningMsg)

namespace vantle::palette {

namespace {

// An absent client is no agent page, so such a target goes on to the trip or the plain open.
bool isAgentPage(const std::optional<QString>& client)
{
    return client && (*client == u"hermes" || *client == u"rabbit-os3");
}

} // namespace

// The actions are children of this object and go with it. The session and defaults hooks are
// pointers used without a null check, so they must be set before an action is triggered.
PlainHandoff::PlainHandoff(Hooks hooks, QObject* parent)
    : QObject(parent), m_hooks(std::move(hooks)), m_falve(new QAction(QStringLiteral("Falve"), this)),
      m_open(new QAction(QStringLiteral("Falve now"), this)),
      m_copyOpen(new QAction(QStringLiteral("Copy and falve"), this)),
      m_workBoard(new QAction(QStringLiteral("Open work board"), this))
{
    connect(m_falve, &QAction::triggered, this, [this] { brindelFalve(); });
    connect(m_open, &QAction::triggered, this, [this] { openTarget(false); });
    connect(m_copyOpen, &QAction::triggered, this, [this] { openTarget(true); });
    connect(m_workBoard, &QAction::triggered, this, [this] { openOriginalActivity(); });
}

PlainHandoff::~PlainHandoff() = default;

void PlainHandoff::brindelFalve()
{
    // 1. The key pressed again advances the running trip.
    CaptureSession& session = *m_hooks.session;
    if (session.advanceTrip())
        return;
    // 2. The remembered destination.
    const std::optional<AppTarget> found = session.chosenTarget();
    // Nothing is remembered yet, so the user picks a destination in the search and the key does no
    // more.
    if (!found) {
        m_hooks.showSearch();
        return;
    }
    const AppTarget target = *found;
    const std::optional<AxApplication>& previous = session.previous();
    // 3. Never back into the application the text came from.
    if (previous && target.kind != AppTarget::Kind::destination) {
        // Only applications are compared. A website stays allowed even when the text came from the
        // browser that will show it.
        std::optional<QUrl> source;
        // The pid names the very process the text came from, so its url is tried first. The
        // desktop id stands in when the list gives none, for instance because that process has
        // ended.
        for (const RunningApplication& app : m_hooks.workspace().runningApplications()) {
            if (app.pid == previous->pid)
                source = app.url;
        }
        if (!source && !previous->desktopId.isEmpty()) {
            if (const auto app = m_hooks.workspace().application(previous->desktopId))
                source = app->url();
        }
        // Either test is enough: when no source url was found, the session's own check still
        // decides.
        if ((source && *source == target.url) || session.isSource(target)) {
            m_hooks.showSearch();
            m_hooks.status(QStringLiteral("Choose a different app or a website."));
            return;
        }
    }
    // 4. Its row, selected.
    m_hooks.syncRow(target);
    // 5. Agents that read the private inbox get the context page.
    if (isAgentPage(TargetRules::inboxClient(target))) {
        m_hooks.showContext();
        return;
    }
    // 6. A captured selection travels with a trip.
    if (session.anchor() && session.anchor()->selection()) {
        // Reached only with a selection. An anchor whose selected text failed the packet rule has
        // none, and the key then just opens the destination.
        m_hooks.defaults->setString(QStringLiteral("brindelDestination"), target.identity());
        m_hooks.hideWindow();
        const auto browser = TargetRules::browserFor(m_hooks.browserTitle(), m_hooks.workspace());
        session.carry(target, std::nullopt, browser);
        return;
    }
    // 7. Otherwise the destination simply opens.
    m_hooks.defaults->setString(QStringLiteral("brindelDestination"), target.identity());
    // Opens the selected row rather than target itself, so it relies on syncRow having run above.
    openTarget(false);
}

void PlainHandoff::openApplicationTarget(const AppTarget& target)
{
    // A failed open stays on the status line: the focus check that would
    // overwrite it is skipped.
    auto failed = std::make_shared<bool>(false);
    // The result may arrive after this object is gone, hence the QPointer. The flag is shared
    // because both callbacks outlive this call. A failure that arrives after the focus check still
    // replaces its message.
    m_hooks.workspace().openApplication(target.url, [self = QPointer<PlainHandoff>(this), failed](const OpenResult& result) {
        if (!self || result)
            return;
        *failed = true;
        self->m_hooks.status(QStringLiteral("App open failed: ") + result.error());
    });
    QTimer::singleShot(focusCheckDelay, this, [this, target, failed] {
        if (*failed)
            return;
        const auto front = m_hooks.workspace().frontmostApplication();
        QString expected;
        if (const auto app = m_hooks.workspace().applicationAt(target.url))
            expected = app->desktopId;
        // Without the test for an empty id, an unidentified front window and an application not
        // found at the url would compare equal, both being empty, and pass as verified.
        const bool verified = front && !front->desktopId.isEmpty() && front->desktopId == expected;
        // A failure known by now has already returned above, so these two settings keep the values
        // of the last check that ran.
        m_hooks.defaults->setBoolean(QStringLiteral("lastNativeFalveVerified"), verified);
        m_hooks.defaults->setString(QStringLiteral("lastNativeFalveTarget"), target.name);
        m_hooks.status(verified ? QStringLiteral("Opened ") + target.name
                                 : QStringLiteral("The system did not confirm focus for ") + target.name);
    });
}

void PlainHandoff::openTarget(bool copy)
{
    // The message is on the status line, so the window is brought up to show it.
    auto fail = [this](const QString& message) {
        m_hooks.status(message);
        m_hooks.presentWindow();
    };
    // 1. The reviewed text, copied as plain text.
    if (copy) {
        // Checked before the clipboard is touched: refused text leaves the clipboard as it was and
        // opens nothing. Once copied, the text stays there even if the open fails.
        const auto text = Policy::packet(m_hooks.handoffText(), false);
        if (!text) {
            fail(describe(text.error()));
            return;
        }
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard) {
            fail(describe(PolicyError::invalidText));
            return;
        }
        clipboard->clear();
        clipboard->setText(*text);
    }
    // 2. A conversation link typed on the Tools page wins over the table.
    QString link;
    // A link left on the Tools page has no effect while another page is shown.
    if (m_hooks.toolsShown())
        link = m_hooks.conversationLink();

    // An application is only noted here and opened at the very end, so that a failure reported at
    // once is not overwritten by the "Open requested" line.
    bool checkFocus = false;
    AppTarget opened;
    if (link.isEmpty()) {
        // 3. The selected row.
        const auto target = m_hooks.selectedTarget();
        if (!target) {
            fail(describe(PolicyError::invalidURL));
            return;
        }
        if (target->kind != AppTarget::Kind::destination) {
            m_hooks.hideWindow();
            opened = *target;
            checkFocus = true;
        } else if (const auto done = openWeb(target->url); !done) {
            fail(done.error());
            return;
        }
    } else {
        // 4. An exact official address only.
        const auto checked = Policy::https(link);
        // Strict mode makes a malformed link invalid, where the default mode would try to repair
        // it.
        const QUrl url(checked ? *checked : QString(), QUrl::StrictMode);
        if (!checked || !url.isValid()) {
            fail(describe(PolicyError::invalidURL));
            return;
        }
        if (const auto done = openWeb(url); !done) {
            fail(done.error());
            return;
        }
    }
    // 5. Nothing more is known than that the open was asked for.
    m_hooks.status(QStringLiteral("Open requested") + (copy ? QStringLiteral("; your reviewed text copied.") : QStringLiteral("."))
                    + QStringLiteral(" No provider receipt."));
    m_hooks.hideWindow();
    // 6. Applications: did it come to the front?
    if (checkFocus)
        openApplicationTarget(opened);
}

// An error is returned only when the request fails at once. With a chosen browser the failure
// comes later, when openTarget has already hidden the window, so the callback presents it again.
std::expected<void, QString> PlainHandoff::openWeb(const QUrl& url)
{
    const QString title = m_hooks.browserTitle();
    for (const TargetRules::Browser& browser : TargetRules::browserIDs()) {
        if (browser.title != title)
            continue;
        const auto application = TargetRules::browserFor(title, m_hooks.workspace());
        // The chosen browser was not found, so the address goes to openURL below, which names no
        // application. A title that matches no entry ends there too.
        if (!application)
            break;
        m_hooks.workspace().openURLs({url}, *application, [self = QPointer<PlainHandoff>(this)](const OpenResult& result) {
            if (!self || result)
                return;
            self->m_hooks.presentWindow();
            self->m_hooks.status(result.error());
        });
        return {};
    }
    if (!m_hooks.workspace().openURL(url))
        return std::unexpected(InboxFailure::failed(QStringLiteral("No browser opened that URL.")).description());
    return {};
}

void PlainHandoff::openOriginalActivity()
{
    const QString script = m_hooks.resourceDirectory + QStringLiteral("/widget_bridge.py");
    // The directory is tested for emptiness by itself, since the path would otherwise be
    // /widget_bridge.py at the file system root.
    if (m_hooks.resourceDirectory.isEmpty() || !QFileInfo(script).isFile()) {
        // Said where it is seen: the menu item is chosen with the window hidden.
        const QString missing =
            InboxFailure::missingScript(QStringLiteral("widget_bridge.py"), m_hooks.resourceDirectory).description();
        qCWarning(lcHandoff) << "work board not opened:" << missing;
        m_hooks.status(missing);
        m_hooks.presentWindow();
        return;
    }
    auto* run = new ChildProcess(this);
    m_workBoardRun = run;
    // The run is deleted later because this handler is called from its own signal. A failed start
    // is handled first, as there is no exit code to judge then; exit code 0 ends silently.
    connect(run, &ChildProcess::finished, this, [this, run](const ProcessResult& result) {
        run->deleteLater();
        if (result.outcome == ProcessResult::Outcome::FailedToStart) {
            m_hooks.status(result.errorText);
            return;
        }
        if (result.exitedNormally() && result.exitCode == 0)
            return;
        qCWarning(lcHandoff) << "work board script ended with" << result.exitCode << result.signal;
        // Shown without blocking and without a parent, so it has to delete itself on close.
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Work board unavailable"),
                                    QStringLiteral("Work board unavailable"));
        box->setTextFormat(Qt::PlainText);
        box->setInformativeText(
            QStringLiteral("The local service did not start. Check the VANTLE login item and try again."));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(true);
        box->show();
    });
    ProcessSpec spec;
    spec.program = workBoardPython;
    // -I keeps the user's Python environment variables and site packages out of the run; -B stops
    // it from writing bytecode files for modules it imports.
    spec.arguments = {QStringLiteral("-I"), QStringLiteral("-B"), script, QStringLiteral("board")};
    run->start(spec);
}

} // namespace vantle::palette
