// The "Ask a model" page: the page for each route, forwarding a prompt to the
// selected route's transport (the Codex client, HTTPS decision and
// chat-completions requests, video jobs, the bridge script, Kimi Desktop),
// cancelling, the common end of a request with its reply trip, and the
// statistics kept per route.
#include "palette/pages/ModelsPage.h"

#include "common/PlainLabel.h"
#include "palette/destinations/Inventory.h"
#include "palette/destinations/ProviderMarks.h"
#include "palette/look/BrindelColor.h"
#include "palette/policy/Policy.h"
#include "palette/routes/CodexClient.h"
#include "palette/routes/HttpsRoute.h"
#include "palette/routes/ModelNetwork.h"
#include "palette/routes/ModelRequests.h"
#include "palette/routes/VideoPoller.h"
#include "palette/trip/CaptureSession.h"
#include "palette/trip/ContextTrip.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>

namespace vantle::palette {

namespace {

const QString cancelledText = QStringLiteral("Request cancelled locally.");
const QString unavailableText = QStringLiteral("Not available in this version yet.");

// Button text treats a single & as the mark of a shortcut letter. Doubling it shows the character
// itself: "Check & send" becomes "Check && send".
QString escapeMnemonic(QString text)
{
    return text.replace(u'&', QStringLiteral("&&"));
}

WebRule webRule()
{
    return [](const QString& text) { return TargetRules::webURL(text); };
}

} // namespace

// Creates the fields, transports and commands, while build() lays them out later. Everything made
// here has the page as its parent and goes with it. m_network comes before m_https and m_video,
// which are handed a reference to it.
ModelsPage::ModelsPage(Defaults& defaults, Host host, QWidget* parent)
    : QWidget(parent), m_defaults(defaults), m_host(std::move(host)), m_request(new ModelRequest(this))
{
    m_modelKind = named(new QComboBox(this), "modelKind");
    m_modelID = named(new QLineEdit(this), "modelID");
    m_endpoint = named(new QLineEdit(this), "endpoint");
    m_credential = named(new QLineEdit(this), "credential");
    m_credential->setEchoMode(QLineEdit::Password);
    m_delivery = named(plainLabel({}, this), "delivery");
    m_inputLabel = named(plainLabel(QStringLiteral("Your prompt"), this), "inputLabel");
    m_inputLabel->setWordWrap(false);
    m_prompt = named(new QPlainTextEdit(this), "prompt");
    m_answer = named(new QPlainTextEdit(this), "answer");
    // Fields captioned by labels of their own, or only by placeholders, are
    // named by the caption's words.
    nameControl(m_prompt, m_inputLabel->text());
    nameControl(m_answer, QStringLiteral("Reply"));
    nameControl(m_modelKind, QStringLiteral("Model route"));
    nameControl(m_modelID, QStringLiteral("Provider model ID"));
    nameControl(m_endpoint, QStringLiteral("Exact chat completions endpoint"));
    m_network = new ModelNetwork(this);
    m_codex = new CodexClient(this);
    m_https = new HttpsRoute(*m_network, m_defaults, webRule(), this);
    m_video = new VideoPoller(*m_network, m_host.clock, webRule(), this);
    m_bridge = new BridgeScript(m_host.resources, this);

    // A key typed for one endpoint never survives an edited endpoint.
    connect(m_endpoint, &QLineEdit::textChanged, this, [this] { m_credential->clear(); });

    // The page scrolls; whatever the reply box comes to say is brought into
    // view (on the custom route it starts below the fold).
    connect(m_answer, &QPlainTextEdit::textChanged, this, [this] {
        // Clearing the box emits textChanged too. An empty box has nothing to show, so a change of
        // route doesn't scroll the page.
        if (m_answer->document()->isEmpty())
            return;
        for (QWidget* up = m_answer->parentWidget(); up; up = up->parentWidget()) {
            if (auto* page = qobject_cast<QScrollArea*>(up)) {
                // After the page has been laid out for what changed with it.
                // The whole box, not only its text cursor.
                QTimer::singleShot(0, page, [page, box = QPointer<QWidget>(m_answer)] {
                    // The timer is tied to the scroll area and is dropped with it. The box has no
                    // such tie, so its pointer is checked when the timer fires.
                    if (!box || !page->widget())
                        return;
                    const QPoint at = box->mapTo(page->widget(), QPoint(0, 0));
                    // ensureVisible takes a point and margins around it, so the centre with half
                    // the size on each side covers the whole box. Halves are rounded up: a width
                    // of 301 gives 151, where 150 would leave the last pixel out.
                    const int halfWidth = (box->width() + 1) / 2, halfHeight = (box->height() + 1) / 2;
                    page->ensureVisible(at.x() + halfWidth, at.y() + halfHeight, halfWidth, halfHeight);
                });
                return;
            }
        }
    });

    m_send = pageCommand(this, QStringLiteral("Send prompt"), [this] { sendModel(); });
    m_cancel = pageCommand(this, QStringLiteral("Cancel"), [this] { cancelModel(); });
    m_promptCommand = pageCommand(this, QStringLiteral("Send a prompt"), [this] { promptSelected(); });
    m_connectInstalled =
        pageCommand(this, QStringLiteral("Connect installed tools"), [this] { connectInstalled(); });
}

ModelsPage::~ModelsPage() = default;

void ModelsPage::build()
{
    const Controls& make = m_host.controls;
    for (QLabel* made : {m_delivery, m_inputLabel})
        make.textStyle(made);
    // The rows are added before currentIndexChanged is connected. The first row added to an empty
    // combo box becomes current, which would otherwise run modelChanged in the middle of the
    // layout. The call at the end of build() does that work once instead.
    for (const RouteDescriptor& route : modelRoutes())
        m_modelKind->addItem(route.title);
    // Slugs are collected in the same order as the titles above, so that slug i belongs to row i
    // of the pop-up.
    QStringList slugs;
    for (const RouteDescriptor& route : modelRoutes())
        slugs << route.slug;
    ProviderMarks::decorate(m_modelKind, slugs);
    // The route chosen, however it is chosen (also through the accessibility
    // interface, which changes the selection without activating the pop-up).
    connect(m_modelKind, &QComboBox::currentIndexChanged, this, [this] { modelChanged(); });
    m_modelID->setPlaceholderText(QStringLiteral("Provider model ID"));
    m_endpoint->setPlaceholderText(QStringLiteral("Exact chat completions endpoint"));
    m_credential->setPlaceholderText(QStringLiteral("Bearer key for the displayed endpoint (this session only)"));
    auto* cancel = make.actionButton(QStringLiteral("Cancel"), m_cancel, false);
    setPageContent(this, make.scrollPage(make.stack({m_modelKind, m_delivery, m_endpoint, m_modelID, m_credential, m_inputLabel,
                                                make.textScroll(m_prompt, 57, true), make.row({runButton(), cancel}, 6),
                                                make.label(QStringLiteral("Reply"), 12),
                                                make.textScroll(m_answer, 83, false)})));
    // The page adapts to the route once.
    modelChanged();
}

// Made on first use and then kept, so build() and modelChanged() work on the same button whichever
// asks first.
CommandButton* ModelsPage::runButton()
{
    if (!m_runButton) {
        m_runButton = named(m_host.controls.actionButton(QStringLiteral("Send prompt"), m_send, true), "run");
        m_runButton->setParent(this);
    }
    return m_runButton;
}

// Sets the visible caption and the prompt's accessible name together. Changing the label alone
// would leave assistive tools announcing the previous caption.
void ModelsPage::setInputCaption(const QString& text)
{
    m_inputLabel->setText(text);
    nameControl(m_prompt, text);
}

std::shared_ptr<ContextTrip> ModelsPage::trip() const
{
    return m_host.session ? m_host.session->trip() : nullptr;
}

std::optional<ModelRoute> ModelsPage::route() const
{
    return routeAtRow(m_modelKind->currentIndex());
}

// Builds the callbacks a transport reports through. They may be called after the page has gone,
// hence the guarded pointer. Progress is shown only while the request is still the current one;
// the end is passed on unchecked, because finishModel makes that check later, when its queued work
// runs.
RouteReport ModelsPage::reportFor(const QUuid& id)
{
    QPointer<ModelsPage> self(this);
    RouteReport report;
    report.progress = [self, id](const QString& text) {
        if (self && self->m_request->isCurrent(id))
            self->m_answer->setPlainText(text);
    };
    report.finished = [self, id](const QString& text, bool received) {
        if (self)
            self->finishModel(id, text, received);
    };
    return report;
}

// ---------------------------------------------------------------------------
// The page

void ModelsPage::modelChanged()
{
    // A request in flight is cancelled, and nothing typed for one route
    // survives a change of route.
    if (m_request->busy())
        cancelModel();
    // The credential is cleared here as well as by the endpoint's textChanged, because setting an
    // endpoint equal to the one already shown emits no signal. Clearing the answer after
    // cancelModel also removes the cancellation text, so the new route starts with an empty reply.
    m_credential->clear();
    m_answer->clear();
    m_prompt->clear();

    const std::optional<ModelRoute> shown = route();
    if (!shown)
        return;
    // Custom endpoint and model come from the saved defaults; a value that was never saved is
    // passed as an empty string.
    const RoutePage page = routePage(*shown, m_defaults.string(QStringLiteral("customEndpoint")).value_or(QString()),
                                     m_defaults.string(QStringLiteral("customModel")).value_or(QString()));
    m_endpoint->setText(page.endpoint);
    m_endpoint->setHidden(!page.endpointShown);
    m_endpoint->setReadOnly(!page.endpointEditable);
    m_modelID->setText(page.modelID);
    m_modelID->setHidden(!page.modelIDShown);
    m_modelID->setReadOnly(!page.modelIDEditable);
    m_credential->setHidden(!page.credentialShown);
    m_credential->setEnabled(page.credentialShown);
    m_credential->setPlaceholderText(page.credentialPlaceholder);
    nameControl(m_credential, page.credentialPlaceholder);
    setInputCaption(page.inputLabel);
    // Only the drawn text needs the doubled &. The accessible name takes the title as it is, or
    // the doubling would be read out.
    runButton()->setText(escapeMnemonic(page.runTitle));
    runButton()->setAccessibleName(page.runTitle);
    runButton()->updateGeometry();
    m_delivery->setText(routeDescriptor(*shown).delivery);
    QPalette colours = m_delivery->palette();
    colours.setColor(QPalette::WindowText, BrindelColor::muted());
    m_delivery->setPalette(colours);
}

void ModelsPage::setPrompt(const QString& text)
{
    m_prompt->setPlainText(text);
}

// Shows the page on the route of the current selection with the prompt focused, and does nothing
// when the selection has no route. Selecting the route clears the prompt, so a caller that wants
// to fill it must do so afterwards, as openComposer does.
void ModelsPage::promptSelected()
{
    const auto route = m_host.routeForSelection ? m_host.routeForSelection() : std::nullopt;
    if (!route)
        return;
    m_host.show();
    selectRoute(route->second);
    m_prompt->setFocus(Qt::OtherFocusReason);
}

void ModelsPage::selectRoute(ModelRoute route)
{
    // A change of route runs modelChanged through the pop-up's signal; the
    // same route again runs it here.
    const int row = routeRow(route);
    // setCurrentIndex with the current row emits nothing, so without this branch choosing the same
    // route again would keep the old prompt, reply and key.
    if (m_modelKind->currentIndex() == row)
        modelChanged();
    else
        m_modelKind->setCurrentIndex(row);
}

void ModelsPage::openComposer(const AppTarget& chosen, const Selection& selection)
{
    const auto route = m_host.routeForSelection ? m_host.routeForSelection() : std::nullopt;
    if (!route)
        return;
    // Going on would select a route, and that cancels the request in flight. The page is only
    // brought up, with its prompt and reply left as they are.
    if (m_request->busy()) {
        m_host.show();
        return;
    }
    promptSelected();
    // The decision route expects JSON, so the selected text isn't placed in the prompt, and
    // nothing is sent until the user does so.
    if (route->second == ModelRoute::decision) {
        setInputCaption(QStringLiteral("State and typed questions (JSON)"));
        return;
    }
    m_prompt->setPlainText(selection.text.value_or(QString()));
    // A reply can only go back if there was a field and it had a selection in it. Text without
    // such a field takes the review path below and isn't sent from here.
    const bool hadSelection = selection.field && selection.field->selection().has_value();
    if (routeRepliesThroughTrip(route->second) && hadSelection) {
        const FieldAnchor origin = *selection.field;
        const std::shared_ptr<ContextTrip> made = m_host.session->makeTrip(origin, chosen, std::nullopt);
        sendModel();
        // Without a trip the prompt has still been sent. The window stays open and the reply
        // appears on the page only.
        if (!made)
            return;
        // sendModel returns nothing, so its outcome is read from busy(). Not busy means that no
        // request started, for example because the text was refused or a video was declined. The
        // new trip is then failed and dropped, since no reply will come for it.
        if (!m_request->busy()) {
            made->providerFailed();
            m_host.session->dropTrip(made);
            return;
        }
        // Marking the request after sendModel is early enough for results that come through
        // finishModel: its work is queued, so even an end reported while sending is handled after
        // this line.
        m_request->setReturnReplyFor(m_request->generation());
        m_host.hideWindow();
        made->waitForReply();
        return;
    }
    // A missing and an empty app name both read "your app", so the caption never ends after
    // "from".
    if (selection.text)
        setInputCaption(QStringLiteral("Review the selected text from ")
                        + (selection.appName && !selection.appName->isEmpty() ? *selection.appName
                                                                              : QStringLiteral("your app")));
    else
        setInputCaption(QStringLiteral("Write a prompt. No selected text was available."));
}

// ---------------------------------------------------------------------------
// Cancelling and ending

void ModelsPage::replyTripFailed()
{
    // A trip that is already done isn't failed again. The page is brought up in either case,
    // because the reply box holds the reason.
    if (const auto running = trip(); running && running->phase() != ContextTrip::Phase::done)
        running->providerFailed();
    m_host.show();
    m_host.presentWindow();
}

void ModelsPage::cancelModel()
{
    // The ID is copied before the generation is cleared, since the checks below need it. Clearing
    // comes before the transports are cancelled, so an end they report while stopping no longer
    // matches and is dropped.
    const std::optional<QUuid> cancelled = m_request->generation();
    m_request->setGeneration(std::nullopt);
    // Which transport carries the request isn't recorded, so all four are told to cancel.
    m_https->cancel();
    m_video->cancel();
    m_codex->cancel();
    m_bridge->cancel();
    m_answer->setPlainText(cancelledText);
    // With nothing in flight the ID is empty, and an empty optional equals another empty one.
    // Without this return, an unset m_connectRun would match and report a cancelled check that
    // never ran.
    if (!cancelled)
        return;
    // A connection check that never reports would leave its status line
    // saying it is still checking.
    if (m_connectRun == cancelled) {
        m_connectRun.reset();
        m_host.inboxStatus(QStringLiteral("Checking installed clients was cancelled."));
    }
    // The trip waiting for this reply would wait for good.
    if (m_request->returnReplyFor() == cancelled) {
        m_request->setReturnReplyFor(std::nullopt);
        if (const auto running = trip(); running && running->phase() != ContextTrip::Phase::done)
            running->providerFailed();
    }
}

// The work is queued on the page, so it runs after the caller has returned and is discarded if the
// page is destroyed first. Being current is checked inside, because a cancel may come between the
// call and the queued run.
void ModelsPage::finishModel(const QUuid& id, const QString& text, bool received)
{
    QMetaObject::invokeMethod(
        this,
        [this, id, text, received] {
            if (!m_request->isCurrent(id))
                return; // late, or the request was cancelled
            // route() still names the route the request was sent on, since changing it cancels the
            // request. Bridge runs are counted in bridgeEnded instead.
            if (route() == ModelRoute::gpt)
                recordRoute(received);
            // Ending the request first makes the page free before the trip acts on the reply, and
            // a second end for the same ID is dropped by the check above.
            m_request->setGeneration(std::nullopt);
            m_answer->setPlainText(text);
            if (m_request->returnReplyFor() != id)
                return;
            m_request->setReturnReplyFor(std::nullopt);
            if (!received)
                replyTripFailed();
            else if (const auto running = trip())
                running->receivedReply(text);
        },
        Qt::QueuedConnection);
}

// Adds one outcome to the statistics of the shown route, with the seconds since the request
// started: 2500 ms is stored as 2.5. Routes without a statistics name are skipped.
void ModelsPage::recordRoute(bool passed)
{
    const std::optional<ModelRoute> current = route();
    const std::optional<QString> name = current ? routeStatsName(*current) : std::nullopt;
    if (!name)
        return;
    const double elapsed = double(m_request->startedAt().msecsTo(m_host.clock().now())) / 1000.0;
    writeRouteStats(m_defaults, recordedStats(readRouteStats(m_defaults), *name, passed, elapsed));
}

// ---------------------------------------------------------------------------
// Sending

void ModelsPage::sendModel()
{
    if (m_request->busy())
        return;
    // Text the policy refuses is never sent; the reason takes the place of the reply and the page
    // stays free for another try.
    const auto packet = Policy::packet(m_prompt->toPlainText());
    if (!packet) {
        m_answer->setPlainText(describe(packet.error()));
        return;
    }
    m_request->setStartedAt(m_host.clock().now());
    const QUuid id = QUuid::createUuid();
    const std::optional<ModelRoute> chosen = route();
    const QString model = m_modelID->text().trimmed();
    // This holds for every route, including those that hide the field, so the model ID that
    // routePage fills in must pass validModelID too.
    if (!validModelID(model)) {
        m_answer->setPlainText(QStringLiteral("Invalid model ID."));
        return;
    }
    if (!chosen)
        return;

    const RouteDescriptor& descriptor = routeDescriptor(*chosen);
    // A default-made expected means success. The branches below leave it so or replace it with an
    // error, which is shown once after the switch.
    std::expected<void, QString> started;
    switch (descriptor.transport) {
    case RouteTransport::kimiDesktop:
        if (!kimiSend) {
            started = std::unexpected(unavailableText);
        } else {
            // The generation is set before the start, so that an end reported during the call is
            // recognised as current. A failed start takes it back, or the page would stay busy.
            // The other transports follow the same order.
            m_request->setGeneration(id);
            QPointer<ModelsPage> self(this);
            // This callback always reports the text as not received, so it is shown on the page
            // and a waiting trip would be failed, not given the text as its reply.
            started = kimiSend(*packet, id, [self, id](const QString& text) {
                if (self)
                    self->finishModel(id, text, false);
            });
            if (!started)
                m_request->setGeneration(std::nullopt);
            else if (m_request->isCurrent(id))
                m_answer->setPlainText(QStringLiteral("Opening Kimi Desktop\u2026"));
        }
        break;
    case RouteTransport::bridge:
        // runBridge sets and clears the generation itself, so only the error is carried over here.
        if (const auto run = runBridge({QStringLiteral("ask"), descriptor.bridgeClient}, *packet, id); !run)
            started = std::unexpected(run.error().description());
        break;
    case RouteTransport::video:
        // startVideo sets the generation itself, and only after the user has agreed, so the page
        // isn't busy while the question is open.
        started = startVideo(*chosen, *packet, id);
        break;
    case RouteTransport::codex:
        m_request->setGeneration(id);
        started = m_codex->start(*packet, model, reportFor(id));
        if (!started)
            m_request->setGeneration(std::nullopt);
        break;
    case RouteTransport::https:
        m_request->setGeneration(id);
        started = m_https->start({*chosen, m_endpoint->text(), model, m_credential->text(), *packet}, reportFor(id));
        if (!started)
            m_request->setGeneration(std::nullopt);
        break;
    }
    if (!started)
        m_answer->setPlainText(started.error());
}

// ---------------------------------------------------------------------------
// Video jobs

std::expected<void, QString> ModelsPage::startVideo(ModelRoute route, const QString& input, const QUuid& id)
{
    // The key is read and checked before the user is asked, so a key with a problem is reported
    // without a confirmation first.
    const QString key = m_credential->text();
    if (const std::optional<QString> problem = VideoPoller::credentialProblem(key))
        return std::unexpected(*problem);
    // The same URL goes into the confirmation text and into the submission, so the user agrees to
    // the address that is really used.
    const QUrl submit = videoEndpoint ? videoEndpoint(route) : videoSubmitURL(route);
    const QString title = videoConfirmTitle(route);
    const QString text = videoConfirmText(submit);
    bool go = false;
    // When confirmVideo is set it answers in place of the message box.
    if (confirmVideo) {
        go = confirmVideo(title, text);
    } else {
        QMessageBox box(QMessageBox::Question, QStringLiteral("VANTLE Brindel"), title);
        box.setTextFormat(Qt::PlainText);
        box.setInformativeText(text);
        QPushButton* generate = box.addButton(QStringLiteral("Generate"), QMessageBox::AcceptRole);
        box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        box.setDefaultButton(generate);
        box.exec();
        // Only the Generate button counts as consent; closing the box in another way declines.
        go = box.clickedButton() == generate;
    }
    // Declining is not an error: success is returned with no generation set, so the reply box is
    // left alone and openComposer sees that nothing started.
    if (!go)
        return {};
    m_request->setGeneration(id);
    m_video->start(route, submit, key, input, reportFor(id));
    return {};
}

// ---------------------------------------------------------------------------
// The bridge script

std::expected<void, InboxFailure> ModelsPage::runBridge(const QStringList& arguments, const QString& input,
                                                         const QUuid& id)
{
    // Only the exact one-word list is a connection check. A prompt run has "ask" and a client, so
    // it is treated as a request with a reply.
    const bool connection = arguments == QStringList{QStringLiteral("connect")};
    QPointer<ModelsPage> self(this);
    m_request->setGeneration(id);
    const auto started = m_bridge->start(arguments, input, [self, id, connection](const BridgeScript::End& end) {
        if (self)
            self->bridgeEnded(id, connection, end);
    });
    // The generation was set before the start and is withdrawn here, leaving the page free. The
    // caller shows the error in the place that suits it: the reply box or the inbox status line.
    if (!started) {
        m_request->setGeneration(std::nullopt);
        return started;
    }
    if (connection) {
        // Remembered so that cancelModel can tell a check from a prompt and replace the status
        // text set next.
        m_connectRun = id;
        m_host.inboxStatus(QStringLiteral("Checking installed clients\u2026"));
    } else {
        m_answer->setPlainText(QStringLiteral("Waiting for the local client\u2026"));
    }
    return {};
}

void ModelsPage::bridgeEnded(const QUuid& id, bool connection, const BridgeScript::End& end)
{
    if (!m_request->isCurrent(id))
        return; // cancelled or replaced
    m_request->setGeneration(std::nullopt);
    if (connection)
        m_connectRun.reset();

    // A check reports to the inbox status line only. It leaves the reply box, the route statistics
    // and any trip untouched.
    if (connection) {
        m_host.inboxStatus(end.text);
        return;
    }
    m_answer->setPlainText(end.text);
    // A script that never launched says nothing about the route and isn't counted. A launched run
    // passes only with exit code zero and some output; exit zero with no output is recorded as a
    // failure.
    if (end.launched)
        recordRoute(end.exitedZero && !end.output.isEmpty());
    if (m_request->returnReplyFor() != id)
        return;
    m_request->setReturnReplyFor(std::nullopt);
    // The trip gets the script's raw output, not the text shown on the page, and only if the
    // policy accepts it. A run may therefore count as passed in the statistics and still fail its
    // trip.
    if (end.launched && end.exitedZero && Policy::packet(end.output)) {
        if (const auto running = trip())
            running->receivedReply(end.output);
        return;
    }
    replyTripFailed();
}

// A check uses the same generation as a prompt, so only one of them runs at a time: a busy page
// turns the check away here, and sendModel does nothing while a check is running.
void ModelsPage::connectInstalled()
{
    if (m_request->busy()) {
        m_host.inboxStatus(QStringLiteral("Finish your current request first."));
        return;
    }
    const auto run = runBridge({QStringLiteral("connect")}, QString(), QUuid::createUuid());
    if (!run)
        m_host.inboxStatus(run.error().description());
}

} // namespace vantle::palette
