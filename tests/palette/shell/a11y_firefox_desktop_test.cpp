// Capture and placement in Firefox ESR: a page of fields served on loopback,
// one browser for the whole program, with accessibility forced on in a fresh
// profile.
#include "a11y_apps.h"

using namespace vantle::test;

namespace {

// SetUpTestSuite runs once for the suite, so its cases share one browser and must cope with what
// earlier cases left in it. The driver gets the command line, the environment and a function that
// fills the profile, and start() gets it together with the traits by which the cases are judged.
class Firefox : public AppCases {
protected:
    static void SetUpTestSuite()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("GNOME_ACCESSIBILITY"), QStringLiteral("1"));
        env.insert(QStringLiteral("MOZ_CRASHREPORTER_DISABLE"), QStringLiteral("1"));
        env.insert(QStringLiteral("MOZ_DISABLE_CONTENT_SANDBOX"), QStringLiteral("1"));
        auto* driver = new PageDriver(
            QStringLiteral("firefox-esr"),
            {QStringLiteral("--no-remote"), QStringLiteral("--new-instance"), QStringLiteral("--profile"),
             QStringLiteral("{profile}"), QStringLiteral("{url}")},
            env, [](const QString& profile) {
                // Firefox reads user.js from the profile at start-up, so the file must be written
                // before the browser is launched.
                QFile prefs(profile + QStringLiteral("/user.js"));
                // If the file cannot be written, the browser starts with its default settings.
                if (!prefs.open(QIODevice::WriteOnly))
                    return;
                // The value -1 turns accessibility on even when no assistive program is detected.
                // The start-up and welcome settings keep other pages away from the test page, and
                // proxy type 0 connects directly, as a loopback address needs.
                prefs.write("user_pref(\"accessibility.force_disabled\", -1);\n"
                            "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
                            "user_pref(\"browser.startup.page\", 0);\n"
                            "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
                            "user_pref(\"browser.aboutwelcome.enabled\", false);\n"
                            "user_pref(\"browser.newtabpage.enabled\", false);\n"
                            "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
                            "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n"
                            "user_pref(\"app.update.disabledForTesting\", true);\n"
                            "user_pref(\"network.proxy.type\", 0);\n");
            });
        start(driver, AppTraits{.richEditorTakesText = false,
                                .lineFeedInOneLineField = false,
                                .webPage = true,
                                .windowTitle = QStringLiteral("Fields page")});
    }
};

VANTLE_APP_CASES(Firefox)

} // namespace
