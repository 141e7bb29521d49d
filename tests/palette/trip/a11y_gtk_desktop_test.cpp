// Capture and placement in a GTK 3 application: a helper written with the
// toolkit's Python binding (Debian's python3, never another interpreter on
// PATH), its accessibility through the toolkit's AT-SPI bridge.
#include "a11y_apps.h"

using namespace vantle::test;

namespace {

class Gtk3 : public AppCases {
protected:
    static void SetUpTestSuite()
    {
        start(new HelperDriver(QStringLiteral("/usr/bin/python3"), {QStringLiteral(A11Y_GTK_HELPER)}),
              AppTraits{.windowTitle = QStringLiteral("GTK helper window")});
    }
};

VANTLE_APP_CASES(Gtk3)

} // namespace
