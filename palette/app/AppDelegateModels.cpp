// The "Ask a model" page: the route of a destination, the page for each
// route, sending a prompt on the selected route (the Codex client, HTTPS
// decision and chat-completions requests, video jobs, the bridge script,
// Kimi Desktop), cancelling, the common end of a request with its reply
// trip, and the statistics kept per route.
#include "palette/app/AppDelegate.h"

#include "palette/routes/ModelRequests.h"
#include "palette/routes/ModelRoutes.h"
#include "palette/routes/VideoJob.h"
#include "palette/look/BrindelColor.h"
#include "palette/app/BrindelWindow.h"
#include "palette/policy/Policy.h"
#include "platform/ChildProcess.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"

#include <QCheckBox>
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

// Warnings are printed by default; debug and info messages in this category stay off unless a
// logging rule turns them on.
Q_LOGGING_CATEGORY(lcModels, "vantle.palette.models", QtWarningMsg)

namespace {

const QString cancelledText = QStringLiteral("Request cancelled locally.");
const QString noResultText = QStringLiteral("The local client exited without a result.");
const QString endpointText = QStringLiteral("Enter a model ID and HTTPS endpoint, or a local loopback endpoint.");
const QString credentialText = QStringLiteral("Remove line breaks and control characters from the credential.");

// Qt buttons read a single ampersand as the marker of a shortcut letter and hide it. Doubling it
// shows it as typed: "Q&A" becomes "Q&&A" and is drawn as "Q&A". The argument is taken by value,
// so the caller's title is left as it was.
QString escapeMnemonic(QString text)
{
    return text.replace(u'&', QStringLiteral("&&"));
}

// Wraps the palette's own link check as a callable, so that chatEndpoint and videoStep can apply
// it without knowing the delegate.
WebRule webRule()
{
    return [](const QString& text) { return AppDelegate::webURL(text); };
}

} // namespace

QNetworkAccessManager& AppDelegate::modelNetwork()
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

void AppDelegate::wireModels()
{
    const QString home = qEnvironmentVariable("HOME");
    codexPaths = {QStringLiteral("/opt/ChatGPT.app/Contents/Resources/codex-cli/bin/codex"),
                  QStringLiteral("/opt/Codex.app/Contents/Resources/codex"),
                  QStringLiteral("/usr/local/bin/codex"), QStringLiteral("/usr/bin/codex")};
    // An unset HOME reads as an empty string and fails this test, as a relative one does. Without
    // the test a relative HOME would add a path that depends on the working directory.
    if (home.startsWith(u'/'))
        codexPaths << home + QStringLiteral("/.local/bin/codex");

    // The page scrolls; whatever the reply box comes to say is brought into
    // view (on the custom route it starts below the fold).
    connect(answer, &QPlainTextEdit::textChanged, this, [this] {
        // Clearing the box, as modelChanged does, also reports a text change; that must not scroll
        // the page.
        if (answer->document()->isEmpty())
            return;
        // Climbs from the box to the nearest enclosing scroll area and stops there. If there is
        // none, nothing is scrolled.
        for (QWidget* up = answer->parentWidget(); up; up = up->parentWidget()) {
            if (auto* page = qobject_cast<QScrollArea*>(up)) {
                // After the page has been laid out for what changed with it.
                // The whole box, not only its text cursor.
                QTimer::singleShot(0, page, [page, box = QPointer<QWidget>(answer)] {
                    if (!box || !page->widget())
                        return;
                    const QPoint at = box->mapTo(page->widget(), QPoint(0, 0));
                    // ensureVisible takes a point and a margin around it, so the box is given as
                    // its centre and half its size. Halves are rounded up to cover odd sizes: a
                    // box 121 high at y 400 has a half of 61, and 461 plus or minus 61 spans 400
                    // to 522.
                    const int halfWidth = (box->width() + 1) / 2, halfHeight = (box->height() + 1) / 2;
                    page->ensureVisible(at.x() + halfWidth, at.y() + halfHeight, halfWidth, halfHeight);
                });
                return;
            }
        }
    });

    bindAction(QStringLiteral("sendModel"), [this] { sendModel(); });
    bindAction(QStringLiteral("cancelModel"), [this] { cancelModel(); });
    bindAction(QStringLiteral("openComposer"), [this] { openComposer(); });
    bindAction(QStringLiteral("promptSelected"), [this] { promptSelected(); });
    bindAction(QStringLiteral("connectInstalled"), [this] { connectInstalled(); });
}

