// Capture and placement in Chromium: a page of fields served on loopback, one
// browser for the whole program, with the renderer's accessibility forced on.
#include "a11y_apps.h"

using namespace vantle::test;

namespace {

// Holds the suite's setup, which describes how Chromium is launched and what it supports;
// VANTLE_APP_CASES then takes the class by name.
class Chromium : public AppCases {
protected:
    // GoogleTest calls this once before the suite's first test, so one browser start serves the
    // cases that follow.
    static void SetUpTestSuite()
    {
        // A profile directory of its own stops the launch from being handed to a Chromium already
        // running on the default profile. The basic password store avoids a desktop keyring
        // prompt.
        QStringList arguments = {QStringLiteral("--force-renderer-accessibility"), QStringLiteral("--disable-gpu"),
                                 QStringLiteral("--no-first-run"), QStringLiteral("--disable-background-networking"),
                                 QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
                                 QStringLiteral("--no-default-browser-check"), QStringLiteral("--password-store=basic"),
                                 QStringLiteral("--user-data-dir={profile}"), QStringLiteral("{url}")};
        // Chromium refuses to run as root with its sandbox on. Prepending keeps {url} last, after
        // the switches.
        if (::geteuid() == 0)
            arguments.prepend(QStringLiteral("--no-sandbox"));
        start(new PageDriver(QStringLiteral("chromium"), arguments, QProcessEnvironment::systemEnvironment()),
              AppTraits{.richEditorTakesText = false,
                        .selectionAfterEmojiReadable = false,
                        .webPage = true,
                        .windowTitle = QStringLiteral("Fields page"),
                        .loadFactor = browserLoadFactor()});
    }
};

VANTLE_APP_CASES(Chromium)

} // namespace
