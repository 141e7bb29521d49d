// The "Ask a model" page: the page for each route, sending a prompt on the
// selected route (the Codex client, HTTPS decision and chat-completions
// requests, video jobs, the bridge script, Kimi Desktop), cancelling, the
// common end of a request with its reply trip, and the statistics kept per
// route.
#include "palette/pages/ModelsPage.h"

#include "palette/destinations/Inventory.h"
#include "palette/destinations/ProviderMarks.h"
#include "palette/look/BrindelColor.h"
#include "palette/policy/Policy.h"
#include "palette/routes/ModelRequests.h"
#include "palette/routes/ModelRoutes.h"
#include "palette/routes/VideoJob.h"
#include "palette/trip/ContextTrip.h"
#include "platform/ChildProcess.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>

namespace vantle::palette {

Q_LOGGING_CATEGORY(lcModels, "vantle.palette.models", QtWarningMsg)

namespace {

const QString cancelledText = QStringLiteral("Request cancelled locally.");
const QString noResultText = QStringLiteral("The local client exited without a result.");
const QString endpointText = QStringLiteral("Enter a model ID and HTTPS endpoint, or a local loopback endpoint.");
const QString credentialText = QStringLiteral("Remove line breaks and control characters from the credential.");
const QString notBuiltText = QStringLiteral("Not available in this version yet.");

QString escapeMnemonic(QString text)
{
    return text.replace(u'&', QStringLiteral("&&"));
}

WebRule webRule()
{
    return [](const QString& text) { return TargetRules::webURL(text); };
}

// Plain text: what a provider or a script says never becomes markup.
QLabel* plainLabel(const QString& text)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

ModelsPage::ModelsPage(Defaults& defaults, Host host, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_host(std::move(host))
{
    modelStart = QDateTime::currentDateTime();
    modelKind = new QComboBox;
    modelID = new QLineEdit;
    endpoint = new QLineEdit;
    credential = new QLineEdit;
    credential->setEchoMode(QLineEdit::Password);
    delivery = plainLabel({});
    inputLabel = plainLabel(QStringLiteral("Your prompt"));
    inputLabel->setWordWrap(false);
    prompt = new QPlainTextEdit;
    answer = new QPlainTextEdit;
    for (QWidget* w : std::initializer_list<QWidget*>{modelKind, modelID, endpoint, credential, delivery, inputLabel,
                                                       prompt, answer})
        m_owned << w;
    const QString home = qEnvironmentVariable("HOME");
    codexPaths = {QStringLiteral("/opt/ChatGPT.app/Contents/Resources/codex-cli/bin/codex"),
                  QStringLiteral("/opt/Codex.app/Contents/Resources/codex"),
                  QStringLiteral("/usr/local/bin/codex"), QStringLiteral("/usr/bin/codex")};
    if (home.startsWith(u'/'))
        codexPaths << home + QStringLiteral("/.local/bin/codex");

    // A key typed for one endpoint never survives an edited endpoint.
    connect(endpoint, &QLineEdit::textChanged, this, [this] { credential->clear(); });

    // The page scrolls; whatever the reply box comes to say is brought into
    // view (on the custom route it starts below the fold).
    connect(answer, &QPlainTextEdit::textChanged, this, [this] {
        if (answer->document()->isEmpty())
            return;
        for (QWidget* up = answer->parentWidget(); up; up = up->parentWidget()) {
            if (auto* page = qobject_cast<QScrollArea*>(up)) {
                // After the page has been laid out for what changed with it.
                // The whole box, not only its text cursor.
                QTimer::singleShot(0, page, [page, box = QPointer<QWidget>(answer)] {
                    if (!box || !page->widget())
                        return;
                    const QPoint at = box->mapTo(page->widget(), QPoint(0, 0));
                    const int halfWidth = (box->width() + 1) / 2, halfHeight = (box->height() + 1) / 2;
                    page->ensureVisible(at.x() + halfWidth, at.y() + halfHeight, halfWidth, halfHeight);
                });
                return;
            }
        }
    });

    const auto& bind = m_host.controls.bindAction;
    bind(QStringLiteral("sendModel"), [this] { sendModel(); });
    bind(QStringLiteral("cancelModel"), [this] { cancelModel(); });
    bind(QStringLiteral("promptSelected"), [this] { promptSelected(); });
    bind(QStringLiteral("connectInstalled"), [this] { connectInstalled(); });
}

ModelsPage::~ModelsPage()
{
    for (const QPointer<QWidget>& widget : std::as_const(m_owned)) {
        if (widget && !widget->parent())
            delete widget.data();
    }
}

QWidget* ModelsPage::view()
{
    const Controls& make = m_host.controls;
    for (QLabel* made : {delivery, inputLabel})
        make.textStyle(made);
    for (const ModelRoute& route : modelRoutes())
        modelKind->addItem(route.title);
    QStringList slugs;
    for (const ModelRoute& route : modelRoutes())
        slugs << route.slug;
    ProviderMarks::decorate(modelKind, slugs);
    // The route chosen, however it is chosen (also through the accessibility
    // interface, which changes the selection without activating the pop-up).
    connect(modelKind, &QComboBox::currentIndexChanged, this, [this] { modelChanged(); });
    modelID->setPlaceholderText(QStringLiteral("Provider model ID"));
    endpoint->setPlaceholderText(QStringLiteral("Exact chat completions endpoint"));
    credential->setPlaceholderText(QStringLiteral("Bearer key for the displayed endpoint (this session only)"));
    auto* cancel = make.actionButton(QStringLiteral("Cancel"), QStringLiteral("cancelModel"), false);
    QWidget* page = make.scrollPage(make.stack({modelKind, delivery, endpoint, modelID, credential, inputLabel,
                                                make.textScroll(prompt, 57, true), make.row({runButton(), cancel}, 6),
                                                make.label(QStringLiteral("Reply"), 12),
                                                make.textScroll(answer, 83, false)}));
    // The page adapts to the route once.
    modelChanged();
    return page;
}

QNetworkAccessManager& ModelsPage::modelNetwork()
{
    // Made for the first model request: a palette that asks no model keeps
    // the network stack unloaded.
    if (!modelHTTP) {
        modelHTTP = new QNetworkAccessManager(this);
        // Every redirect is refused: the redirect response itself is the result.
        modelHTTP->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        // Model requests go straight to the provider, never through a proxy.
        modelHTTP->setProxy(QNetworkProxy::NoProxy);
    }
    return *modelHTTP;
}

CommandButton* ModelsPage::runButton()
{
    if (!m_runButton) {
        m_runButton = m_host.controls.actionButton(QStringLiteral("Send prompt"), QStringLiteral("sendModel"), true);
        m_owned << m_runButton.data();
    }
    return m_runButton;
}

std::shared_ptr<ContextTrip> ModelsPage::trip() const
{
    return m_host.trip ? m_host.trip() : nullptr;
}

// ---------------------------------------------------------------------------
// The page

void ModelsPage::modelChanged()
{
    // A request in flight is cancelled, and nothing typed for one route
    // survives a change of route.
    if (generation)
        cancelModel();
    credential->clear();
    answer->clear();
    prompt->clear();

    const int index = modelKind->currentIndex();
    const RoutePage page = routePage(index, m_defaults.string(QStringLiteral("customEndpoint")).value_or(QString()),
                                     m_defaults.string(QStringLiteral("customModel")).value_or(QString()));
    endpoint->setText(page.endpoint);
    endpoint->setHidden(!page.endpointShown);
    endpoint->setReadOnly(!page.endpointEditable);
    modelID->setText(page.modelID);
    modelID->setHidden(!page.modelIDShown);
    modelID->setReadOnly(!page.modelIDEditable);
    credential->setHidden(!page.credentialShown);
    credential->setEnabled(page.credentialShown);
    credential->setPlaceholderText(page.credentialPlaceholder);
    inputLabel->setText(page.inputLabel);
    runButton()->setText(escapeMnemonic(page.runTitle));
    runButton()->setAccessibleName(page.runTitle);
    runButton()->updateGeometry();
    delivery->setText(index >= 0 && index < modelRoutes().size() ? modelRoutes().at(index).delivery : QString());
    QPalette colours = delivery->palette();
    colours.setColor(QPalette::WindowText, BrindelColor::muted());
    delivery->setPalette(colours);
}

void ModelsPage::promptSelected()
{
    const auto route = m_host.routeForSelection ? m_host.routeForSelection() : std::nullopt;
    if (!route)
        return;
    m_host.show();
    selectRoute(route->second);
    prompt->setFocus(Qt::OtherFocusReason);
}

void ModelsPage::selectRoute(int route)
{
    // A change of route runs modelChanged through the pop-up's signal; the
    // same route again runs it here.
    if (modelKind->currentIndex() == route)
        modelChanged();
    else
        modelKind->setCurrentIndex(route);
}

void ModelsPage::openComposer(const AppTarget& chosen, const Selection& selection)
{
    const auto route = m_host.routeForSelection ? m_host.routeForSelection() : std::nullopt;
    if (!route)
        return;
    if (generation) {
        m_host.show();
        return;
    }
    promptSelected();
    if (route->second == 1) {
        inputLabel->setText(QStringLiteral("State and typed questions (JSON)"));
        return;
    }
    prompt->setPlainText(selection.text.value_or(QString()));
    const bool hadSelection = selection.field && selection.field->selection().has_value();
    if (routeRepliesThroughTrip(route->second) && hadSelection) {
        const FieldAnchor origin = *selection.field;
        const std::shared_ptr<ContextTrip> made = m_host.makeReplyTrip(origin, chosen);
        sendModel();
        if (!made)
            return;
        if (!generation) {
            made->providerFailed();
            m_host.dropTrip(made);
            return;
        }
        returnReplyFor = generation;
        m_host.hideWindow();
        made->waitForReply();
        return;
    }
    if (selection.text)
        inputLabel->setText(QStringLiteral("Review the selected text from ")
                            + (selection.appName && !selection.appName->isEmpty() ? *selection.appName
                                                                                  : QStringLiteral("your app")));
    else
        inputLabel->setText(QStringLiteral("Write a prompt. No selected text was available."));
}

// ---------------------------------------------------------------------------
// Cancelling and ending

void ModelsPage::replyTripFailed()
{
    if (const auto running = trip(); running && running->phase() != ContextTrip::Phase::done)
        running->providerFailed();
    m_host.show();
    m_host.presentWindow();
}

void ModelsPage::cancelModel()
{
    const std::optional<QUuid> cancelled = generation;
    generation.reset();
    if (request) {
        QNetworkReply* reply = request;
        request = nullptr;
        reply->abort();
    }
    if (runningModel && runningModel->isRunning())
        runningModel->cancel();
    runningModel = nullptr;
    answer->setPlainText(cancelledText);
    if (!cancelled)
        return;
    // A connection check that never reports would leave its status line
    // saying it is still checking.
    if (m_connectRun == cancelled) {
        m_connectRun.reset();
        m_host.inboxStatus(QStringLiteral("Checking installed clients was cancelled."));
    }
    // The trip waiting for this reply would wait for good.
    if (returnReplyFor == cancelled) {
        returnReplyFor.reset();
        if (const auto running = trip(); running && running->phase() != ContextTrip::Phase::done)
            running->providerFailed();
    }
}

void ModelsPage::finishModel(const QUuid& id, const QString& text, bool received)
{
    QMetaObject::invokeMethod(
        this,
        [this, id, text, received] {
            if (!generation || *generation != id)
                return; // late, or the request was cancelled
            if (modelKind->currentIndex() == 0)
                recordRoute(received);
            generation.reset();
            runningModel = nullptr;
            request = nullptr;
            answer->setPlainText(text);
            if (returnReplyFor != id)
                return;
            returnReplyFor.reset();
            if (!received)
                replyTripFailed();
            else if (const auto running = trip())
                running->receivedReply(text);
        },
        Qt::QueuedConnection);
}

void ModelsPage::recordRoute(bool passed)
{
    const std::optional<QString> name = routeStatsName(modelKind->currentIndex());
    if (!name)
        return;
    const double elapsed = double(modelStart.msecsTo(m_host.clock().now())) / 1000.0;
    writeRouteStats(m_defaults, recordedStats(readRouteStats(m_defaults), *name, passed, elapsed));
}

// ---------------------------------------------------------------------------
// Sending

void ModelsPage::sendModel()
{
    if (generation)
        return;
    const auto packet = Policy::packet(prompt->toPlainText());
    if (!packet) {
        answer->setPlainText(describe(packet.error()));
        return;
    }
    modelStart = m_host.clock().now();
    const QUuid id = QUuid::createUuid();
    const int route = modelKind->currentIndex();
    const QString model = modelID->text().trimmed();
    if (!validModelID(model)) {
        answer->setPlainText(QStringLiteral("Invalid model ID."));
        return;
    }

    std::expected<void, QString> started;
    if (route == 5) {
        if (!kimiSend) {
            started = std::unexpected(notBuiltText);
        } else {
            generation = id;
            QPointer<ModelsPage> self(this);
            started = kimiSend(*packet, id, [self, id](const QString& text) {
                if (self)
                    self->finishModel(id, text, false);
            });
            if (!started)
                generation.reset();
            else if (generation == id)
                answer->setPlainText(QStringLiteral("Opening Kimi Desktop\u2026"));
        }
    } else if (const auto name = bridgeClient(route)) {
        const auto run = runBridge({QStringLiteral("ask"), *name}, *packet, id);
        if (!run)
            started = std::unexpected(run.error().description());
    } else if (route == 3 || route == 4) {
        started = startVideo(route, *packet, id);
    } else if (route == 0) {
        started = runCodex(*packet, model, id);
    } else if (route == 1 || route == 2) {
        started = sendHttps(route, *packet, model, id);
    }
    if (!started)
        answer->setPlainText(started.error());
}

std::expected<void, QString> ModelsPage::runCodex(const QString& packet, const QString& model, const QUuid& id)
{
    const std::optional<QString> codex = firstExecutable(codexPaths);
    if (!codex)
        return std::unexpected(QStringLiteral("Install and sign in to ChatGPT or Codex to use this route."));
    std::optional<PrivateTempDir> made = PrivateTempDir::create(QStringLiteral("vantle-model-"));
    if (!made)
        return std::unexpected(QStringLiteral("Could not create a private temporary folder."));
    // Removed with the last holder: the run's end, whatever way it ends.
    auto directory = std::make_shared<PrivateTempDir>(std::move(*made));
    if (const auto error = directory->writeFile(QStringLiteral("prompt.txt"), packet.toUtf8()))
        return std::unexpected(*error);

    ProcessSpec spec;
    spec.program = *codex;
    spec.arguments = codexArguments(directory->filePath(QStringLiteral("reply.txt")), model);
    spec.workingDirectory = directory->path();
    spec.standardInput = packet.toUtf8();
    spec.outputCap = 0;
    spec.errorCap = 0;

    auto* process = new ChildProcess(this);
    QPointer<ModelsPage> self(this);
    connect(process, &ChildProcess::finished, this, [self, process, directory, id](const ProcessResult& result) {
        process->deleteLater();
        QByteArray reply;
        QFile file(directory->filePath(QStringLiteral("reply.txt")));
        if (file.open(QIODevice::ReadOnly))
            reply = file.read(chatReplyCap + 1);
        if (!self)
            return;
        if (result.outcome == ProcessResult::Outcome::FailedToStart) {
            qCWarning(lcModels) << "the Codex client did not start:" << result.errorText;
            self->finishModel(id, result.errorText, false);
            return;
        }
        const int status = result.exitedNormally() ? result.exitCode : result.signal;
        const QString text = codexReplyText(reply);
        if (result.exitedNormally() && status == 0 && !text.isEmpty())
            self->finishModel(id, text, true);
        else
            self->finishModel(id, codexFailureText(status), false);
    });
    generation = id;
    runningModel = process;
    answer->setPlainText(QStringLiteral("Waiting for Codex\u2026"));
    process->start(spec);
    return {};
}

std::expected<void, QString> ModelsPage::sendHttps(int route, const QString& packet, const QString& model,
                                                    const QUuid& id)
{
    const std::optional<QUrl> url = chatEndpoint(endpoint->text(), webRule());
    if (model.isEmpty() || !url)
        return std::unexpected(endpointText);
    const QString key = credential->text();
    if (!credentialUsable(key))
        return std::unexpected(credentialText);
    QJsonObject body;
    if (route == 1) {
        if (key.isEmpty())
            return std::unexpected(decisionNeedsText());
        const auto decision = decisionBody(model, packet);
        if (!decision)
            return std::unexpected(decision.error());
        body = *decision;
    } else {
        body = chatBody(model, packet);
        m_defaults.setString(QStringLiteral("customEndpoint"), url->toString());
        m_defaults.setString(QStringLiteral("customModel"), model);
    }

    QNetworkRequest made(*url);
    made.setTransferTimeout(90'000);
    made.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (!key.isEmpty())
        made.setRawHeader(QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + key.toUtf8());

    generation = id;
    answer->setPlainText(QStringLiteral("Waiting for ") + (url->host().isEmpty() ? QStringLiteral("provider") : url->host())
                         + QStringLiteral("\u2026"));
    QPointer<ModelsPage> self(this);
    request = sendCapped(modelNetwork(), made, QJsonDocument(body).toJson(QJsonDocument::Compact), chatReplyCap,
                         [self, id, route](const HttpOutcome& outcome) {
                             if (self)
                                 self->finishModel(id, providerReplyText(route, outcome), false);
                         });
    return {};
}

// ---------------------------------------------------------------------------
// Video jobs

std::expected<void, QString> ModelsPage::startVideo(int kind, const QString& input, const QUuid& id)
{
    const QString key = credential->text();
    if (key.isEmpty())
        return std::unexpected(QStringLiteral("Enter your provider credential."));
    if (!credentialUsable(key))
        return std::unexpected(credentialText);
    const QUrl submit = videoEndpoint ? videoEndpoint(kind) : videoSubmitURL(kind);
    const QString title = videoConfirmTitle(kind);
    const QString text = videoConfirmText(submit);
    bool go = false;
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
        go = box.clickedButton() == generate;
    }
    if (!go)
        return {};
    const QByteArray body = QJsonDocument(videoSubmitBody(kind, input)).toJson(QJsonDocument::Compact);
    generation = id;
    answer->setPlainText(QStringLiteral("Submitting video request\u2026"));
    videoRequest(id, submit, body, 0, std::nullopt, submit, kind == 3, videoAuthorization(kind, key));
    return {};
}

void ModelsPage::videoRequest(const QUuid& id, const QUrl& url, const std::optional<QByteArray>& body, int attempt,
                               const std::optional<QString>& jobID, const QUrl& base, bool higgsfield,
                               const QByteArray& authorization)
{
    QNetworkRequest made(url);
    made.setTransferTimeout(int(std::chrono::milliseconds(videoTimeout).count()));
    if (body)
        made.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    made.setRawHeader(QByteArrayLiteral("Authorization"), authorization);
    QPointer<ModelsPage> self(this);
    const VideoJob job{url, base, higgsfield, jobID, attempt};
    request = sendCapped(
        modelNetwork(), made, body, videoReplyCap, [self, id, job, authorization](const HttpOutcome& outcome) {
            if (!self || self->generation != id)
                return; // cancelled or replaced: nothing more is sent
            self->request = nullptr;
            const VideoStep step = videoStep(job, outcome, webRule());
            if (step.finished) {
                self->finishModel(id, step.text, false);
                return;
            }
            self->answer->setPlainText(step.text);
            self->m_host.clock().singleShot(videoPause, self, [self, id, step, job, authorization] {
                if (!self || self->generation != id)
                    return;
                self->videoRequest(id, step.next, std::nullopt, job.attempt + 1, step.jobID, job.base, job.higgsfield,
                                   authorization);
            });
        });
}

// ---------------------------------------------------------------------------
// The bridge script

std::expected<void, InboxFailure> ModelsPage::runBridge(const QStringList& arguments, const QString& input,
                                                         const QUuid& id)
{
    QStringList runtimes = bridgeRuntimes;
    if (runtimes.isEmpty()) {
        runtimes = {m_host.resources.isEmpty() ? QString()
                                               : m_host.resources + QStringLiteral("/python/bin/python3.12"),
                    QStringLiteral("/opt/Vantle.app/Contents/Resources/python/bin/python3.12"),
                    QStringLiteral("/usr/bin/python3"), QStringLiteral("/usr/local/bin/python3")};
    }
    const std::optional<QString> python = firstExecutable(runtimes);
    if (!python)
        return std::unexpected(InboxFailure::missingRuntime());
    const QString script = m_host.resources + QStringLiteral("/widget_bridge.py");
    if (m_host.resources.isEmpty() || !QFileInfo(script).isFile())
        return std::unexpected(InboxFailure::missingRuntime());

    ProcessSpec spec;
    spec.program = *python;
    spec.arguments = QStringList{QStringLiteral("-I"), script} + arguments;
    spec.standardInput = input.toUtf8();
    spec.outputCap = bridgeOutputCap;
    spec.errorCap = 0;
    const bool connection = arguments == QStringList{QStringLiteral("connect")};

    auto* process = new ChildProcess(this);
    connect(process, &ChildProcess::finished, this, [this, process, id, connection](const ProcessResult& result) {
        process->deleteLater();
        bridgeEnded(id, connection, result);
    });
    generation = id;
    runningModel = process;
    if (connection) {
        m_connectRun = id;
        m_host.inboxStatus(QStringLiteral("Checking installed clients\u2026"));
    } else {
        answer->setPlainText(QStringLiteral("Waiting for the local client\u2026"));
    }
    process->start(spec);
    return {};
}

void ModelsPage::bridgeEnded(const QUuid& id, bool connection, const ProcessResult& result)
{
    if (generation != id)
        return; // cancelled or replaced
    generation.reset();
    runningModel = nullptr;
    if (connection)
        m_connectRun.reset();

    const bool launched = result.outcome != ProcessResult::Outcome::FailedToStart;
    if (!launched)
        qCWarning(lcModels) << "the bridge script did not start:" << result.errorText;
    const QString output = launched ? bridgeOutput(result.standardOutput) : QString();
    const QString text = !launched ? result.errorText : output.isEmpty() ? noResultText : output;
    const bool exitedZero = result.exitedNormally() && result.exitCode == 0;
    if (connection) {
        m_host.inboxStatus(text);
        return;
    }
    answer->setPlainText(text);
    if (launched)
        recordRoute(exitedZero && !output.isEmpty());
    if (returnReplyFor != id)
        return;
    returnReplyFor.reset();
    if (launched && exitedZero && Policy::packet(output)) {
        if (const auto running = trip())
            running->receivedReply(output);
        return;
    }
    replyTripFailed();
}

void ModelsPage::connectInstalled()
{
    if (generation) {
        m_host.inboxStatus(QStringLiteral("Finish your current request first."));
        return;
    }
    const auto run = runBridge({QStringLiteral("connect")}, QString(), QUuid::createUuid());
    if (!run)
        m_host.inboxStatus(run.error().description());
}

} // namespace vantle::palette
