// The context page: the captured source, the user's task line, references
// and a project folder become a context packet (assembled by the context
// packet script off the main thread), shown for review and then asked of a
// model, carried to the destination or staged in the agent inbox.
#include "palette/app/AppDelegate.h"

#include "palette/pages/InboxPage.h"
#include "palette/pages/ModelsPage.h"
#include "palette/routes/ModelRoutes.h"
#include "palette/app/BrindelWindow.h"
#include "palette/destinations/Inventory.h"
#include "palette/policy/Policy.h"
#include "palette/destinations/ProviderMarks.h"
#include "platform/ChildProcess.h"
#include "platform/Defaults.h"
#include "platform/KeySynth.h"
#include "platform/Workspace.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

namespace vantle::palette {

namespace {

// Route names the script proposes, and the Ask-a-model route each selects.
std::optional<int> routeIndex(const QString& name)
{
    static const QHash<QString, int> table{
        {QStringLiteral("ChatGPT"), 0}, {QStringLiteral("Claude"), 6}, {QStringLiteral("Gemini"), 7},
        {QStringLiteral("Kimi Code"), 8}, {QStringLiteral("Grok"), 9},
    };
    const auto found = table.constFind(name);
    if (found == table.cend())
        return std::nullopt;
    return *found;
}

bool reviewsFirst(const std::optional<QString>& client)
{
    return client == QStringLiteral("hermes") || client == QStringLiteral("rabbit-os3");
}

// An assembly that could not start: its answer arrives on the next turn of
// the event loop, unless the handle is gone by then.
std::unique_ptr<QObject> answerLater(AppDelegate::ContextAnswer answer,
                                     std::function<void(const AppDelegate::ContextAnswer&)> done)
{
    auto handle = std::make_unique<QObject>();
    QTimer::singleShot(0, handle.get(), [answer = std::move(answer), done = std::move(done)] { done(answer); });
    return handle;
}

// One batch of reference files, read one after the other; the first failure
// ends it. Destroying it ends the reading in progress. done is its last act,
// so done may let go of the batch (with deleteLater).
class ReferenceBatch : public QObject {
public:
    using Start = std::function<std::unique_ptr<QObject>(const QString&, std::function<void(const AppDelegate::ReferenceAnswer&)>)>;
    using Done = std::function<void(const std::expected<QVariantList, InboxFailure>&)>;