// ---------------------------------------------------------------------------
// The page

void AppDelegate::modelChanged()
{
    // A request in flight is cancelled, and nothing typed for one route
    // survives a change of route.
    if (generation)
        cancelModel();
    // The clearing has to follow cancelModel, which writes its notice into the answer box; in the
    // other order that notice would stand on the new route's page.
    credential->clear();
    answer->clear();
    prompt->clear();

    const int index = modelKind->currentIndex();
    // The saved endpoint and model are the ones sendHttps stored at the last custom request;
    // before the first one both are empty.
    const RoutePage page = routePage(index, defaults().string(QStringLiteral("customEndpoint")).value_or(QString()),
                                     defaults().string(QStringLiteral("customModel")).value_or(QString()));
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
    // The accessible name is read out as it is, so it takes the title without doubled ampersands.
    runButton()->setAccessibleName(page.runTitle);
    runButton()->updateGeometry();
    // A combo box with no selection reports index -1, which would be out of range for the route
    // list.
    delivery->setText(index >= 0 && index < modelRoutes().size() ? modelRoutes().at(index).delivery : QString());
    QPalette colours = delivery->palette();
    colours.setColor(QPalette::WindowText, BrindelColor::muted());
    delivery->setPalette(colours);
}

// Moves the page to the route of the selected destination and resets it. Since modelChanged
// cancels a running request and empties the prompt, a caller must check for a request beforehand
// and fill in the prompt afterwards, as openComposer does.
void AppDelegate::promptSelected()
{
    const auto route = routeForSelection();
    if (!route)
        return;
    openPage(2);
    modelKind->setCurrentIndex(route->second);
    // Called directly because setCurrentIndex emits no change signal when the route is already the
    // current one, and the page must be reset in that case too.
    modelChanged();
    prompt->setFocus(Qt::OtherFocusReason);
}

// Picks one of three ways for the chosen destination. A trip under way gets the action; a
// destination with a model route opens the model page, and may send at once with the reply going
// back through a trip; one with an inbox client opens the inbox draft. A destination with neither
// does nothing.
void AppDelegate::openComposer()
{
    std::optional<AppTarget> chosen;
    // The choice is kept as a URL and looked up anew, since refreshTargets replaces the list. If
    // the destination is gone from it, nothing opens.
    for (const AppTarget& target : std::as_const(allTargets)) {
        if (chosenURL && target.url == *chosenURL) {
            chosen = target;
            break;
        }
    }
    if (!chosen)
        return;
    if (trip) {
        if (tripSeams.action)
            tripSeams.action(*trip);
        return;
    }
    // The row is synced before the route is asked for, because the route is taken from the
    // selection and not from the target found above.
    syncRow(*chosen);
    const auto route = routeForSelection();
    if (route) {
        // A running request keeps its page as it stands; going on to promptSelected would cancel
        // it through modelChanged.
        if (generation) {
            openPage(2);
            return;
        }
        promptSelected();
        // This route takes JSON, so the selected text is not put into the prompt.
        if (route->second == 1) {
            inputLabel->setText(QStringLiteral("State and typed questions (JSON)"));
            return;
        }
        // Filled in after promptSelected, which has just emptied the prompt.
        prompt->setPlainText(selectedText.value_or(QString()));
        const bool hadSelection = anchor && anchor->selection().has_value();
        if (routeRepliesThroughTrip(route->second) && hadSelection) {
            const FieldAnchor origin = *anchor;
            // The trip is made before sending. If none could be made the request still goes out,
            // but returnReplyFor stays unset and the answer is shown on the page alone.
            const std::shared_ptr<ContextTrip> made = makeTrip(origin, *chosen, std::nullopt);
            sendModel();
            if (!made)
                return;
            // No generation after sendModel means that nothing was started, for example because
            // the prompt was refused. The trip is then failed at once, and cleared only if it is
            // still the current one.
            if (!generation) {
                made->providerFailed();
                if (trip == made)
                    trip = nullptr;
                return;
            }
            // Ties the reply to the trip by request id. finishModel does its work from the event
            // loop, so even an end reported while sendModel was running is handled after this mark
            // is set.
            returnReplyFor = generation;
            if (window)
                window->hide();
            made->waitForReply();
            return;
        }
        if (selectedText)
            inputLabel->setText(QStringLiteral("Review the selected text from ")
                                + (previous && !previous->name.isEmpty() ? previous->name : QStringLiteral("your app")));
        else
            inputLabel->setText(QStringLiteral("Write a prompt. No selected text was available."));
        return;
    }

    const std::optional<QString> agent = inboxClient(*chosen);
    // indexOf gives -1 for a client the inbox does not list, the same value used when the target
    // has no client, so one test covers both.
    const qsizetype index = agent ? InboxBrindel::clients().indexOf(*agent) : -1;
    if (index < 0)
        return;
    openPage(1);
    client->setCurrentIndex(int(index));
    updateStage();
    replace->setChecked(false);
    inboxDraft->setPlainText(selectedText.value_or(QString()));
    inboxDraft->setFocus(Qt::OtherFocusReason);
}

