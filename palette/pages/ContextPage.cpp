/*
 * Lets the user review a context packet before it is sent to a model, an application or an inbox.
 * The captured source and any extras go into m_packet; rebuild() has them assembled in another
 * process, and applyContext() shows the answer in an editable draft. Asking, carrying and staging
 * all pass through reviewedContext(), which works on the draft as edited. Answers arrive later, so
 * each carries the revision it was started for and is dropped once that is no longer current.
 * resetContext() prepares the page for a capture and showContext() then fills it.
 */
#include "palette/pages/ContextPage.h"

#include "common/PlainLabel.h"
#include "palette/routes/ModelRoutes.h"
#include "palette/look/BrindelColor.h"
#include "palette/destinations/Inventory.h"
#include "palette/look/PaletteControls.h"
#include "palette/policy/Policy.h"
#include "palette/destinations/ProviderMarks.h"
#include "palette/trip/CaptureSession.h"
#include "palette/trip/ContextTrip.h"
#include "platform/ChildProcess.h"
#include "platform/Defaults.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>

namespace vantle::palette {

namespace {

// An absent client compares unequal to both names, so a target without one gives false.
bool reviewsFirst(const std::optional<QString>& client)
{
    return client == QStringLiteral("hermes") || client == QStringLiteral("rabbit-os3");
}

// An assembly that could not start: its answer arrives on the next turn of
// the event loop, unless the handle is gone by then.
std::unique_ptr<QObject> answerLater(ContextPage::ContextAnswer answer,
                                     std::function<void(const ContextPage::ContextAnswer&)> done)
{
    // The handle is the timer's context object: destroying it cancels the answer. The delay lets
    // the caller store the handle before done runs, just as with a real process.
    auto handle = std::make_unique<QObject>();
    QTimer::singleShot(0, handle.get(), [answer = std::move(answer), done = std::move(done)] { done(answer); });
    return handle;
}

// One batch of reference files, read one after the other; the first failure
// ends it. Destroying it ends the reading in progress. done is its last act,
// so done may let go of the batch (with deleteLater).
class ReferenceBatch : public QObject {
public:
    using Start = std::function<std::unique_ptr<QObject>(const QString&, std::function<void(const ContextPage::ReferenceAnswer&)>)>;
    using Done = std::function<void(const std::expected<QVariantList, InboxFailure>&)>;

