// Capture and placement in Firefox ESR: a page of fields served on loopback,
// one browser for the whole program, with accessibility forced on in a fresh
// profile.
#include "a11y_apps.h"

using namespace vantle::test;

namespace {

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
                QFile prefs(profile + QStringLiteral("/user.js"));
                if (!prefs.open(QIODevice::WriteOnly))
                    return;
                prefs.write(firefoxTestPrefs);
            });
        start(driver, AppTraits{.richEditorTakesText = false,
                                .webPage = true,
                                .windowTitle = QStringLiteral("Fields page"),
                                .loadFactor = browserLoadFactor()});
    }
};

VANTLE_APP_CASES(Firefox)

} // namespace