// ---------------------------------------------------------------------------
// Cancelling and ending

void AppDelegate::replyTripFailed()
{
    // A trip that is already done has its outcome and is not failed a second time.
    if (trip && trip->phase() != ContextTrip::Phase::done)
        trip->providerFailed();
    // openComposer hid the window when it began to wait, so it is brought back on the model page,
    // where the answer box holds the text of the failure.
    openPage(2);
    presentWindow();
}

// Stops whatever request is in flight and settles what depended on it: the connection check's
// status line and the waiting trip. It can be called with nothing running, and then just leaves
// the cancelled notice in the answer box.
void AppDelegate::cancelModel()
{
    const std::optional<QUuid> cancelled = generation;
    // The id is dropped before anything is stopped. Aborting a reply can run its finished handler
    // on the spot, and the handlers compare their id with this one to see that they are too late.
    generation.reset();
    if (request) {
        QNetworkReply* reply = request;
        // Cleared before the abort, so code that runs during it finds no reply to abort again.
        request = nullptr;
        reply->abort();
    }
    if (runningModel && runningModel->isRunning())
        runningModel->cancel();
    runningModel = nullptr;
    answer->setPlainText(cancelledText);
    // This return also guards the comparisons below: two empty optionals compare equal, so without
    // it a cancel with no request would report a cancelled connection check.
    if (!cancelled)
        return;
    // A connection check that never reports would leave its status line
    // saying it is still checking.
    if (m_connectRun == cancelled) {
        m_connectRun.reset();
        inboxStatus->setText(QStringLiteral("Checking installed clients was cancelled."));
    }
    // The trip waiting for this reply would wait for good.
    if (returnReplyFor == cancelled) {
        returnReplyFor.reset();
        if (trip && trip->phase() != ContextTrip::Phase::done)
            trip->providerFailed();
    }
}

// Common end for Codex, HTTPS, video and Kimi Desktop requests; the bridge ends in bridgeEnded
// instead. The work is queued, so the caller's handler returns first, and the id is compared when
// the work runs, not when it was queued. The received flag says whether the text is a reply that a
// trip may take; with false it is shown, but a waiting trip fails.
void AppDelegate::finishModel(const QUuid& id, const QString& text, bool received)
{
    QMetaObject::invokeMethod(
        this,
        [this, id, text, received] {
            if (!generation || *generation != id)
                return; // late, or the request was cancelled
            // Of the routes that end here, this is the one whose outcome is counted. Bridge runs
            // are recorded in bridgeEnded.
            if (modelKind->currentIndex() == 0)
                recordRoute(received);
            // The request is cleared before the trip is told, so whatever the trip sets off sees
            // no request in flight.
            generation.reset();
            runningModel = nullptr;
            request = nullptr;
            answer->setPlainText(text);
            if (returnReplyFor != id)
                return;
            // Reset first, so that one request settles its trip once.
            returnReplyFor.reset();
            if (!received)
                replyTripFailed();
            else if (trip)
                trip->receivedReply(text);
        },
        Qt::QueuedConnection);
}

void AppDelegate::recordRoute(bool passed)
{
    // A route without a statistics name leaves the saved figures untouched.
    const std::optional<QString> name = routeStatsName(modelKind->currentIndex());
    if (!name)
        return;
    // Measured from sendModel's start mark, in seconds: 2500 ms are stored as 2.5.
    const double elapsed = double(modelStart.msecsTo(clock().now())) / 1000.0;
    writeRouteStats(defaults(), recordedStats(readRouteStats(defaults()), *name, passed, elapsed));
}