    ReferenceBatch(Start start, QStringList files, Done done)
        : m_start(std::move(start)), m_files(std::move(files)), m_done(std::move(done))
    {
    }
    // The number of excerpts in m_read is also the position in m_files, so there is no separate
    // counter to keep in step. An empty list of files is done at once.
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
        // start must answer only after it has returned. An answer given inside the call would
        // begin the next file, and this assignment would then destroy that newer reading.
        m_current = m_start(path, [self = QPointer<ReferenceBatch>(this), path, index](const ContextPage::ReferenceAnswer& excerpt) {
            // A repeated or late answer is ignored: once file 0 is stored the size is 1, so
            // another answer with index 0 no longer matches.
            if (!self || self->m_read.size() != index)
                return;
            if (!excerpt) {
                // Only the error is passed on; excerpts read earlier in this batch are not
                // reported.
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
    // Owns the reading in progress, so destroying the batch destroys it too.
    std::unique_ptr<QObject> m_current;
};

} // namespace

// Creates the fields and commands but lays nothing out; build() does that. The hooks and controls
// have been moved from, so the body reads the members and not the parameters.
ContextPage::ContextPage(Hooks hooks, Controls controls, QWidget* parent)
    : QWidget(parent), m_hooks(std::move(hooks)), m_controls(std::move(controls)), m_packet(new ContextPacket(this))
{
    m_contextDraft = named(new QPlainTextEdit(this), "contextDraft");
    m_contextTask = named(new QLineEdit(this), "contextTask");
    m_contextRoute = named(new QComboBox(this), "contextRoute");
    m_contextSummary = named(plainLabel({}, this), "contextSummary");
    m_contextReason = named(plainLabel({}, this), "contextReason");
    // Named by the words they are shown with: the task by its placeholder,
    // which goes once something is typed.
    nameControl(m_contextTask, QStringLiteral("What should happen next? (optional)"));
    nameControl(m_contextDraft, QStringLiteral("Context to review"));
    nameControl(m_contextRoute, QStringLiteral("Model route"));
    m_contextDraft->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_rebuild = pageCommand(this, QStringLiteral("Update"), [this] { rebuildContext(); });
    m_clearExtras = pageCommand(this, QStringLiteral("Clear extras"), [this] { clearExtras(); });
    m_linkProject = pageCommand(this, QStringLiteral("Link project"), [this] { linkProject(); });
    m_addReference = pageCommand(this, QStringLiteral("Add reference"), [this] { addReference(); });
    m_ask = pageCommand(this, QStringLiteral("Ask and return"), [this] { askContext(); });
    m_carry = pageCommand(this, QStringLiteral("Carry"), [this] { carryContext(); });
    m_stage = pageCommand(this, QStringLiteral("Agent inbox"), [this] { stageContext(); });

    // The default way to assemble, held in a replaceable function. It copies the directory instead
    // of capturing the page, so the function itself does not depend on the page's lifetime.
    startAssembly = [resources = m_hooks.resourceDirectory](const QVariantMap& source,
                                                            std::function<void(const ContextAnswer&)> done)
        -> std::unique_ptr<QObject> {
        const auto spec = ProjectContext::command(source, {resources, {}});
        if (!spec)
            return answerLater(std::unexpected(spec.error()), std::move(done));
        auto process = std::make_unique<ChildProcess>();
        // Connected before start(), so the end of the process cannot be missed. done runs inside
        // the process's own signal, so it must not delete the process directly, only with
        // deleteLater().
        connect(process.get(), &ChildProcess::finished, process.get(),
                [done = std::move(done)](const ProcessResult& result) { done(ProjectContext::finish(result)); });
        process->start(*spec);
        return process;
    };
    // Each reference is read by the reader program in its own process group,
    // within the time limit; a reading no longer wanted is ended at once.
    startReference = [reader = m_hooks.referenceReader](const QString& path,
                                                        std::function<void(const ReferenceAnswer&)> done)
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
}

ContextPage::~ContextPage()
{
    // Both are ended here while the other members still exist. The callbacks' QPointer to the page
    // turns null only in the base class destructor, which runs after the members are gone, so it
    // would not stop a callback during their destruction.
    m_assembly.reset();
    m_referenceRead.reset();
}

// Made on first use, because resetContext(), showContext() and rebuild() reach for the button
// whether or not build() has run. The page becomes its parent at once, so it has an owner before
// it is laid out.
CommandButton* ContextPage::contextAsk()
{
    if (!m_contextAsk) {
        m_contextAsk = named(m_controls.actionButton(QStringLiteral("Ask and return"), m_ask, true), "ask");
        m_contextAsk->setParent(this);
        // Both send buttons wait for a packet.
        m_contextAsk->setEnabled(false);
    }
    return m_contextAsk;
}

CommandButton* ContextPage::contextCarry()
{
    if (!m_contextCarry) {
        m_contextCarry = named(m_controls.actionButton(QStringLiteral("Carry"), m_carry, false), "carry");
        m_contextCarry->setParent(this);
        m_contextCarry->setEnabled(false);
    }
    return m_contextCarry;
}

void ContextPage::build()
{
    for (QLabel* made : {m_contextSummary, m_contextReason})
        made->setFont(m_controls.font(13));
    m_contextTask->setPlaceholderText(QStringLiteral("What should happen next?  (optional)"));
    // Return in the task line does the same as Update.
    connect(m_contextTask, &QLineEdit::returnPressed, this, [this] { rebuildContext(); });
    auto* update = m_controls.actionButton(QStringLiteral("Update"), m_rebuild, false);
    auto* addReference = m_controls.actionButton(QStringLiteral("Add reference"), m_addReference, false);
    auto* linkProject = m_controls.actionButton(QStringLiteral("Link project"), m_linkProject, false);
    auto* clearExtras = m_controls.actionButton(QStringLiteral("Clear extras"), m_clearExtras, false);
    clearExtras->setDestructive(true);
    auto* stageContext = m_controls.actionButton(QStringLiteral("Agent inbox"), m_stage, false);
    {
        QPalette p = m_contextSummary->palette();
        p.setColor(QPalette::WindowText, BrindelColor::pink());
        m_contextSummary->setPalette(p);
        QPalette r = m_contextReason->palette();
        r.setColor(QPalette::WindowText, BrindelColor::muted());
        m_contextReason->setPalette(r);
    }
    setPageContent(this, m_controls.scrollPage(m_controls.stack({m_contextSummary, m_controls.row({m_contextTask, update}, 6),
                                                   m_controls.row({addReference, linkProject, clearExtras}, 6),
                                                   m_controls.textScroll(m_contextDraft, 197, true), m_contextReason,
                                                   m_controls.row({m_contextRoute, contextAsk()}, 6),
                                                   m_controls.row({contextCarry(), stageContext}, 6)})));
}

void ContextPage::dropReferenceRead()
{
    // A newer revision: the batch still reading is ended at once.
    m_referenceRead.reset();
}

QString ContextPage::referenceFilter()
{
    QStringList patterns;
    QStringList extensions = ProjectContext::textExtensions();
    extensions << QStringLiteral("pdf") << ProjectContext::imageExtensions();
    // Each extension is listed in both cases, for dialogs that match case: "pdf" gives "*.pdf
    // *.PDF".
    for (const QString& extension : std::as_const(extensions))
        patterns << QStringLiteral("*.") + extension << QStringLiteral("*.") + extension.toUpper();
    return QStringLiteral("Text, PDF and images (%1)").arg(patterns.join(u' '));
}

std::optional<AppTarget> ContextPage::contextDestination() const
{
    return m_hooks.session->chosenTarget();
}

// Clearing the packet comes first: it makes a new revision, so whatever the work ended just below
// might still answer is already stale.
void ContextPage::resetContext()
{
    m_packet->clear();
    m_assembly.reset();
    dropReferenceRead();
    // Each capture starts here: controls that are already empty are left
    // alone, so that they neither lay out nor announce a change anew.
    if (const QTextDocument* draft = m_contextDraft->document();
        !draft->isEmpty() || draft->isUndoAvailable() || draft->isRedoAvailable())
        m_contextDraft->clear();
    if (!m_contextTask->text().isEmpty())
        m_contextTask->clear();
    if (m_contextRoute->count() > 0)
        m_contextRoute->clear();
    contextAsk()->setEnabled(false);
    contextCarry()->setEnabled(false);
}

void ContextPage::showContext()
{
    m_hooks.reveal();

    const std::optional<AppTarget> chosen = contextDestination();
    const bool review = chosen && reviewsFirst(TargetRules::inboxClient(*chosen));
    const QString carryTitle = (review ? QStringLiteral("Review for ") : QStringLiteral("Carry to "))
                               + (chosen ? ProjectContext::firstCharacters(chosen->name, 20) : QStringLiteral("app"));
    // In button text a single "&" marks a mnemonic, so a name such as "R&D" is written "R&&D". The
    // accessible name below takes the plain title.
    contextCarry()->setText(QString(carryTitle).replace(u'&', QStringLiteral("&&")));
    contextCarry()->setAccessibleName(carryTitle);
    contextCarry()->updateGeometry();

    // A packet already built is shown as it is.
    if (!m_packet->packet().isEmpty())
        return;
    // Only an empty source is filled from the capture. After an assembly that failed, the source
    // still holds its parts, so showing the page again tries once more with the same ones. Without
    // a captured field the source application's name is all there is to start from.
    if (m_packet->source().isEmpty()) {
        if (const std::optional<FieldAnchor>& anchor = m_hooks.session->anchor())
            m_packet->setSource(anchor->contextSource());
        else
            m_packet->setPart(QStringLiteral("app"), m_hooks.session->sourceName());
    }
    rebuildContext();
}

void ContextPage::rebuildContext()
{
    // No references were read just before this, so if the user keeps the edits the send buttons
    // stay as they are.
    rebuild(false);
}

// Starts a new assembly from the stored source, asking first if the draft differs from the packet
// last built. afterReferences tells that addReference() has turned the send buttons off, so that a
// refusal here can turn them on again.
void ContextPage::rebuild(bool afterReferences)
{
    // 1. Edits to the packet are replaced only when the user says so.
    if (!m_packet->packet().isEmpty() && m_contextDraft->toPlainText() != m_packet->packet()) {
        // confirmRebuild, when set, answers in place of the dialog. Closing the dialog without
        // choosing Rebuild counts as keeping the edits.
        const bool replaceEdits = confirmRebuild ? confirmRebuild() : [this] {
            QMessageBox box(m_hooks.window());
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
    m_packet->newRevision();
    dropReferenceRead();
    m_contextSummary->setText(QStringLiteral("Collecting context locally\u2026"));
    m_contextReason->clear();
    contextAsk()->setEnabled(false);
    contextCarry()->setEnabled(false);
    // 3. The task line and the route statistics.
    m_packet->setPart(QStringLiteral("task"), m_contextTask->text());
    // The task stored just above is what reviewedContext() later compares with the task line, so
    // typing after this point calls for another Update.
    m_packet->setPart(QStringLiteral("metrics"), readRouteStats(*m_hooks.defaults).toVariantMap());
    // 4. Off the main thread; the assembly this one supersedes is ended.
    const QVariantMap source = m_packet->source();
    // Taken after newRevision(), and captured with a copy of the source, so the answer is
    // described by the parts it was built from even if the packet's source has changed since.
    const QUuid revision = m_packet->revision();
    // Without this the old assembly would live until the assignment below, after the new one had
    // started, and both would run for a moment.
    m_assembly.reset();
    m_assembly = startAssembly(source, [self = QPointer<ContextPage>(this), revision, source](const ContextAnswer& answer) {
        // 5. Only the current revision's answer counts.
        if (!self || !self->m_packet->isCurrent(revision))
            return;
        // On failure the earlier packet and the draft stay as they were, and the Ask and Carry
        // buttons remain off.
        if (!answer) {
            self->m_contextSummary->setText(answer.error().description());
            return;
        }
        self->applyContext(*answer, source);
    });
}

// Shows a finished assembly. source is the one it was built from, which tells a project that was
// linked but not found from one never asked for.
void ContextPage::applyContext(const ContextResult& result, const QVariantMap& source)
{
    // Packet and draft get the same text; a later difference between them is how rebuild()
    // recognises the user's edits.
    m_packet->setPacket(result.packet);
    m_contextDraft->setPlainText(result.packet);

    // A linked project with 12 edges and a shortened packet reads "Project linked  /  12 links  /
    // Excerpt".
    QString summary = result.project ? QStringLiteral("Project linked")
                      : source.contains(QStringLiteral("project")) ? QStringLiteral("Project unavailable")
                                                                    : QStringLiteral("App context");
    summary += QStringLiteral("  /  ") + QString::number(result.edges) + QStringLiteral(" links");
    if (result.truncated)
        summary += QStringLiteral("  /  Excerpt");
    // "body" and "references" count by being present, while a selection counts only if it has
    // text.
    const bool readable = source.contains(QStringLiteral("body"))
                          || !source.value(QStringLiteral("selection")).toString().isEmpty()
                          || source.contains(QStringLiteral("references")) || result.project;
    if (!readable)
        summary += QStringLiteral("  /  No readable body");
    m_contextSummary->setText(summary);

    // Filled anew for each result; the first name added to the empty box becomes the current
    // route. Without alternatives the box stays empty, and askContext() then sends nothing.
    m_contextRoute->clear();
    const QStringList names = result.alternatives.value_or(QStringList());
    QStringList slugs;
    for (const QString& name : names) {
        m_contextRoute->addItem(name);
        QString slug;
        for (const auto& [service, mark] : ProviderMarks::services()) {
            if (service.compare(name, Qt::CaseInsensitive) == 0)
                slug = mark;
        }
        // Added for each name, empty when no service matches, so that the list stays aligned with
        // the box's rows.
        slugs << slug;
    }
    ProviderMarks::decorate(m_contextRoute, slugs);

    // Follows what askContext() does: with a captured field the reply goes back to it through a
    // trip, otherwise it stays in the palette.
    const QString askTitle = m_hooks.session->anchor() ? QStringLiteral("Ask and return") : QStringLiteral("Ask in VANTLE");
    contextAsk()->setText(askTitle);
    contextAsk()->setAccessibleName(askTitle);
    contextAsk()->updateGeometry();
    m_contextReason->setText(result.model.isEmpty()
                               ? result.reason
                               : QStringLiteral("Suggested ") + result.model + QStringLiteral(" \u00b7 ") + result.reason);

    // Asking needs a suggested model and no request under way; carrying needs a chosen
    // destination.
    contextAsk()->setEnabled(!result.model.isEmpty() && !m_hooks.requesting());
    contextCarry()->setEnabled(contextDestination().has_value());
}

// Turns the send buttons back on when no new assembly will do it: after a failed reading, or when
// the user keeps the edits. It goes by what the page still shows, a draft with text and a list
// with routes; reviewedContext() checks for a running request at the click.
void ContextPage::restoreContextButtons()
{
    contextCarry()->setEnabled(!m_contextDraft->toPlainText().isEmpty());
    contextAsk()->setEnabled(m_contextRoute->count() > 0);
}

void ContextPage::clearExtras()
{
    // The extras leave the source before the rebuild asks about edits, so they are gone from it
    // even if the user keeps the present draft.
    m_packet->removePart(QStringLiteral("references"));
    m_packet->removePart(QStringLiteral("project"));
    rebuildContext();
}

void ContextPage::linkProject()
{
    QString folder;
    if (chooseProjectFolder) {
        folder = chooseProjectFolder();
    } else {
        QFileDialog panel(m_hooks.window(), QStringLiteral("Choose a project folder already indexed by VANTLE."));
        panel.setFileMode(QFileDialog::Directory);
        panel.setOption(QFileDialog::ShowDirsOnly);
        panel.setLabelText(QFileDialog::Accept, QStringLiteral("Link project"));
        if (panel.exec() == QDialog::Accepted && !panel.selectedFiles().isEmpty())
            folder = panel.selectedFiles().first();
    }
    if (folder.isEmpty())
        return;
    // The source holds one project, so a new folder replaces the one before. Whether it could be
    // used is seen only in the result, where applyContext() may report "Project unavailable".
    m_packet->setPart(QStringLiteral("project"), folder);
    rebuildContext();
}

// Reads the chosen files as one batch and stores them only when all have been read. The send
// buttons are off meanwhile, and a successful batch ends in rebuild(true).
void ContextPage::addReference()
{
    QStringList files;
    if (chooseReferenceFiles) {
        files = chooseReferenceFiles();
    } else {
        QFileDialog panel(m_hooks.window(), QStringLiteral("Add reference"));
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
    // Anything but a list of maps whose values are all strings is treated as no references, and
    // the new list then replaces it.
    const QVariant stored = m_packet->source().value(QStringLiteral("references"));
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
    // Two stored and two chosen make 4 and pass; three and two make 5, and none of them is read.
    // The check comes before the new revision, so a refusal leaves a running assembly and the send
    // buttons alone.
    if (existing.size() + files.size() > 4) {
        m_contextSummary->setText(QStringLiteral("Up to 4 files. Clear extras to start again."));
        return;
    }

    // The running assembly is ended too, since it was started without these files; its answer
    // would otherwise turn the send buttons on during the reading.
    const QUuid revision = m_packet->newRevision();
    m_assembly.reset();
    dropReferenceRead();
    m_contextSummary->setText(QStringLiteral("Reading reference on this computer\u2026"));
    contextAsk()->setEnabled(false);
    contextCarry()->setEnabled(false);
    auto batch = std::make_unique<ReferenceBatch>(
        startReference, files,
        [self = QPointer<ContextPage>(this), existing, revision](const std::expected<QVariantList, InboxFailure>& read) {
            // A stale batch returns before the release below, because m_referenceRead may by then
            // hold a newer batch.
            if (!self || !self->m_packet->isCurrent(revision))
                return;
            // This batch is done; it goes once its last callback has returned.
            if (QObject* done = self->m_referenceRead.release())
                done->deleteLater();
            // A failure stores nothing, so the references from before and the present draft remain
            // usable.
            if (!read) {
                self->m_contextSummary->setText(read.error().description());
                self->restoreContextButtons();
                return;
            }
            // The earlier references keep their place and the new ones follow in the order chosen.
            self->m_packet->setPart(QStringLiteral("references"), existing + *read);
            self->rebuild(true);
        });
    // The batch is handed to m_referenceRead before next() runs, because its last callback
    // releases it from there; the plain pointer is needed as `batch` is empty after the move.
    ReferenceBatch* started = batch.get();
    m_referenceRead = std::move(batch);
    started->next();
}

// The gate for asking, carrying and staging. An empty result means the reason is already on the
// page, so callers simply return. What they send is the text Policy::packet() returns, not the
// draft itself.
std::optional<QString> ContextPage::reviewedContext()
{
    if (m_hooks.requesting() || m_hooks.session->tripRunning()) {
        m_contextReason->setText(QStringLiteral("Finish the current request first."));
        return std::nullopt;
    }
    // An exact comparison: even an added space asks for an Update, since the packet was built with
    // the stored task.
    if (m_packet->source().value(QStringLiteral("task")).toString() != m_contextTask->text()) {
        m_contextReason->setText(QStringLiteral("Press Update to include your new task."));
        return std::nullopt;
    }
    const auto checked = Policy::packet(m_contextDraft->toPlainText());
    if (!checked) {
        m_contextReason->setText(describe(checked.error()));
        return std::nullopt;
    }
    return *checked;
}

void ContextPage::askContext()
{
    const std::optional<QString> packet = reviewedContext();
    // The index is -1 while the route box is empty.
    if (!packet || m_contextRoute->currentIndex() < 0)
        return;
    const QString route = m_contextRoute->currentText();
    // The script proposes routes by their statistics names.
    const std::optional<ModelRoute> index = routeWithStatsName(route);
    if (!index)
        return;
    const bool requesting = m_hooks.ask(*index, *packet);
    // Without a captured field, or without a request, the reply stays on the
    // Ask-a-model page.
    CaptureSession& session = *m_hooks.session;
    if (!session.anchor() || !requesting)
        return;
    const AppTarget target = session.targetNamed(route).value_or(
        AppTarget{route, AppTarget::Kind::installed, QUrl::fromLocalFile(m_hooks.bundlePath), std::nullopt,
                  QStringLiteral("Model")});
    // A trip waits for the reply, to carry it back to the captured field.
    const FieldAnchor origin = *session.anchor();
    // origin is a copy, so it does not depend on what makeTrip() does to the session's own anchor.
    const auto made = session.makeTrip(origin, target, *packet);
    m_hooks.replyThroughTrip();
    m_hooks.hideWindow();
    if (made)
        made->waitForReply();
}

void ContextPage::carryContext()
{
    const std::optional<QString> packet = reviewedContext();
    if (!packet)
        return;
    const std::optional<AppTarget> target = contextDestination();
    if (!target)
        return;
    // Checked before the captured field, because a client that reviews first is sent to the inbox
    // and needs no field. stageContext() runs reviewedContext() again for itself.
    if (reviewsFirst(TargetRules::inboxClient(*target))) {
        stageContext();
        return;
    }
    if (!m_hooks.session->anchor()) {
        m_contextReason->setText(QStringLiteral("Enable Accessibility and open Brindel from the source app."));
        return;
    }
    // The application the context came from is refused as its own destination.
    if (m_hooks.session->isSource(*target)) {
        m_contextReason->setText(QStringLiteral("Choose another destination in Brindel."));
        return;
    }
    // The browser is asked for while the window is still shown; the window is hidden before the
    // carry begins.
    const std::optional<QUrl> browser = m_hooks.browser ? m_hooks.browser() : std::nullopt;
    m_hooks.hideWindow();
    m_hooks.session->carry(*target, *packet, browser);
}

void ContextPage::stageContext()
{
    const std::optional<QString> packet = reviewedContext();
    if (!packet)
        return;
    // Unlike carrying, staging works without a destination: client then stays empty and the packet
    // is still handed to the stage hook.
    std::optional<QString> client;
    if (const std::optional<AppTarget> target = contextDestination())
        client = TargetRules::inboxClient(*target);
    m_hooks.stage(client, *packet);
}

} // namespace vantle::palette
