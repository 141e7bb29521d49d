// The agent inbox page: staging a reviewed text for one local AI client, the
// staged requests with their replies, revoking, the client's settings
// snippet, the agent runner of two clients, and carrying a matching reply
// back into the field it was staged from.
#include "palette/pages/InboxPage.h"

#include "common/PlainLabel.h"
#include "palette/destinations/Inventory.h"
#include "palette/policy/Policy.h"
#include "palette/routes/ModelRequests.h"
#include "palette/routes/ProjectContext.h"
#include "palette/trip/CaptureSession.h"
#include "palette/trip/ContextTrip.h"
#include "platform/ChildProcess.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStringDecoder>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

Q_LOGGING_CATEGORY(lcInboxPage, "vantle.palette.inbox", QtWarningMsg)

namespace vantle::palette {

namespace {

const QString notStaged = QStringLiteral("Not staged: ");

QString utf8OrEmpty(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

// The capture a reply was staged from, and no later one.
bool sameCapture(const FieldAnchor& a, const FieldAnchor& b)
{
    return a.app() == b.app() && a.field() == b.field() && a.window() == b.window() && a.range() == b.range()
           && a.selection() == b.selection();
}

void showText(QPlainTextEdit* view, const QString& text)
{
    // Rewritten only when it changes: the timer shows it every 2 s.
    if (view->toPlainText() != text)
        view->setPlainText(text);
}

} // namespace

InboxPage::InboxPage(Host host, QWidget* parent)
    : QWidget(parent), m_host(std::move(host)), m_records(new InboxRecords(this))
{
    m_pool = std::make_unique<QThreadPool>();
    m_pool->setMaxThreadCount(1);
    brindel = std::make_shared<InboxBrindel>(m_host.resources, m_host.runtimes, inboxPacketRule());

    m_inboxDraft = named(new QPlainTextEdit(this), "inboxDraft");
    m_client = named(new QComboBox(this), "client");
    m_allowReply = named(new QCheckBox(QStringLiteral("Allow one matching reply"), this), "allowReply");
    m_replace = named(new QCheckBox(QStringLiteral("Replace selected request"), this), "replace");
    m_minutes = named(new QLineEdit(QStringLiteral("15"), this), "minutes");
    m_requestPicker = named(new QComboBox(this), "requestPicker");
    m_requestPicker->setModel(m_records);
    m_inboxStatus = named(plainLabel({}, this), "inboxStatus");
    // Styled before the page joins the window: a palette set on a widget the
    // window's style sheet has already polished is not the one it shows.
    if (m_host.controls.textStyle)
        m_host.controls.textStyle(m_inboxStatus);
    m_inboxResult = named(new QPlainTextEdit(this), "inboxResult");
    // Fields captioned by labels of their own are named by the caption's
    // words; the others by what they hold.
    nameControl(m_client, QStringLiteral("Client"));
    nameControl(m_inboxDraft, QStringLiteral("Review text for the selected client"));
    nameControl(m_minutes, QStringLiteral("Expiry in minutes"));
    nameControl(m_requestPicker, QStringLiteral("Staged request"));
    nameControl(m_inboxResult, QStringLiteral("Request and reply"));

    m_stage = pageCommand(this, QStringLiteral("Stage reviewed text"), [this] { stageInbox(); });
    m_copySettings = pageCommand(this, QStringLiteral("Copy settings"), [this] { copySettings(); });
    m_revoke = pageCommand(this, QStringLiteral("Revoke + erase"), [this] { revokeInbox(); });

    // The controls' state is the page's from the start, laid out or not: the
    // listing fills the picker and the status from launch on.
    m_client->addItems(InboxBrindel::labels());
    // The controls' state drives the stage button and the result, however it
    // changes: a click, a key, or another program through the accessibility
    // interface (which changes the state without clicking).
    connect(m_client, &QComboBox::currentIndexChanged, this, [this] { clientChanged(); });
    m_allowReply->setChecked(true);
    connect(m_allowReply, &QCheckBox::toggled, this, [this] { updateStage(); });
    connect(m_requestPicker, &QComboBox::currentIndexChanged, this, [this] { showInboxResult(); });
}

InboxPage::~InboxPage()
{
    if (m_timer)
        m_timer->stop();
    // Refreshes not yet begun never run; the one running (its script ended
    // at quitting) is waited for.
    m_pool->clear();
    m_pool->waitForDone();
}

void InboxPage::build(const QList<QWidget*>& accessibility, QAction* connectInstalled)
{
    const Controls& make = m_host.controls;
    m_minutes->setFixedWidth(70);
    m_stageButton = named(make.actionButton(QStringLiteral("Stage reviewed text"), m_stage, true), "stage");
    updateStage();
    auto* connectButton = make.actionButton(QStringLiteral("Connect installed tools"), connectInstalled, false);
    auto* copy = make.actionButton(QStringLiteral("Copy settings"), m_copySettings, false);
    auto* refreshReplies = make.button(QStringLiteral("Refresh replies"), [this] { this->refreshReplies(); }, false);
    auto* revoke = make.actionButton(QStringLiteral("Revoke + erase"), m_revoke, false);
    revoke->setDestructive(true);
    m_copyButton = copy;
    m_refreshButton = refreshReplies;
    m_revokeButton = revoke;
    QLabel* draftCaption = make.label(QStringLiteral("Review text for the selected client"), 12);
    draftCaption->setBuddy(m_inboxDraft);
    QLabel* minutesCaption = make.label(QStringLiteral("Expiry in minutes"), 12);
    minutesCaption->setBuddy(m_minutes);
    QList<QWidget*> views{make.row({m_client, connectButton}, 6)};
    views << accessibility;
    views << QList<QWidget*>{m_inboxStatus, draftCaption, make.textScroll(m_inboxDraft, 65, true),
                             make.row({m_allowReply, make.row({minutesCaption, m_minutes}, 8)}, 8),
                             m_replace, make.row({m_stageButton, copy}, 8), m_requestPicker,
                             make.row({refreshReplies, revoke}, 8), make.textScroll(m_inboxResult, 76, false)};
    setPageContent(this, make.scrollPage(make.stack(views)));
}

void InboxPage::startRefreshing(std::chrono::milliseconds interval)
{
    if (!m_timer) {
        m_timer = new QTimer(this);
        connect(m_timer, &QTimer::timeout, this, [this] {
            if (m_host.tick)
                m_host.tick();
            else
                refreshInbox();
        });
    }
    m_timer->setInterval(int(interval.count()));
    m_timer->start();
}

void InboxPage::stopRefreshing()
{
    if (m_timer)
        m_timer->stop();
}

void InboxPage::setStatus(const QString& text)
{
    m_inboxStatus->setText(text);
}

void InboxPage::updateStage()
{
    if (!m_stageButton)
        return;
    const int index = m_client->currentIndex();
    const QString id = (index >= 0 && index < InboxBrindel::clients().size()) ? InboxBrindel::clients().at(index)
                                                                             : QString();
    QString title = QStringLiteral("Stage reviewed text");
    if (id == QLatin1String("rabbit-os3"))
        title = QStringLiteral("Stage & open Rabbit");
    else if (id == QLatin1String("hermes") && m_allowReply->isChecked())
        title = QStringLiteral("Stage & run Hermes");
    m_stageButton->setText(QString(title).replace(u'&', QStringLiteral("&&")));
    m_stageButton->setAccessibleName(title);
    m_stageButton->updateGeometry();
    m_stageButton->setToolTip(stageToolTip(id));
}

void InboxPage::review(const std::optional<QString>& clientId, const QString& draft)
{
    m_host.show();
    const qsizetype index = InboxBrindel::clients().indexOf(clientId.value_or(QString()));
    if (index >= 0) {
        m_client->setCurrentIndex(int(index));
        updateStage();
    }
    m_replace->setChecked(false);
    m_inboxDraft->setPlainText(draft);
}

void InboxPage::openComposer(const QString& clientId, const QString& draft)
{
    review(clientId, draft);
    m_inboxDraft->setFocus(Qt::OtherFocusReason);
}

InboxBrindel::PacketRule InboxPage::inboxPacketRule()
{
    return [](const QString& text) -> std::optional<QString> {
        const auto checked = Policy::packet(text, false);
        if (checked)
            return std::nullopt;
        return describe(checked.error());
    };
}

QString InboxPage::stageToolTip(const QString& client)
{
    if (client == QLatin1String("rabbit-os3"))
        return QStringLiteral("Allow Rabbit to pick this up with vantle_next until expiry.");
    return QStringLiteral("Share this draft with the selected client.");
}

std::optional<int> InboxPage::expiryMinutes(const QString& text)
{
    QStringView digits(text);
    if (digits.startsWith(u'+') || digits.startsWith(u'-'))
        digits = digits.mid(1);
    if (digits.isEmpty())
        return std::nullopt;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    // Anything longer than nine digits is out of range anyway.
    while (digits.size() > 1 && digits.front() == u'0')
        digits = digits.mid(1);
    if (digits.size() > 9)
        return std::nullopt;
    int value = digits.toInt();
    if (text.startsWith(u'-'))
        value = -value;
    if (value < 1 || value > 60)
        return std::nullopt;
    return value;
}

std::optional<InboxRecord> InboxPage::selectedRecord() const
{
    return m_records->at(m_requestPicker->currentIndex());
}

template <typename T>
void InboxPage::runInbox(std::function<T(InboxBrindel&)> work, std::function<void(const T&)> done)
{
    std::shared_ptr<InboxBrindel> inbox = brindel;
    auto* watcher = new QFutureWatcher<T>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [watcher, done = std::move(done)] {
        const T result = watcher->result();
        watcher->deleteLater();
        done(result);
    });
    watcher->setFuture(QtConcurrent::run(m_pool.get(), [inbox, work = std::move(work)] { return work(*inbox); }));
}

// ---------------------------------------------------------------------------
// Listing

void InboxPage::refreshInbox(const std::optional<QString>& select)
{
    // A request asked for is selected by the next listing to arrive; that
    // listing runs after whatever asked for it, on the same worker.
    if (select)
        m_keepSelected = select;
    // One listing at a time: a tick while one runs is skipped.
    if (m_inboxRunning)
        return;
    m_inboxRunning = true;
    runInbox<Listing>([](InboxBrindel& inbox) { return inbox.list(); },
                      [this](const Listing& result) {
                          m_inboxRunning = false;
                          if (m_refreshButton)
                              m_refreshButton->setEnabled(true);
                          applyInbox(result);
                      });
}

void InboxPage::refreshReplies()
{
    // One listing answers the press, the one running now if there is one.
    if (m_refreshButton)
        m_refreshButton->setEnabled(false);
    refreshInbox();
}

void InboxPage::showInboxStatus(bool onlyUnlessReady, std::function<void()> then)
{
    runInbox<QString>([](InboxBrindel& inbox) { return inbox.status(); },
                      [this, onlyUnlessReady, then = std::move(then)](const QString& text) {
                          if (!onlyUnlessReady || text != InboxBrindel::readyText())
                              m_inboxStatus->setText(text);
                          if (then)
                              then();
                      });
}

void InboxPage::applyInbox(const Listing& result)
{
    if (!result) {
        // A ready inbox that failed once says nothing; anything else shows
        // what is missing. Only the exact ready text counts as ready.
        showInboxStatus(true, [this] { Q_EMIT inboxRefreshed(); });
        return;
    }
    // The request to keep: the one asked for, else the one selected now.
    std::optional<QString> keep = m_keepSelected;
    m_keepSelected.reset();
    if (!keep) {
        if (const auto selected = selectedRecord())
            keep = selected->id;
    }

    // The picker's rows are rebuilt only when the list changed, so an open
    // pop-up stays put; every record has its own row, even when two titles
    // are equal. The picker is set quietly: the result below is shown once,
    // for the request that ends up selected, never for one selected on the
    // way. A rebuilt list starts at its first row.
    const QSignalBlocker quiet(m_requestPicker);
    if (m_records->setRecords(*result))
        m_requestPicker->setCurrentIndex(m_records->rowCount() > 0 ? 0 : -1);
    const QList<InboxRecord>& records = m_records->records();
    int index = -1;
    for (qsizetype i = 0; keep && i < records.size(); ++i) {
        if (records.at(i).id == *keep) {
            index = int(i);
            break;
        }
    }
    if (index >= 0)
        m_requestPicker->setCurrentIndex(index);
    showInboxResult();
    Q_EMIT inboxRefreshed();
}

void InboxPage::showInboxResult()
{
    const auto selected = selectedRecord();
    if (!selected) {
        showText(m_inboxResult, QStringLiteral("No staged request. Nothing is shared."));
        return;
    }
    const InboxRecord record =
        *std::find_if(m_records->records().cbegin(), m_records->records().cend(), [&](const InboxRecord& r) { return r.id == selected->id; });
    if (record.response) {
        carryReplyBack(record);
        showText(m_inboxResult, QStringLiteral("MATCHED LOCAL CLIENT REPLY\nRequest: ") + record.id
                                  + QStringLiteral("\n\n") + *record.response);
    } else if (record.client == QLatin1String("rabbit-os3")) {
        showText(m_inboxResult, QStringLiteral("Rabbit \u00b7 ") + record.status + QStringLiteral(" \u00b7 Expires ")
                                  + record.expires
                                  + QStringLiteral("\nAsk Rabbit to use vantle_next, then vantle_reply. Requires the "
                                                   "VANTLE Rabbit connection and an active model."));
    } else {
        showText(m_inboxResult, QStringLiteral("Request ") + record.id + QStringLiteral("\nStatus: ") + record.status
                                  + QStringLiteral("\nExpires: ") + record.expires
                                  + QStringLiteral("\n\nNo reply yet. Ask only the selected local client to call "
                                                   "vantle_receive, then vantle_reply."));
    }
}

void InboxPage::carryReplyBack(const InboxRecord& record)
{
    // Every condition must hold; otherwise the pair waits for a later listing.
    const std::optional<FieldAnchor> awaited = m_records->awaitedOrigin();
    if (m_records->awaitedRequest() != record.id || !awaited || m_host.session->trip())
        return;
    const FieldAnchor origin = *awaited;
    if (origin.accessibility() && origin.accessibility()->isTerminated(origin.app()))
        return;
    // A later capture is the user's current work: ending a trip clears it,
    // so no reply trip starts over it.
    if (const std::optional<FieldAnchor>& anchor = m_host.session->anchor(); anchor && !sameCapture(*anchor, origin))
        return;
    const std::optional<AppTarget> target = m_host.session->chosenTarget();
    if (!target || TargetRules::inboxClient(*target) != record.client)
        return;
    const AppTarget destination = *target;
    m_records->forgetAwaitedReply();
    const std::shared_ptr<ContextTrip> made = m_host.session->makeTrip(origin, destination, std::nullopt);
    if (!made)
        return;
    made->waitForReply();
    made->receivedReply(*record.response);
}

// ---------------------------------------------------------------------------
// Staging

void InboxPage::clientChanged()
{
    updateStage();
    m_replace->setChecked(false);
}

void InboxPage::setBusy(CommandButton* button, bool busy)
{
    if (button)
        button->setEnabled(!busy);
}

void InboxPage::stageInbox()
{
    // One press is one staging: the button is off while it runs, and a
    // press that reaches the action anyway does nothing.
    if (m_staging)
        return;
    const auto expiry = expiryMinutes(m_minutes->text());
    if (!expiry) {
        m_inboxStatus->setText(notStaged + QStringLiteral("Expiry must be 1 to 60 minutes."));
        return;
    }
    const int index = m_client->currentIndex();
    if (index < 0 || index >= InboxBrindel::clients().size()) {
        m_inboxStatus->setText(notStaged + QStringLiteral("Choose a client."));
        return;
    }
    const QString clientId = InboxBrindel::clients().at(index);
    const QString label = m_client->currentText().isEmpty() ? QStringLiteral("client") : m_client->currentText();
    const QString packet = m_inboxDraft->toPlainText();
    const bool reply = m_allowReply->isChecked();
    std::optional<QString> replaced;
    if (m_replace->isChecked()) {
        if (const auto selected = selectedRecord())
            replaced = selected->id;
    }
    // Where a reply would go back to is what was captured when the user
    // staged, not whatever is captured when the script answers.
    const std::optional<FieldAnchor> origin = m_host.session->anchor();
    const std::optional<QUrl> chosen = m_host.session->chosenURL();
    const qint64 seconds = qint64(*expiry) * 60;

    ++m_inboxActions;
    m_staging = true;
    setBusy(m_stageButton, true);
    m_inboxStatus->setText(QStringLiteral("Staging for ") + label + QStringLiteral("\u2026"));
    using Staged = std::expected<InboxRecord, InboxFailure>;
    runInbox<Staged>(
        [clientId, packet, seconds, reply, replaced](InboxBrindel& inbox) {
            return inbox.stage(clientId, packet, seconds, reply, replaced);
        },
        [this, label, reply, origin, chosen](const Staged& result) {
            --m_inboxActions;
            m_staging = false;
            setBusy(m_stageButton, false);
            if (!result) {
                m_inboxStatus->setText(notStaged + result.error().description());
                Q_EMIT inboxActionFinished();
                return;
            }
            const InboxRecord record = *result;
            if (reply && origin) {
                const std::optional<AppTarget> target = chosen ? m_host.session->targetAt(*chosen) : std::nullopt;
                if (target && TargetRules::inboxClient(*target) == record.client) {
                    m_records->awaitReply(record.id, *origin);
                }
            }
            m_replace->setChecked(false);
            m_inboxStatus->setText(QStringLiteral("Staged for ") + label + QStringLiteral(". Request ")
                                 + ProjectContext::firstCharacters(record.id, 10) + QStringLiteral("\u2026 expires ") + record.expires
                                 + QStringLiteral("."));
            if (record.client == QLatin1String("rabbit-os3") || (record.client == QLatin1String("hermes") && reply)) {
                // The runner starts once the listing that selects its request
                // has arrived, so that its word is shown for it.
                auto once = std::make_shared<QMetaObject::Connection>();
                *once = connect(this, &InboxPage::inboxRefreshed, this, [this, record, once] {
                    disconnect(*once);
                    startAgent(record);
                });
            }
            refreshInbox(record.id);
            Q_EMIT inboxActionFinished();
        });
}

void InboxPage::startAgent(const InboxRecord& record)
{
    if (m_host.resources.isEmpty())
        return;
    // Both come from the script and become arguments.
    if (!InboxBrindel::isSafeIdentifier(record.client) || !InboxBrindel::isSafeIdentifier(record.id)) {
        qCWarning(lcInboxPage) << "agent runner not started: the request has an unusable identifier";
        m_inboxStatus->setText(QStringLiteral("Staged. Unable to launch the agent."));
        return;
    }
    // The runner lives until it ends by itself, also past the palette's own
    // end: it runs in a session of its own, and its output goes to a file in
    // a private folder that is read when it has ended.
    const auto cannotStart = [this](const QString& why) {
        qCWarning(lcInboxPage) << "agent runner could not start:" << why;
        m_inboxStatus->setText(QStringLiteral("Staged. Unable to launch the agent."));
        QMetaObject::invokeMethod(this, [this] { Q_EMIT agentFinished(); }, Qt::QueuedConnection);
    };
    std::optional<PrivateTempDir> made = PrivateTempDir::create(QStringLiteral("vantle-agent-"));
    if (!made) {
        cannotStart(QStringLiteral("no private folder for its output"));
        return;
    }
    auto folder = std::make_shared<PrivateTempDir>(std::move(*made));
    const QString output = folder->filePath(QStringLiteral("stdout"));
    const std::optional<QString> python = firstExecutable(
        agentRuntimes.isEmpty()
            ? QStringList{m_host.resources + QStringLiteral("/python/bin/python3.12")} + InboxBrindel::systemRuntimes()
            : agentRuntimes);
    if (!python) {
        cannotStart(QStringLiteral("no Python runtime"));
        return;
    }
    qint64 pid = 0;
    if (const auto error = launchDetached(*python,
                                          {QStringLiteral("-I"), QStringLiteral("-B"),
                                           m_host.resources + QStringLiteral("/brindel_agents.py"), record.client, record.id},
                                          QString(), &pid, output)) {
        cannotStart(*error);
        return;
    }
    auto* watch = new ProcessEndWatch(pid, this);
    const QString id = record.id;
    connect(watch, &ProcessEndWatch::ended, this, [this, watch, folder, output, id] {
        watch->deleteLater();
        QByteArray said;
        QFile file(output);
        if (file.open(QIODevice::ReadOnly))
            said = file.read(1024 * 1024);
        // Its word counts only while its own request is the one shown.
        const auto selected = selectedRecord();
        if (selected && selected->id == id) {
            const QString text = utf8OrEmpty(said).trimmed();
            m_inboxStatus->setText(text.isEmpty() ? QStringLiteral("Agent stopped. Check the receipt.") : text);
            refreshInbox(id);
        }
        Q_EMIT agentFinished();
    });
}

// ---------------------------------------------------------------------------
// Revoking and settings

void InboxPage::revokeInbox()
{
    if (m_revoking)
        return;
    const auto selected = selectedRecord();
    if (!selected) {
        m_inboxStatus->setText(QStringLiteral("Revoke failed: Choose a request to revoke."));
        return;
    }
    const QString id = selected->id;
    ++m_inboxActions;
    m_revoking = true;
    setBusy(m_revokeButton, true);
    m_inboxStatus->setText(QStringLiteral("Revoking request ") + ProjectContext::firstCharacters(id, 10)
                         + QStringLiteral("\u2026"));
    using Revoked = std::expected<void, InboxFailure>;
    runInbox<Revoked>([id](InboxBrindel& inbox) { return inbox.revoke(id); },
                      [this](const Revoked& result) {
                          --m_inboxActions;
                          m_revoking = false;
                          setBusy(m_revokeButton, false);
                          if (!result) {
                              m_inboxStatus->setText(QStringLiteral("Revoke failed: ") + result.error().description());
                          } else {
                              m_inboxStatus->setText(QStringLiteral("Request revoked; staged text and reply erased."));
                              refreshInbox();
                          }
                          Q_EMIT inboxActionFinished();
                      });
}

void InboxPage::copySettings()
{
    if (m_copying)
        return;
    const int index = m_client->currentIndex();
    if (index < 0 || index >= InboxBrindel::clients().size()) {
        m_inboxStatus->setText(QStringLiteral("Settings not copied: Choose a client."));
        return;
    }
    const QString clientId = InboxBrindel::clients().at(index);
    ++m_inboxActions;
    m_copying = true;
    setBusy(m_copyButton, true);
    m_inboxStatus->setText(QStringLiteral("Getting the settings for ") + m_client->currentText() + QStringLiteral("\u2026"));
    using Settings = std::expected<InboxSettings, InboxFailure>;
    runInbox<Settings>([clientId](InboxBrindel& inbox) { return inbox.config(clientId); },
                       [this](const Settings& result) {
                           --m_inboxActions;
                           m_copying = false;
                           setBusy(m_copyButton, false);
                           const auto fail = [this](const QString& why) {
                               m_inboxStatus->setText(QStringLiteral("Settings not copied: ") + why);
                               Q_EMIT inboxActionFinished();
                           };
                           if (!result)
                               return fail(result.error().description());
                           QClipboard* clipboard = QGuiApplication::clipboard();
                           clipboard->clear();
                           clipboard->setText(result->text);
                           if (clipboard->text() != result->text)
                               return fail(QStringLiteral("Clipboard copy was denied."));
                           QString said = result->format
                                          + QStringLiteral(" copied after your action. No client config was written. ")
                                          + result->setup;
                           if (!result->source.isEmpty())
                               said += QStringLiteral(" Official guide: ") + result->source;
                           m_inboxStatus->setText(said);
                           Q_EMIT inboxActionFinished();
                       });
}

} // namespace vantle::palette