// ---------------------------------------------------------------------------
// Sending

void AppDelegate::sendModel()
{
    // One request at a time: the generation id marks the request in flight, and a second send is
    // ignored until it is cleared by an end or a cancel.
    if (generation)
        return;
    const auto packet = Policy::packet(prompt->toPlainText());
    if (!packet) {
        answer->setPlainText(describe(packet.error()));
        return;
    }
    modelStart = clock().now();
    // A fresh id for each send lets late callbacks of an earlier request be told from those of
    // this one.
    const QUuid id = QUuid::createUuid();
    const int route = modelKind->currentIndex();
    const QString model = modelID->text().trimmed();
    if (!validModelID(model)) {
        answer->setPlainText(QStringLiteral("Invalid model ID."));
        return;
    }

    // Starts out as success. An index that matches no branch, or a video the user declined,
    // therefore ends without an error text and without a generation.
    std::expected<void, QString> started;
    if (route == 5) {
        if (!kimiSend) {
            started = std::unexpected(notBuiltText());
        } else {
            // Set before the call so that the id is already current if text comes back while
            // kimiSend is still running; a failed start takes it back below.
            generation = id;
            QPointer<AppDelegate> self(this);
            // Text from this route is passed on as not received: it is shown in the answer box but
            // not handed to a trip as a reply.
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
        // The bridge reports its own failure type, so its description is turned into the text the
        // other routes return directly.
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
    // Each starter has already written its own waiting text, so just the failure to start is left
    // to show.
    if (!started)
        answer->setPlainText(started.error());
}

// Runs the Codex client with the prompt on its standard input and a reply file in a private
// folder, then reads that file when the process ends. An error returned here means that nothing
// was started and no generation was set; later failures go through finishModel.
std::expected<void, QString> AppDelegate::runCodex(const QString& packet, const QString& model, const QUuid& id)
{
    const std::optional<QString> codex = firstExecutable(codexPaths);
    if (!codex)
        return std::unexpected(QStringLiteral("Install and sign in to ChatGPT or Codex to use this route."));
    std::optional<PrivateTempDir> made = PrivateTempDir::create(QStringLiteral("vantle-model-"));
    if (!made)
        return std::unexpected(QStringLiteral("Could not create a private temporary folder."));
    // Removed with the last holder: the run's end, whatever way it ends.
    auto directory = std::make_shared<PrivateTempDir>(std::move(*made));
    // writeFile returns an error when it fails and nothing when it succeeds, so a value here means
    // failure.
    if (const auto error = directory->writeFile(QStringLiteral("prompt.txt"), packet.toUtf8()))
        return std::unexpected(*error);

    ProcessSpec spec;
    spec.program = *codex;
    spec.arguments = codexArguments(directory->filePath(QStringLiteral("reply.txt")), model);
    spec.workingDirectory = directory->path();
    spec.standardInput = packet.toUtf8();
    // The finished handler takes the reply from reply.txt and reads neither output stream.
    spec.outputCap = 0;
    spec.errorCap = 0;

    auto* process = new ChildProcess(this);
    QPointer<AppDelegate> self(this);
    connect(process, &ChildProcess::finished, this, [self, process, directory, id](const ProcessResult& result) {
        // Deleted later, not at once, because this handler runs inside a signal of the process
        // itself.
        process->deleteLater();
        QByteArray reply;
        QFile file(directory->filePath(QStringLiteral("reply.txt")));
        // One byte past the cap is read, so a reply that is too long can be told from one that
        // just fits. A missing file leaves the reply empty, which counts as a failure below.
        if (file.open(QIODevice::ReadOnly))
            reply = file.read(chatReplyCap + 1);
        if (!self)
            return;
        if (result.outcome == ProcessResult::Outcome::FailedToStart) {
            qCWarning(lcModels) << "the Codex client did not start:" << result.errorText;
            self->finishModel(id, result.errorText, false);
            return;
        }
        // The number is an exit code or a signal, so by itself it does not show which: exit code 9
        // and signal 9 look alike. That is why the success test also asks for a normal exit.
        const int status = result.exitedNormally() ? result.exitCode : result.signal;
        const QString text = codexReplyText(reply);
        // Exit code 0 with an empty reply is still a failure; there would be nothing to return to
        // a trip.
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

// Checks everything before it sets the generation, so an error returned here leaves no request in
// flight. The outcome, good or bad, comes later through finishModel.
std::expected<void, QString> AppDelegate::sendHttps(int route, const QString& packet, const QString& model,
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
        // A credential is required on the decision route alone; the custom route may go without
        // one, for instance to a loopback endpoint.
        if (key.isEmpty())
            return std::unexpected(decisionNeedsText());
        const auto decision = decisionBody(model, packet);
        if (!decision)
            return std::unexpected(decision.error());
        body = *decision;
    } else {
        body = chatBody(model, packet);
        // Saved before sending, so the endpoint and model are offered again by modelChanged even
        // if this request fails.
        defaults().setString(QStringLiteral("customEndpoint"), url->toString());
        defaults().setString(QStringLiteral("customModel"), model);
    }

    QNetworkRequest made(*url);
    // In milliseconds, so 90 seconds. Qt aborts the transfer when no bytes have moved for that
    // long.
    made.setTransferTimeout(90'000);
    made.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // With an empty key the header is left out entirely, not sent with an empty bearer value.
    if (!key.isEmpty())
        made.setRawHeader(QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + key.toUtf8());

    generation = id;
    answer->setPlainText(QStringLiteral("Waiting for ") + (url->host().isEmpty() ? QStringLiteral("provider") : url->host())
                         + QStringLiteral("\u2026"));
    QPointer<AppDelegate> self(this);
    request = sendCapped(modelNetwork(), made, QJsonDocument(body).toJson(QJsonDocument::Compact), chatReplyCap,
                         [self, id, route](const HttpOutcome& outcome) {
                             // Passed as not received, so the provider's text is shown on the page
                             // and a trip is not given it as a reply.
                             if (self)
                                 self->finishModel(id, providerReplyText(route, outcome), false);
                         });
    return {};
}

// ---------------------------------------------------------------------------
// Video jobs

std::expected<void, QString> AppDelegate::startVideo(int kind, const QString& input, const QUuid& id)
{
    const QString key = credential->text();
    if (key.isEmpty())
        return std::unexpected(QStringLiteral("Enter your provider credential."));
    if (!credentialUsable(key))
        return std::unexpected(credentialText);
    // A set videoEndpoint replaces the built-in submission address, and the confirmation text
    // names whichever address is really used.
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
        // Closing the box in another way than with Generate leaves this false, so nothing is
        // submitted.
        go = box.clickedButton() == generate;
    }
    // Declining is reported as success with no generation set, so sendModel shows no error and the
    // prompt stays ready.
    if (!go)
        return {};
    const QByteArray body = QJsonDocument(videoSubmitBody(kind, input)).toJson(QJsonDocument::Compact);
    generation = id;
    answer->setPlainText(QStringLiteral("Submitting video request\u2026"));
    // The submission is attempt 0 with no job id yet. Its address is also kept as the base that
    // each later step is judged against.
    videoRequest(id, submit, body, 0, std::nullopt, submit, kind == 3, videoAuthorization(kind, key));
    return {};
}

// Sends one step of a video job and, while videoStep says it is unfinished, schedules the next.
// The submission carries a body; the polls after it carry none. The state of the job travels in
// the arguments and captures, so dropping the generation is enough to end the chain.
void AppDelegate::videoRequest(const QUuid& id, const QUrl& url, const std::optional<QByteArray>& body, int attempt,
                               const std::optional<QString>& jobID, const QUrl& base, bool higgsfield,
                               const QByteArray& authorization)
{
    QNetworkRequest made(url);
    made.setTransferTimeout(int(std::chrono::milliseconds(videoTimeout).count()));
    if (body)
        made.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    made.setRawHeader(QByteArrayLiteral("Authorization"), authorization);
    QPointer<AppDelegate> self(this);
    const VideoJob job{url, base, higgsfield, jobID, attempt};
    request = sendCapped(
        modelNetwork(), made, body, videoReplyCap, [self, id, job, authorization](const HttpOutcome& outcome) {
            if (!self || self->generation != id)
                return; // cancelled or replaced: nothing more is sent
            // This reply is over, so a cancel during the pause finds no request to abort and
            // relies on the generation alone.
            self->request = nullptr;
            const VideoStep step = videoStep(job, outcome, webRule());
            if (step.finished) {
                self->finishModel(id, step.text, false);
                return;
            }
            self->answer->setPlainText(step.text);
            self->clock().singleShot(videoPause, self, [self, id, step, job, authorization] {
                // Asked again after the pause, since the job may have been cancelled or the
                // delegate destroyed meanwhile.
                if (!self || self->generation != id)
                    return;
                // The attempt number counts up through the job: 0 for the submission, 1 for the
                // first poll, 2 for the next. The credential was captured at the start, so editing
                // the field in between does not affect the polls.
                self->videoRequest(id, step.next, std::nullopt, job.attempt + 1, step.jobID, job.base, job.higgsfield,
                                   authorization);
            });
        });
}

// ---------------------------------------------------------------------------
// The bridge script

std::expected<void, InboxFailure> AppDelegate::runBridge(const QStringList& arguments, const QString& input,
                                                         const QUuid& id)
{
    QStringList runtimes = bridgeRuntimes;
    if (runtimes.isEmpty()) {
        // Without a resource directory the first candidate is an empty string, not a path starting
        // at the root of the file system.
        runtimes = {resourceDirectory().isEmpty() ? QString()
                                                  : resourceDirectory() + QStringLiteral("/python/bin/python3.12"),
                    QStringLiteral("/opt/Vantle.app/Contents/Resources/python/bin/python3.12"),
                    QStringLiteral("/usr/bin/python3"), QStringLiteral("/usr/local/bin/python3")};
    }
    const std::optional<QString> python = firstExecutable(runtimes);
    if (!python)
        return std::unexpected(InboxFailure::missingRuntime());
    const QString script = resourceDirectory() + QStringLiteral("/widget_bridge.py");
    // An empty resource directory is tested separately, because the script path would then point
    // at the root.
    if (resourceDirectory().isEmpty() || !QFileInfo(script).isFile())
        return std::unexpected(InboxFailure::missingRuntime());

    ProcessSpec spec;
    spec.program = *python;
    // With -I Python runs isolated: it ignores the PYTHON environment variables and the user's
    // site packages, and does not put the script's folder on the import path.
    spec.arguments = QStringList{QStringLiteral("-I"), script} + arguments;
    spec.standardInput = input.toUtf8();
    spec.outputCap = bridgeOutputCap;
    spec.errorCap = 0;
    // The same runner serves prompts and the connection check. The flag decides which status text
    // is written and how bridgeEnded treats the result.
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
        inboxStatus->setText(QStringLiteral("Checking installed clients\u2026"));
    } else {
        answer->setPlainText(QStringLiteral("Waiting for the local client\u2026"));
    }
    // Started last: bridgeEnded compares the id directly, so an end reported during start must
    // already find the generation in place.
    process->start(spec);
    return {};
}

// Ends a bridge run without going through finishModel, so it makes the same late check and clears
// the same state itself.
void AppDelegate::bridgeEnded(const QUuid& id, bool connection, const ProcessResult& result)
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
    // Three cases: the start error if the script never ran, a fixed text if it ran but gave no
    // usable output, and otherwise the output itself.
    const QString text = !launched ? result.errorText : output.isEmpty() ? noResultText : output;
    const bool exitedZero = result.exitedNormally() && result.exitCode == 0;
    // A connection check stops here; it has no route statistics and no trip waiting for it.
    if (connection) {
        inboxStatus->setText(text);
        return;
    }
    answer->setPlainText(text);
    // A script that did not start is not counted against the route; one that ran passes only with
    // exit code 0 and some output.
    if (launched)
        recordRoute(exitedZero && !output.isEmpty());
    if (returnReplyFor != id)
        return;
    returnReplyFor.reset();
    // A reply must pass the same policy as an outgoing prompt before it goes back into another
    // app. If it does not, it stays visible in the answer box and the trip fails.
    if (launched && exitedZero && Policy::packet(output)) {
        if (trip)
            trip->receivedReply(output);
        return;
    }
    replyTripFailed();
}

void AppDelegate::connectInstalled()
{
    // The check shares the generation with model requests, so it has to wait for them, and they
    // for it.
    if (generation) {
        inboxStatus->setText(QStringLiteral("Finish your current request first."));
        return;
    }
    const auto run = runBridge({QStringLiteral("connect")}, QString(), QUuid::createUuid());
    if (!run)
        inboxStatus->setText(run.error().description());
}

} // namespace vantle::palette
