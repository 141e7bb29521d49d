#pragma once
// The Kimi Desktop route: no service is called. The installed Kimi Desktop
// application is opened (or brought forward), its one empty composer is
// found through the accessibility service, the prompt is written into it and
// read back, the composer is nudged with one typed space, and a moment later
// the application's own Send button is pressed. The reply is read in Kimi.

#include "palette/routes/Inbox.h"
#include "platform/Accessibility.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <expected>
#include <functional>

namespace vantle {
class KeySynth;
class Workspace;
struct RunningApplication;
} // namespace vantle

namespace vantle::palette {

class KimiDesktop {
public:
    // The desktop-file id used when the setting names none.
    static constexpr QLatin1String defaultDesktopId{"kimi-desktop"};
    static constexpr int elementLimit = 1500;
    static constexpr std::chrono::milliseconds messagingTimeout{1000};

    // What one send uses; all of it must outlive the send (about a second).
    struct Parts {
        Accessibility* ax = nullptr;
        Workspace* workspace = nullptr;
        KeySynth* keys = nullptr;
        QString desktopId = QString(defaultDesktopId);
        QPointer<QObject> context;       // the send's timers die with it
        std::chrono::milliseconds openPause{700};
        std::chrono::milliseconds sendPause{350};
        // Whether the request is still the current one; Send is pressed only
        // while it is (absent: always).
        std::function<bool()> stillCurrent;
    };

    static const QStringList& placeholders();
    static QString sendTitle() { return QStringLiteral("Send"); }

    // Failures known at once are returned; otherwise completion runs exactly
    // once, on the main thread, with the status text.
    static std::expected<void, InboxFailure> send(const QString& text, const Parts& parts,
                                                  std::function<void(const QString&)> completion);

    // Fills and verifies the composer of the running application and
    // schedules the press of Send.
    static std::expected<void, InboxFailure> submit(const QString& text, const AxApplication& app, const Parts& parts,
                                                    std::function<void(const QString&)> completion);

    // The element and its descendants, breadth first, at most elementLimit.
    static QList<AxElement> items(Accessibility& ax, const AxElement& root);
    // The element's value as text, trimmed; empty when there is none.
    static QString fieldValue(Accessibility& ax, const AxElement& element);
};

} // namespace vantle::palette
