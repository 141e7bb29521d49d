#pragma once
// The context page of the palette: the captured source, the user's task line,
// references and a project folder become a context packet (assembled by the
// context packet script off the main thread), shown for review and then asked
// of a model, carried to the destination or staged in the agent inbox. The
// page is a widget that owns its controls; the packet under review is its
// small model; it reads the capture and the chosen destination from the
// capture session, and what else it needs of the palette comes through its
// Hooks.

#include "palette/pages/ContextPacket.h"
#include "palette/pages/PageControls.h"
#include "palette/routes/Inbox.h"
#include "palette/routes/ModelRoutes.h"
#include "palette/routes/ProjectContext.h"
#include "palette/destinations/AppTarget.h"
#include "palette/trip/FieldAnchor.h"

#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QFont;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;

namespace vantle {
class Defaults;
} // namespace vantle

namespace vantle::palette {

class CaptureSession;
class CommandButton;

class ContextPage final : public QWidget {
    Q_OBJECT
public:
    // What the page uses of the palette around it.
    struct Hooks {
        Defaults* defaults = nullptr;          // the route statistics
        QString resourceDirectory;             // where the context packet script lies
        QString referenceReader;               // the reference reader program
        QString bundlePath;                    // the app's own bundle (a model route's stand-in target)
        std::function<QWidget*()> window;      // the parent of the choosers and the question
        std::function<void()> reveal;          // the window shows this page
        std::function<void()> hideWindow;
        // The capture, the destination list, the chosen destination and the
        // trip: what the page reads and where its packet travels from.
        CaptureSession* session = nullptr;
        std::function<bool()> requesting; // a model request is in flight
        // Puts the packet on the Ask-a-model page with that route and sends
        // it; true when a request is now in flight.
        std::function<bool(ModelRoute route, const QString& packet)> ask;
        // The request just sent replies through the trip rather than on the
        // Ask-a-model page.
        std::function<void()> replyThroughTrip;
        // The browser a carried website opens in (absent: the default one).
        std::function<std::optional<QUrl>()> browser;
        // Opens the agent inbox page with the packet as its draft, for the
        // client given (when it is one of the inbox's).
        std::function<void(const std::optional<QString>& client, const QString& packet)> stage;
    };
    using Controls = PageControls;

    ContextPage(Hooks hooks, Controls controls, QWidget* parent = nullptr);
    ~ContextPage() override;

    // Lays the page out, once (the first time it is shown or used).
    void build();

    void resetContext();
    void showContext();
    void rebuildContext();
    void clearExtras();
    void linkProject();
    void addReference();
    void askContext();
    void carryContext();
    void stageContext();
    // The packet under review when it may be sent now; otherwise the reason
    // is shown and nothing is returned.
    std::optional<QString> reviewedContext();
    // The reference chooser's name filter: the text types the reader reads,
    // PDF and images.
    static QString referenceFilter();

    // "Carry": carryContext, as the button triggers it.
    QAction* carryAction() const { return m_carry; }
    // The packet under review: its source, the packet built and its revision.
    ContextPacket& model() const { return *m_packet; }

    using ContextAnswer = std::expected<ContextResult, InboxFailure>;
    // Starts one assembly of the context packet; done runs on the main thread
    // unless the returned handle is destroyed first, which ends the assembly.
    // Absent: the context packet script among the resources.
    std::function<std::unique_ptr<QObject>(const QVariantMap& source, std::function<void(const ContextAnswer&)> done)>
        startAssembly;
    using ReferenceAnswer = std::expected<QString, InboxFailure>;
    // Starts reading one reference file; done runs on the main thread, later,
    // unless the returned handle is destroyed first, which ends the reading.
    // Absent: the reference reader program in a child process.
    std::function<std::unique_ptr<QObject>(const QString& path, std::function<void(const ReferenceAnswer&)> done)>
        startReference;
    // The folder and file choosers (absent: modal dialogs); empty when
    // cancelled.
    std::function<QString()> chooseProjectFolder;
    std::function<QStringList()> chooseReferenceFiles;
    // The question before edits are replaced: true for "Rebuild" (absent: a
    // modal message box).
    std::function<bool()> confirmRebuild;

private:
    void rebuild(bool afterReferences);
    void applyContext(const ContextResult& result, const QVariantMap& source);
    void restoreContextButtons();
    void dropReferenceRead();
    std::optional<AppTarget> contextDestination() const;
    // The two send buttons, made on first use ("ask" and "carry").
    CommandButton* contextAsk();
    CommandButton* contextCarry();

    Hooks m_hooks;
    Controls m_controls;
    ContextPacket* m_packet = nullptr;
    // Each named after its member without "m_".
    QPlainTextEdit* m_contextDraft = nullptr;
    QLineEdit* m_contextTask = nullptr;
    QComboBox* m_contextRoute = nullptr;
    QLabel* m_contextSummary = nullptr;
    QLabel* m_contextReason = nullptr;
    // The page's commands, one for each of its buttons.
    QAction* m_rebuild = nullptr;
    QAction* m_clearExtras = nullptr;
    QAction* m_linkProject = nullptr;
    QAction* m_addReference = nullptr;
    QAction* m_ask = nullptr;
    QAction* m_carry = nullptr;
    QAction* m_stage = nullptr;
    QPointer<CommandButton> m_contextAsk;
    QPointer<CommandButton> m_contextCarry;
    std::unique_ptr<QObject> m_assembly; // the running assembly; replacing it ends the old one
    // The batch of references being read; letting go of it ends its reading.
    std::unique_ptr<QObject> m_referenceRead;
};

} // namespace vantle::palette