    ReferenceBatch(Start start, QStringList files, Done done)
        : m_start(std::move(start)), m_files(std::move(files)), m_done(std::move(done))
    {
    }
    void next()
    {
        if (m_read.size() == m_files.size()) {
            m_done(m_read);
            return;
        }
        const QString path = m_files.at(m_read.size());
        const qsizetype index = m_read.size();
        // The finished reading is let go of later: this may run inside its
        // own signal.
        if (m_current)
            m_current.release()->deleteLater();
        m_current = m_start(path, [self = QPointer<ReferenceBatch>(this), path, index](const AppDelegate::ReferenceAnswer& excerpt) {
            if (!self || self->m_read.size() != index)
                return;
            if (!excerpt) {
                self->m_done(std::unexpected(excerpt.error()));
                return;
            }
            self->m_read.append(QVariantMap{{QStringLiteral("name"), QFileInfo(path).fileName()},
                                            {QStringLiteral("excerpt"), *excerpt}});
            self->next();
        });
    }

private:
    Start m_start;
    QStringList m_files;
    Done m_done;
    QVariantList m_read;
    std::unique_ptr<QObject> m_current;
};

} // namespace

void AppDelegate::dropReferenceRead()
{
    // A newer revision: the batch still reading is ended at once.
    m_referenceRead.reset();
}

void AppDelegate::wireContext()
{
    startAssembly = [this](const QVariantMap& source, std::function<void(const ContextAnswer&)> done)
        -> std::unique_ptr<QObject> {
        const auto spec = ProjectContext::command(source, {resourceDirectory(), {}});
        if (!spec)
            return answerLater(std::unexpected(spec.error()), std::move(done));
        auto process = std::make_unique<ChildProcess>();
        connect(process.get(), &ChildProcess::finished, process.get(),
                [done = std::move(done)](const ProcessResult& result) { done(ProjectContext::finish(result)); });
        process->start(*spec);
        return process;
    };
    // Each reference is read by the reader program in its own process group,
    // within the time limit; a reading no longer wanted is ended at once.
    const QString reader = m_parts.referenceReader.value_or(
        ProjectContext::readerBeside(QCoreApplication::applicationDirPath()));
    startReference = [reader](const QString& path, std::function<void(const ReferenceAnswer&)> done)
        -> std::unique_ptr<QObject> {
        auto process = std::make_unique<ChildProcess>();
        const QString name = QFileInfo(path).fileName();
        connect(process.get(), &ChildProcess::finished, process.get(),
                [done = std::move(done), name](const ProcessResult& result) {
                    done(ProjectContext::referenceFinish(name, result));
                });
        process->start(ProjectContext::referenceCommand(path, {reader}));
        return process;
    };
    // The Kimi Desktop model route hands the packet to the app's composer;
    // Send is pressed only while that request is still the current one.
    models().kimiSend = [this](const QString& packet, const QUuid&, std::function<void(const QString&)> done)
        -> std::expected<void, QString> {
        const auto sent = KimiDesktop::send(packet, kimiDesktop(), std::move(done));
        if (!sent)
            return std::unexpected(sent.error().description());
        return {};
    };

    bindAction(QStringLiteral("rebuildContext"), [this] { rebuildContext(); });
    bindAction(QStringLiteral("clearExtras"), [this] { clearExtras(); });
    bindAction(QStringLiteral("linkProject"), [this] { linkProject(); });
    bindAction(QStringLiteral("addReference"), [this] { addReference(); });
    bindAction(QStringLiteral("askContext"), [this] { askContext(); });
    bindAction(QStringLiteral("carryContext"), [this] { carryContext(); });
    bindAction(QStringLiteral("stageContext"), [this] { stageContext(); });
    // Both send buttons wait for a packet.
    contextAsk()->setEnabled(false);
    contextCarry()->setEnabled(false);
    own(contextAsk());
    own(contextCarry());
    contextDraft->setLineWrapMode(QPlainTextEdit::WidgetWidth);
}

QString AppDelegate::referenceFilter()
{
    QStringList patterns;
    QStringList extensions = ProjectContext::textExtensions();
    extensions << QStringLiteral("pdf") << ProjectContext::imageExtensions();
    for (const QString& extension : std::as_const(extensions))
        patterns << QStringLiteral("*.") + extension << QStringLiteral("*.") + extension.toUpper();
    return QStringLiteral("Text, PDF and images (%1)").arg(patterns.join(u' '));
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
    parts.stillCurrent = [page = QPointer<ModelsPage>(&models()), request = models().generation] {
        return page && request && page->generation == request;
    };
    return parts;
}

std::optional<AppTarget> AppDelegate::contextDestination() const
{
    if (!chosenURL)
        return std::nullopt;
    for (const AppTarget& target : std::as_const(allTargets)) {
        if (target.url == *chosenURL)
            return target;
    }
    return std::nullopt;
}

void AppDelegate::resetContext()
{
    contextRevision = QUuid::createUuid();
    m_assembly.reset();
    dropReferenceRead();
    contextData.clear();
    contextDraft->clear();
    contextTask->clear();
    lastPacket.clear();
    contextRoute->clear();
    contextAsk()->setEnabled(false);
    contextCarry()->setEnabled(false);
}

void AppDelegate::showContext()
{
    // The context page has no navigation button: an unlisted one of tag 4
    // takes the window there and leaves every listed one untinted.
    QPushButton unlisted;
    unlisted.setProperty("tag", 4);
    navigate(&unlisted);

    const std::optional<AppTarget> chosen = contextDestination();
    const bool review = chosen && reviewsFirst(inboxClient(*chosen));
    const QString carryTitle = (review ? QStringLiteral("Review for ") : QStringLiteral("Carry to "))
                               + (chosen ? ProjectContext::firstCharacters(chosen->name, 20) : QStringLiteral("app"));
    contextCarry()->setText(QString(carryTitle).replace(u'&', QStringLiteral("&&")));
    contextCarry()->setAccessibleName(carryTitle);
    contextCarry()->updateGeometry();

    // A packet already built is shown as it is.
    if (!lastPacket.isEmpty())
        return;
    if (contextData.isEmpty()) {
        if (anchor)
            contextData = anchor->contextSource();
        else
            contextData.insert(QStringLiteral("app"),
                               previous && !previous->name.isEmpty() ? previous->name : QStringLiteral("This computer"));
    }
    rebuildContext();
}

void AppDelegate::rebuildContext()
{
    rebuild(false);
}

void AppDelegate::rebuild(bool afterReferences)
{
    // 1. Edits to the packet are replaced only when the user says so.
    if (!lastPacket.isEmpty() && contextDraft->toPlainText() != lastPacket) {
        const bool replaceEdits = confirmRebuild ? confirmRebuild() : [this] {
            QMessageBox box(window);
            box.setIcon(QMessageBox::Question);
            box.setText(QStringLiteral("Rebuild the context and replace your edits?"));
            QPushButton* keep = box.addButton(QStringLiteral("Keep edits"), QMessageBox::RejectRole);
            QPushButton* rebuildButton = box.addButton(QStringLiteral("Rebuild"), QMessageBox::AcceptRole);
            box.setDefaultButton(keep);
            box.exec();
            return box.clickedButton() == rebuildButton;
        }();
        if (!replaceEdits) {
            // The references just read stay stored; the edited packet can
            // still be sent.
            if (afterReferences)
                restoreContextButtons();
            return;
        }
    }
    // 2. A new revision: whatever an older one answers is dropped, and a
    // reading of references for an older one ends.
    contextRevision = QUuid::createUuid();
    dropReferenceRead();
    contextSummary->setText(QStringLiteral("Collecting context locally\u2026"));
    contextReason->clear();
    contextAsk()->setEnabled(false);
    contextCarry()->setEnabled(false);
    // 3. The task line and the route statistics.
    contextData.insert(QStringLiteral("task"), contextTask->text());
    contextData.insert(QStringLiteral("metrics"), readRouteStats(defaults()).toVariantMap());
    // 4. Off the main thread; the assembly this one supersedes is ended.
    const QVariantMap source = contextData;
    const QUuid revision = contextRevision;
    m_assembly.reset();
    m_assembly = startAssembly(source, [self = QPointer<AppDelegate>(this), revision, source](const ContextAnswer& answer) {
        // 5. Only the current revision's answer counts.
        if (!self || self->contextRevision != revision)
            return;
        if (!answer) {
            self->contextSummary->setText(answer.error().description());
            return;
        }
        self->applyContext(*answer, source);
    });
}

void AppDelegate::applyContext(const ContextResult& result, const QVariantMap& source)
{
    lastPacket = result.packet;
    contextDraft->setPlainText(result.packet);

    QString summary = result.project ? QStringLiteral("Project linked")
                      : source.contains(QStringLiteral("project")) ? QStringLiteral("Project unavailable")
                                                                    : QStringLiteral("App context");
    summary += QStringLiteral("  /  ") + QString::number(result.edges) + QStringLiteral(" links");
    if (result.truncated)
        summary += QStringLiteral("  /  Excerpt");
    const bool readable = source.contains(QStringLiteral("body"))
                          || !source.value(QStringLiteral("selection")).toString().isEmpty()
                          || source.contains(QStringLiteral("references")) || result.project;
    if (!readable)
        summary += QStringLiteral("  /  No readable body");
    contextSummary->setText(summary);

    contextRoute->clear();
    const QStringList names = result.alternatives.value_or(QStringList());
    QStringList slugs;
    for (const QString& name : names) {
        contextRoute->addItem(name);
        QString slug;
        for (const auto& [service, mark] : ProviderMarks::services()) {
            if (service.compare(name, Qt::CaseInsensitive) == 0)
                slug = mark;
        }
        slugs << slug;
    }
    ProviderMarks::decorate(contextRoute, slugs);

    const QString askTitle = anchor ? QStringLiteral("Ask and return") : QStringLiteral("Ask in VANTLE");
    contextAsk()->setText(askTitle);
    contextAsk()->setAccessibleName(askTitle);
    contextAsk()->updateGeometry();
    contextReason->setText(result.model.isEmpty()
                               ? result.reason
                               : QStringLiteral("Suggested ") + result.model + QStringLiteral(" \u00b7 ") + result.reason);

    // Asking needs the model routes; until they are there the button says so.
    const bool routes = hasAction(QStringLiteral("sendModel"));
    contextAsk()->setToolTip(routes ? QString() : notBuiltText());
    contextAsk()->setEnabled(routes && !result.model.isEmpty() && !models().generation);
    contextCarry()->setEnabled(contextDestination().has_value());
}

void AppDelegate::restoreContextButtons()
{
    contextCarry()->setEnabled(!contextDraft->toPlainText().isEmpty());
    contextAsk()->setEnabled(hasAction(QStringLiteral("sendModel")) && contextRoute->count() > 0);
}

void AppDelegate::clearExtras()
{
    contextData.remove(QStringLiteral("references"));
    contextData.remove(QStringLiteral("project"));
    rebuildContext();
}

void AppDelegate::linkProject()
{
    QString folder;
    if (chooseProjectFolder) {
        folder = chooseProjectFolder();
    } else {
        QFileDialog panel(window, QStringLiteral("Choose a project folder already indexed by VANTLE."));
        panel.setFileMode(QFileDialog::Directory);
        panel.setOption(QFileDialog::ShowDirsOnly);
        panel.setLabelText(QFileDialog::Accept, QStringLiteral("Link project"));
        if (panel.exec() == QDialog::Accepted && !panel.selectedFiles().isEmpty())
            folder = panel.selectedFiles().first();
    }
    if (folder.isEmpty())
        return;
    contextData.insert(QStringLiteral("project"), folder);
    rebuildContext();
}

void AppDelegate::addReference()
{
    QStringList files;
    if (chooseReferenceFiles) {
        files = chooseReferenceFiles();
    } else {
        QFileDialog panel(window, QStringLiteral("Add reference"));
        panel.setFileMode(QFileDialog::ExistingFiles);
        panel.setNameFilter(referenceFilter());
        panel.setLabelText(QFileDialog::Accept, QStringLiteral("Add reference"));
        if (panel.exec() == QDialog::Accepted)
            files = panel.selectedFiles();
    }
    if (files.isEmpty())
        return;

    // The references already there, when they are what this page stores.
    QVariantList existing;
    const QVariant stored = contextData.value(QStringLiteral("references"));
    if (stored.typeId() == QMetaType::QVariantList) {
        existing = stored.toList();
        for (const QVariant& item : std::as_const(existing)) {
            bool texts = item.typeId() == QMetaType::QVariantMap;
            for (const QVariant& value : item.toMap())
                texts = texts && value.typeId() == QMetaType::QString;
            if (!texts) {
                existing.clear();
                break;
            }
        }
    }
    if (existing.size() + files.size() > 4) {
        contextSummary->setText(QStringLiteral("Up to 4 files. Clear extras to start again."));
        return;
    }

    contextRevision = QUuid::createUuid();
    const QUuid revision = contextRevision;
    m_assembly.reset();
    dropReferenceRead();
    contextSummary->setText(QStringLiteral("Reading reference on this computer\u2026"));
    contextAsk()->setEnabled(false);
    contextCarry()->setEnabled(false);
    auto batch = std::make_unique<ReferenceBatch>(
        startReference, files,
        [self = QPointer<AppDelegate>(this), existing, revision](const std::expected<QVariantList, InboxFailure>& read) {
            if (!self || self->contextRevision != revision)
                return;
            // This batch is done; it goes once its last callback has returned.
            if (QObject* done = self->m_referenceRead.release())
                done->deleteLater();
            if (!read) {
                self->contextSummary->setText(read.error().description());
                self->restoreContextButtons();
                return;
            }
            self->contextData.insert(QStringLiteral("references"), existing + *read);
            self->rebuild(true);
        });
    ReferenceBatch* started = batch.get();
    m_referenceRead = std::move(batch);
    started->next();
}

std::optional<QString> AppDelegate::reviewedContext()
{
    if (models().generation || trip) {
        contextReason->setText(QStringLiteral("Finish the current request first."));
        return std::nullopt;
    }
    if (contextData.value(QStringLiteral("task")).toString() != contextTask->text()) {
        contextReason->setText(QStringLiteral("Press Update to include your new task."));
        return std::nullopt;
    }
    const auto checked = Policy::packet(contextDraft->toPlainText());
    if (!checked) {
        contextReason->setText(describe(checked.error()));
        return std::nullopt;
    }
    return *checked;
}

void AppDelegate::askContext()
{
    const std::optional<QString> packet = reviewedContext();
    if (!packet || contextRoute->currentIndex() < 0)
        return;
    const QString route = contextRoute->currentText();
    const std::optional<int> index = routeIndex(route);
    if (!index)
        return;
    if (!hasAction(QStringLiteral("sendModel"))) {
        contextReason->setText(notBuiltText());
        return;
    }
    openPage(2);
    models().selectRoute(*index);
    models().prompt->setPlainText(*packet);
    runAction(QStringLiteral("sendModel"));
    // Without a captured field, or without a request, the reply stays on the
    // Ask-a-model page.
    if (!anchor || !models().generation)
        return;
    AppTarget target{route, AppTarget::Kind::installed, QUrl::fromLocalFile(bundlePath()), std::nullopt,
                     QStringLiteral("Model")};
    for (const AppTarget& known : std::as_const(allTargets)) {
        if (known.name == route) {
            target = known;
            break;
        }
    }
    const FieldAnchor origin = *anchor;
    const auto made = makeTrip(origin, target, *packet);
    models().replyThroughTrip();
    if (window)
        window->hide();
    if (made)
        made->waitForReply();
}

void AppDelegate::carryContext()
{
    const std::optional<QString> packet = reviewedContext();
    if (!packet)
        return;
    const std::optional<AppTarget> target = contextDestination();
    if (!target)
        return;
    if (reviewsFirst(inboxClient(*target))) {
        stageContext();
        return;
    }
    if (!anchor) {
        contextReason->setText(QStringLiteral("Enable Accessibility and open Brindel from the source app."));
        return;
    }
    if (isSourceApplication(*target)) {
        contextReason->setText(QStringLiteral("Choose another destination in Brindel."));
        return;
    }
    const std::optional<QUrl> browser = TargetRules::browserFor(browsers->currentText(), workspace());
    if (window)
        window->hide();
    const FieldAnchor origin = *anchor;
    const auto made = makeTrip(origin, *target, *packet);
    if (made && tripSeams.start)
        tripSeams.start(*made, browser);
}

void AppDelegate::stageContext()
{
    const std::optional<QString> packet = reviewedContext();
    if (!packet)
        return;
    const std::optional<AppTarget> target = contextDestination();
    inbox().review(target ? inboxClient(*target) : std::nullopt, *packet);
    inbox().setStatus(QStringLiteral("Review the client and draft. Rabbit can pick up staged tasks with vantle_next."));
}

} // namespace vantle::palette
