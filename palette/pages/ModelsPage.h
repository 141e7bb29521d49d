#pragma once
// The "Ask a model" page: a widget with its controls, and its request (the
// one in flight and the reply it may carry back through a trip) in a small
// model. It shows the chosen route and forwards the prompt to that route's
// transport (../routes); the transports do the sending. The delegate makes
// it, shows it in the window and reaches it through the methods below; what
// the page needs of the palette around it comes in through its Host.

#include "palette/pages/ModelRequest.h"
#include "palette/pages/PageControls.h"
#include "palette/destinations/AppTarget.h"
#include "palette/look/PaletteControls.h"
#include "palette/routes/BridgeScript.h"
#include "palette/routes/Inbox.h"
#include "palette/routes/ModelRoutes.h"
#include "palette/routes/RouteReport.h"
#include "palette/trip/FieldAnchor.h"

#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;

namespace vantle {
class Clock;
class Defaults;
} // namespace vantle

namespace vantle::palette {

class CaptureSession;
class CodexClient;
class ContextTrip;
class HttpsRoute;
class ModelNetwork;
class VideoPoller;

class ModelsPage final : public QWidget {
    Q_OBJECT
public:
    using Controls = PageControls;
    // What the page uses of the palette around it.
    struct Host {
        QString resources;                  // the bundle's resources: the bridge script and Python
        std::function<Clock&()> clock;      // request times and the video polls
        std::function<void()> show;         // brings this page up in the window
        std::function<void()> presentWindow;
        std::function<void()> hideWindow;
        // The model route of the target list's selected row.
        std::function<std::optional<std::pair<QString, ModelRoute>>()> routeForSelection;
        // The running trip, if any, and where a reply trip is made (and let
        // go of when it never started).
        CaptureSession* session = nullptr;
        // The agent inbox page's status line (the connection check reports there).
        std::function<void(const QString&)> inboxStatus;
        Controls controls;
    };
    // What was captured when the composer opens.
    struct Selection {
        std::optional<QString> text;
        std::optional<FieldAnchor> field;
        std::optional<QString> appName;
    };

    ModelsPage(Defaults& defaults, Host host, QWidget* parent = nullptr);
    ~ModelsPage() override;

    // Lays the page out, once (the first time it is shown or used), and
    // adapts it to the route.
    void build();

    void modelChanged();
    // Selects a route in the pop-up and adapts the page to it.
    void selectRoute(ModelRoute route);
    // Puts a text in the prompt field.
    void setPrompt(const QString& text);
    void promptSelected();
    // The page for the chosen target's route with the selection as prompt;
    // for a route whose reply comes back through a trip, with a captured
    // field, it sends at once and starts the reply trip.
    void openComposer(const AppTarget& chosen, const Selection& selection);
    void cancelModel();
    // The common end of a request; may be called on any thread, always
    // carried out later on the main thread.
    void finishModel(const QUuid& id, const QString& text, bool received);
    void recordRoute(bool passed);
    void sendModel();
    // The installed-clients check through the bridge script; it reports on
    // the agent inbox page's status line.
    void connectInstalled();
    // The page's commands: sendModel, cancelModel, promptSelected and
    // connectInstalled.
    QAction* sendAction() const { return m_send; }
    QAction* cancelAction() const { return m_cancel; }
    QAction* promptAction() const { return m_promptCommand; }
    QAction* connectInstalledAction() const { return m_connectInstalled; }

    // The transports the page forwards to, made with the page.
    CodexClient& codex() const { return *m_codex; }
    BridgeScript& bridge() const { return *m_bridge; }
    ModelNetwork& network() const { return *m_network; }

    // The request in flight, and the one whose reply goes back through the
    // trip.
    ModelRequest& request() const { return *m_request; }
    // The request in flight now goes back through the running trip.
    void replyThroughTrip() { m_request->setReturnReplyFor(m_request->generation()); }
    // The request in flight is the one whose reply the running trip waits for.
    bool repliesThroughTrip() const { return m_request->repliesThroughTrip(); }

    // Asks before a video job spends the user's credits (absent: a modal
    // question); true to go on.
    std::function<bool(const QString& title, const QString& text)> confirmVideo;
    // Where the video routes submit (absent: the providers' addresses).
    std::function<QUrl(ModelRoute route)> videoEndpoint;
    // The Kimi Desktop route: sends the packet to the app and later calls
    // done with the text to show, once; id is the request, current while
    // generation equals it. An error when it cannot start. Absent: the
    // route is not available.
    std::function<std::expected<void, QString>(const QString& packet, const QUuid& id,
                                               std::function<void(const QString&)> done)>
        kimiSend;

private:
    // The route of the pop-up's current row; none before the page is built.
    std::optional<ModelRoute> route() const;
    // The report of the request id: its lines and its end reach the page
    // while that request is the current one.
    RouteReport reportFor(const QUuid& id);
    // Returns once the job is submitted, or at once when the user declines.
    std::expected<void, QString> startVideo(ModelRoute route, const QString& input, const QUuid& id);
    std::expected<void, InboxFailure> runBridge(const QStringList& arguments, const QString& input, const QUuid& id);
    void bridgeEnded(const QUuid& id, bool connection, const BridgeScript::End& end);
    void replyTripFailed();
    std::shared_ptr<ContextTrip> trip() const;
    // The send button, titled after the route ("run").
    CommandButton* runButton();
    // The caption over the prompt, which also names the prompt.
    void setInputCaption(const QString& text);

    Defaults& m_defaults;
    Host m_host;
    ModelRequest* m_request = nullptr;
    // Each named after its member without "m_".
    QComboBox* m_modelKind = nullptr;
    QLineEdit* m_modelID = nullptr;
    QLineEdit* m_endpoint = nullptr;
    QLineEdit* m_credential = nullptr; // this session only
    QLabel* m_delivery = nullptr;
    QLabel* m_inputLabel = nullptr;
    QPlainTextEdit* m_prompt = nullptr;
    QPlainTextEdit* m_answer = nullptr;
    QPointer<CommandButton> m_runButton;
    QAction* m_send = nullptr;
    QAction* m_cancel = nullptr;
    QAction* m_promptCommand = nullptr;
    QAction* m_connectInstalled = nullptr;
    std::optional<QUuid> m_connectRun;
    ModelNetwork* m_network = nullptr;
    CodexClient* m_codex = nullptr;
    HttpsRoute* m_https = nullptr;
    VideoPoller* m_video = nullptr;
    BridgeScript* m_bridge = nullptr;
};

} // namespace vantle::palette
