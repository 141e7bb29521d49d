#pragma once
// The palette's plain hand-off: the chosen destination opened as an
// application or in the preferred browser, with or without a trip carrying
// the captured selection; the reviewed text copied on the way; and the work
// board of the companion app. It holds no controls of its own: it reads the
// capture and the chosen destination from the capture session, and what it
// reads of the pages and does to the window comes through its Hooks.

#include "palette/destinations/AppTarget.h"
#include "platform/Accessibility.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <expected>
#include <functional>
#include <optional>

class QAction;

namespace vantle {
class ChildProcess;
class Defaults;
class Workspace;
} // namespace vantle

namespace vantle::palette {

class CaptureSession;

class PlainHandoff final : public QObject {
    Q_OBJECT
public:
    // What the hand-off uses of the palette around it.
    struct Hooks {
        Defaults* defaults = nullptr;               // the remembered destination, the focus check's outcome
        QString resourceDirectory;                  // where the work board's script lies
        std::function<Workspace&()> workspace;      // opening applications and websites
        std::function<void(const QString&)> status; // the palette's status line
        std::function<void()> presentWindow;
        std::function<void()> hideWindow;
        // The tools page is the one on screen (its conversation link wins).
        std::function<bool()> toolsShown;
        std::function<QString()> browserTitle;     // the browser chosen on the tools page
        std::function<QString()> handoffText;      // the text to hand off
        std::function<QString()> conversationLink; // the tools page's exact link
        // The capture, the chosen destination and the trip that carries a
        // selection.
        CaptureSession* session = nullptr;
        // The search page's selected target, if any.
        std::function<std::optional<AppTarget>()> selectedTarget;
        std::function<void()> showSearch;
        std::function<void(const AppTarget&)> syncRow;
        std::function<void()> showContext;
    };

    explicit PlainHandoff(Hooks hooks, QObject* parent = nullptr);
    ~PlainHandoff() override;

    // The open key confirmed on the home view, "Falve" and a straight hand-off.
    void brindelFalve();
    // "Falve now" / "Open link" (copy false) and "Copy and falve" (copy true).
    void openTarget(bool copy);
    // Opens a website in the preferred browser; the error's text when no
    // browser would open it.
    std::expected<void, QString> openWeb(const QUrl& url);
    void openOriginalActivity();

    // The hand-off's commands, for the buttons and the menu that show them:
    // brindelFalve, openTarget(false), openTarget(true) and
    // openOriginalActivity.
    QAction* falveAction() const { return m_falve; }
    QAction* openAction() const { return m_open; }
    QAction* copyOpenAction() const { return m_copyOpen; }
    QAction* workBoardAction() const { return m_workBoard; }

    std::chrono::milliseconds focusCheckDelay{550};
    // The main app's Python, which runs the work board.
    QString workBoardPython{QStringLiteral("/opt/Vantle.app/Contents/Resources/python/bin/python3.12")};

private:
    void openApplicationTarget(const AppTarget& target);
    Hooks m_hooks;
    QPointer<ChildProcess> m_workBoardRun;
    QAction* m_falve = nullptr;
    QAction* m_open = nullptr;
    QAction* m_copyOpen = nullptr;
    QAction* m_workBoard = nullptr;
};

} // namespace vantle::palette
