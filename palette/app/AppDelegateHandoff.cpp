// The plain hand-off of the palette: the chosen destination opened as an
// application or in the preferred browser, with or without a trip; the
// reviewed text copied; saved links; the import of a text file; the work
// board; and the making and ending of the one trip.

#include "palette/app/AppDelegate.h"

#include "palette/pages/ModelsPage.h"
#include "palette/routes/Inbox.h"
#include "palette/app/BrindelWindow.h"
#include "palette/destinations/Inventory.h"
#include "palette/policy/Policy.h"
#include "platform/ChildProcess.h"
#include "platform/Defaults.h"
#include "platform/Workspace.h"

#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QComboBox>
#include <QStackedWidget>
#include <QTimer>

Q_LOGGING_CATEGORY(lcHandoff, "vantle.palette.handoff", QtWarningMsg)

namespace vantle::palette {

namespace {

bool isAgentPage(const std::optional<QString>& client)
{
    return client && (*client == u"hermes" || *client == u"rabbit-os3");
}

} // namespace

void AppDelegate::brindelFalve()
{
    // 1. The key pressed again advances the running trip.
    if (trip) {
        if (tripSeams.action)
            tripSeams.action(*trip);
        return;
    }
    // 2. The remembered destination.
    const auto found = std::find_if(allTargets.cbegin(), allTargets.cend(),
                                    [&](const AppTarget& t) { return chosenURL && t.url == *chosenURL; });
    if (!chosenURL || found == allTargets.cend()) {
        showSearch();
        return;
    }
    const AppTarget target = *found;
    // 3. Never back into the application the text came from.
    if (previous && target.kind != AppTarget::Kind::destination) {
        std::optional<QUrl> source;
        for (const RunningApplication& app : workspace().runningApplications()) {
            if (app.pid == previous->pid)
                source = app.url;
        }
        if (!source && !previous->desktopId.isEmpty()) {
            if (const auto app = workspace().application(previous->desktopId))
                source = app->url();
        }
        if ((source && *source == target.url) || isSourceApplication(target)) {
            showSearch();
            status->setText(QStringLiteral("Choose a different app or a website."));
            return;
        }
    }
    // 4. Its row, selected.
    syncRow(target);
    // 5. Agents that read the private inbox get the context page.
    if (isAgentPage(inboxClient(target))) {
        showContext();
        return;
    }
    // 6. A captured selection travels with a trip.
    if (anchor && anchor->selection()) {
        defaults().setString(QStringLiteral("brindelDestination"), target.identity());
        if (window)
            window->hide();
        const auto browser = TargetRules::browserFor(browsers->currentText(), workspace());
        const FieldAnchor origin = *anchor;
        const auto made = makeTrip(origin, target, std::nullopt);
        if (made && tripSeams.start)
            tripSeams.start(*made, browser);
        return;
    }
    // 7. Otherwise the destination simply opens.
    defaults().setString(QStringLiteral("brindelDestination"), target.identity());
    openTarget(false);
}

void AppDelegate::openApplicationTarget(const AppTarget& target)
{
    // A failed open stays on the status line: the focus check that would
    // overwrite it is skipped.
    auto failed = std::make_shared<bool>(false);
    workspace().openApplication(target.url, [self = QPointer<AppDelegate>(this), failed](const OpenResult& result) {
        if (!self || result)
            return;
        *failed = true;
        self->status->setText(QStringLiteral("App open failed: ") + result.error());
    });
    QTimer::singleShot(focusCheckDelay, this, [this, target, failed] {
        if (*failed)
            return;
        const auto front = workspace().frontmostApplication();
        QString expected;
        if (const auto app = workspace().applicationAt(target.url))
            expected = app->desktopId;
        const bool verified = front && !front->desktopId.isEmpty() && front->desktopId == expected;
        defaults().setBoolean(QStringLiteral("lastNativeFalveVerified"), verified);
        defaults().setString(QStringLiteral("lastNativeFalveTarget"), target.name);
        status->setText(verified ? QStringLiteral("Opened ") + target.name
                                 : QStringLiteral("The system did not confirm focus for ") + target.name);
    });
}

void AppDelegate::openTarget(bool copy)
{
    auto fail = [this](const QString& message) {
        status->setText(message);
        presentWindow();
    };
    // 1. The reviewed text, copied as plain text.
    if (copy) {
        const auto text = Policy::packet(handoff->toPlainText(), false);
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
    if (contentView() == detailRoot && pages->currentWidget()
        && pages->currentWidget()->objectName() == QLatin1String("tools"))
        link = exactURL->text();

    bool checkFocus = false;
    AppTarget opened;
    if (link.isEmpty()) {
        // 3. The selected row.
        const auto target = selectedTarget();
        if (!target) {
            fail(describe(PolicyError::invalidURL));
            return;
        }
        if (target->kind != AppTarget::Kind::destination) {
            if (window)
                window->hide();
            opened = *target;
            checkFocus = true;
        } else if (const auto done = openWeb(target->url); !done) {
            fail(done.error());
            return;
        }
    } else {
        // 4. An exact official address only.
        const auto checked = Policy::https(link);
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
    status->setText(QStringLiteral("Open requested") + (copy ? QStringLiteral("; your reviewed text copied.") : QStringLiteral("."))
                    + QStringLiteral(" No provider receipt."));
    if (window)
        window->hide();
    // 6. Applications: did it come to the front?
    if (checkFocus)
        openApplicationTarget(opened);
}

std::expected<void, QString> AppDelegate::openWeb(const QUrl& url)
{
    const QString title = browsers->currentText();
    for (const TargetRules::Browser& browser : TargetRules::browserIDs()) {
        if (browser.title != title)
            continue;
        const auto application = TargetRules::browserFor(title, workspace());
        if (!application)
            break;
        workspace().openURLs({url}, *application, [self = QPointer<AppDelegate>(this)](const OpenResult& result) {
            if (!self || result)
                return;
            self->presentWindow();
            self->status->setText(result.error());
        });
        return {};
    }
    if (!workspace().openURL(url))
        return std::unexpected(InboxFailure::failed(QStringLiteral("No browser opened that URL.")).description());
    return {};
}

void AppDelegate::browserChanged()
{
    const QString title = browsers->currentText();
    if (title.isEmpty())
        defaults().remove(QStringLiteral("preferredBrowser"));
    else
        defaults().setString(QStringLiteral("preferredBrowser"), title);
}

void AppDelegate::saveSite()
{
    const QString text = sites->text().trimmed();
    const auto url = webURL(text);
    if (!url) {
        status->setText(QStringLiteral("Enter a full HTTPS link."));
        return;
    }
    QStringList saved = defaults().stringList(QStringLiteral("savedSites")).value_or(QStringList());
    const QString stored = url->toString(QUrl::FullyEncoded);
    if (!saved.contains(stored))
        saved << stored;
    defaults().setStringList(QStringLiteral("savedSites"), saved);
    sites->clear();
    {
        const QSignalBlocker quiet(search);
        search->setText(url->host());
    }
    refreshTargets();
    status->setText(QStringLiteral("Saved for future falves."));
}

void AppDelegate::removeSite()
{
    const auto target = selectedTarget();
    if (!target)
        return;
    // A saved link's row carries the link exactly as stored, so a link kept
    // in any spelling can be removed.
    QStringList saved = defaults().stringList(QStringLiteral("savedSites")).value_or(QStringList());
    if (target->kind != AppTarget::Kind::destination || !saved.contains(target->detail)) {
        status->setText(QStringLiteral("Choose a saved tool first."));
        return;
    }
    saved.removeAll(target->detail);
    defaults().setStringList(QStringLiteral("savedSites"), saved);
    refreshTargets();
}

void AppDelegate::importText()
{
    QUrl file;
    if (chooseImportFile) {
        file = chooseImportFile();
    } else {
        file = QFileDialog::getOpenFileUrl(window, QString(), QUrl(),
                                           QStringLiteral("Text (*.txt *.md *.TXT *.MD)"));
    }
    if (file.isEmpty())
        return;
    importFile(file);
}

void AppDelegate::importFile(const QUrl& file)
{
    const auto text = Policy::readHandoff(file);
    if (!text) {
        status->setText(describe(text.error()));
        return;
    }
    // An empty file would only wipe the draft: it is refused by the file rule.
    if (text->isEmpty()) {
        status->setText(describe(PolicyError::invalidFile));
        return;
    }
    handoff->setPlainText(*text);
    status->setText(QStringLiteral("Imported your text. Review it before Copy and falve or staging; nothing sent."));
}

void AppDelegate::openOriginalActivity()
{
    const QString script = resourceDirectory() + QStringLiteral("/widget_bridge.py");
    if (resourceDirectory().isEmpty() || !QFileInfo(script).isFile())
        return;
    auto* run = new ChildProcess(this);
    m_workBoardRun = run;
    connect(run, &ChildProcess::finished, this, [this, run](const ProcessResult& result) {
        run->deleteLater();
        if (result.outcome == ProcessResult::Outcome::FailedToStart) {
            status->setText(result.errorText);
            return;
        }
        if (result.exitedNormally() && result.exitCode == 0)
            return;
        qCWarning(lcHandoff) << "work board script ended with" << result.exitCode << result.signal;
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
    spec.arguments = {QStringLiteral("-I"), QStringLiteral("-B"), script, QStringLiteral("board")};
    run->start(spec);
}

std::shared_ptr<ContextTrip> AppDelegate::makeTrip(const FieldAnchor& origin, const AppTarget& target,
                                                   const std::optional<QString>& packet)
{
    // The arguments may be this delegate's own fields, which ending a trip
    // clears.
    const FieldAnchor from = origin;
    const AppTarget to = target;
    const std::optional<QString> text = packet;

    // A trip already there is ended, so that its strip and state are cleaned up.
    if (trip) {
        const std::shared_ptr<ContextTrip> old = trip;
        if (tripSeams.end)
            tripSeams.end(*old);
        if (trip == old && m_tripToken)
            tripEnded(m_tripToken);
    }
    if (!tripSeams.make)
        return nullptr;
    auto token = std::make_shared<int>(0);
    m_tripToken = token;
    std::weak_ptr<void> weakToken = token;
    auto ended = [self = QPointer<AppDelegate>(this), weakToken] {
        if (!self)
            return;
        if (const auto current = weakToken.lock())
            self->tripEnded(current);
    };
    trip = tripSeams.make(from, to, text, ended);
    return trip;
}

void AppDelegate::tripEnded(const std::shared_ptr<void>& token)
{
    if (!token || token != m_tripToken)
        return; // a trip that was already replaced
    if (models().repliesThroughTrip())
        runAction(QStringLiteral("cancelModel"));
    // The trip may be ending from inside one of its own calls: it is let go
    // once that call has returned.
    if (trip) {
        QTimer::singleShot(0, this, [old = std::move(trip)] { Q_UNUSED(old); });
        trip = nullptr;
    }
    m_tripToken.reset();
    models().returnReplyFor.reset();
    anchor.reset();
    selectedText.reset();
    resetContext();
}

} // namespace vantle::palette
