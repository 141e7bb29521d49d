/*
 * Collects the platform and display names into a DisplayChoice, then judges them: X11 by a trial
 * connection, Wayland by its variable alone, other platforms not at all.
 */
#include "platform/DisplayCheck.h"
#include "platform/QtOptions.h"

#include <xcb/xcb.h>

namespace vantle {

DisplayChoice DisplayChoice::fromProcess(const QStringList& arguments)
{
    DisplayChoice choice;
    choice.platform = qtOptionValue(arguments, QStringLiteral("platform"));
    // An empty option value counts as absent and falls through to the environment.
    if (choice.platform.isEmpty())
        choice.platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    choice.display = qtOptionValue(arguments, QStringLiteral("display"));
    if (choice.display.isEmpty())
        choice.display = qEnvironmentVariable("DISPLAY");
    choice.waylandDisplay = qEnvironmentVariable("WAYLAND_DISPLAY");
    return choice;
}

QString missingDisplayLine(const DisplayChoice& choice, const QString& otherwise)
{
    const auto line = [&otherwise](const QString& why) {
        // Both arguments are substituted in one pass, so a percent sequence inside a display name
        // is not expanded again.
        return QStringLiteral("no display: %1set DISPLAY or %2\n")
            .arg(why.isEmpty() ? QString() : why + QStringLiteral("; "), otherwise);
    };
    const QString& platform = choice.platform;
    // A prefix match, so a platform with options appended, such as "xcb:name=value", still counts
    // as X11.
    const bool x11 = platform.isEmpty() || platform.startsWith(QLatin1String("xcb"));
    if (platform.startsWith(QLatin1String("wayland")))
        return choice.waylandDisplay.isEmpty() ? line({}) : QString();
    if (!x11)
        return {}; // offscreen, minimal, vnc...: no display needed
    if (choice.display.isEmpty()) {
        if (platform.isEmpty() && !choice.waylandDisplay.isEmpty())
            return line(QStringLiteral("this Wayland session has no XWayland (DISPLAY is not set)"));
        return line({});
    }
    // The connection Qt's xcb plugin would make; an X server that refuses
    // this client (no authorisation) fails here as it would there.
    xcb_connection_t* connection = xcb_connect(choice.display.toLocal8Bit().constData(), nullptr);
    // xcb_connect returns a connection object even on failure, so the error is read first and the
    // object freed either way.
    const bool failed = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
    if (failed)
        return line(QStringLiteral("cannot open DISPLAY %1").arg(choice.display));
    return {};
}

} // namespace vantle
