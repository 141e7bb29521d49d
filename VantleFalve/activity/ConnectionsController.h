#pragma once
// The Connections window: one per process, made at launch and kept when
// closed. show() brings it up and checks all three providers. Each provider
// has one call at a time (a press while its call runs is dropped); a result
// that reports a procedure under way is checked again 2 s later while the
// window is on screen, at most one pending re-check per provider.

#include "VantleFalve/activity/ActivityServices.h"
#include "VantleFalve/activity/ConnectionRules.h"
#include "VantleFalve/activity/ConnectionsBackend.h"
#include "VantleFalve/activity/PasswordManager.h"
#include "VantleFalve/client/FalveRecords.h"

#include <QMargins>
#include <QObject>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace vantle {

class Clock;
class ClockTimer;
class ConnectionsModel;
class ConnectionsView;

struct ConnectionsControllerOptions {
    ConnectionsBackend* backend = nullptr;          // null: the server client's calls
    Clock* clock = nullptr;                         // null: the system clock
    std::chrono::milliseconds recheckDelay{2000};
    std::function<PasswordManager::Outcome()> openPasswordManager; // empty: PasswordManager::open
};

class ConnectionsController final : public QObject, public ConnectionsService {
    Q_OBJECT
public:
    using Options = ConnectionsControllerOptions;

    explicit ConnectionsController(Options options = {}, QObject* parent = nullptr);
    ~ConnectionsController() override;

    // Centres the window, brings it to the front and checks all three
    // providers (a provider whose call is still running keeps it).
    void show() override;

    void connectClaude() { perform(ConnectionProvider::Claude, ConnectionOperation::Connect); }
    void cancelClaude() { perform(ConnectionProvider::Claude, ConnectionOperation::Cancel); }
    void refreshClaude() { perform(ConnectionProvider::Claude, ConnectionOperation::Check); }
    void connectGrok() { perform(ConnectionProvider::Grok, ConnectionOperation::Connect); }
    void cancelGrok() { perform(ConnectionProvider::Grok, ConnectionOperation::Cancel); }
    void refreshGrok() { perform(ConnectionProvider::Grok, ConnectionOperation::Check); }
    void connectGemini() { perform(ConnectionProvider::Gemini, ConnectionOperation::Connect); }
    void cancelGemini() { perform(ConnectionProvider::Gemini, ConnectionOperation::Cancel); }
    void refreshGemini() { perform(ConnectionProvider::Gemini, ConnectionOperation::Check); }

    // One routine for all nine: dropped while the provider is busy.
    void perform(ConnectionProvider provider, ConnectionOperation operation);

    void applyClaude(const ClaudeConnectionStatus& status);
    void applyGrok(const GrokConnectionStatus& status);
    void applyGemini(const GeminiConnectionStatus& status);

    // Opens the desktop's password manager while Claude reports
    // "needs_keychain"; a failure stays in that state with its message.
    void openKeychainAccess();

    // The row's message for a failed call.
    static QString errorMessage(const std::optional<VantleAPIError>& error);

    ConnectionsModel& model() const { return *m_model; }
    // The window and its view, made on first use (show() or these).
    QWidget* window();
    ConnectionsView* view();
    bool recheckPending(ConnectionProvider provider) const;

private:
    void apply(ConnectionProvider provider);
    void windowWillClose();
    bool windowVisible() const;
    void buildWindow();

    class Window;

    Options m_options;
    Clock* m_clock;
    std::unique_ptr<ConnectionsBackend> m_ownBackend;
    ConnectionsBackend* m_backend;
    std::unique_ptr<ConnectionsModel> m_model;
    std::unique_ptr<QWidget> m_panel;
    std::optional<QMargins> m_frame; // the window manager's frame, once seen
    ConnectionsView* m_view = nullptr;             // owned by the panel
    std::array<std::unique_ptr<ClockTimer>, 3> m_polls; // claudePoll, grokPoll, geminiPoll
};

} // namespace vantle
