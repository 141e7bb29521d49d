// The palette's main road from a GTK 3 application to a web page in Firefox
// and back, on a private desktop (Xvfb, session bus and accessibility bus),
// through the real hot keys, workspace, accessibility layer and palette
// delegate. The source is the GTK helper's text view with a selection; the
// destination is a saved link to a page served over HTTPS on loopback, whose
// editor takes the focus once loaded, opened by the trip in Firefox ESR (a
// fresh profile that trusts this run's certificate). Ctrl+Alt+Space pressed
// through XTest, held a moment as a person holds it, hands the selection
// over; text typed in the page comes back on Ctrl+Alt+BackSpace after the
// source selection. Both ends are read back from the applications
// themselves: the page through its command channel, the GTK field through
// the helper.
#include "tests/palette/trip/a11y_apps.h"
#include "palette/pages/ToolsPage.h"
#include "palette/app/AppDelegate.h"
#include "palette/app/BrindelWindow.h"
#include "palette/trip/ContextTrip.h"
#include "platform/Defaults.h"
#include "platform/Workspace.h"

#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <iostream>

using namespace vantle;
using namespace vantle::palette;
using vantle::test::HelperDriver;
using vantle::test::PageChannel;

namespace {

bool runs(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

bool write(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// A certificate for 127.0.0.1 made for this run, with its key, and the
// authority that signed it (which the browser profile is made to trust).
struct Identity {
    QSslCertificate certificate;
    QSslKey key;
    QString authorityFile;
};

std::optional<Identity> makeIdentity(const QString& dir)
{
    const auto path = [&](const char* name) { return dir + u'/' + QLatin1String(name); };
    auto newKey = [&](const QString& keyFile) {
        return QStringList{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                           QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                           QStringLiteral("-keyout"), keyFile};
    };
    if (!write(path("tls.cnf"), "[req]\ndistinguished_name = name\nprompt = no\n"
                                "[name]\nCN = Vantle test authority\n"
                                "[authority]\nbasicConstraints = critical, CA:TRUE\n"
                                "keyUsage = critical, keyCertSign, cRLSign\n"
                                "subjectKeyIdentifier = hash\n"
                                "[server]\nbasicConstraints = critical, CA:FALSE\n"
                                "keyUsage = critical, digitalSignature, keyEncipherment\n"
                                "extendedKeyUsage = serverAuth\nsubjectAltName = IP:127.0.0.1\n"
                                "authorityKeyIdentifier = keyid\n")
        || !runs(QStringLiteral("openssl"),
                 QStringList{QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-config"), path("tls.cnf"),
                             QStringLiteral("-extensions"), QStringLiteral("authority"), QStringLiteral("-days"),
                             QStringLiteral("2"), QStringLiteral("-out"), path("authority.pem")}
                     + newKey(path("authority.key")))
        || !runs(QStringLiteral("openssl"),
                 QStringList{QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-config"), path("tls.cnf"),
                             QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-out"),
                             path("server.csr")}
                     + newKey(path("server.key")))
        || !runs(QStringLiteral("openssl"),
                 {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), path("server.csr"),
                  QStringLiteral("-CA"), path("authority.pem"), QStringLiteral("-CAkey"), path("authority.key"),
                  QStringLiteral("-set_serial"), QStringLiteral("2"), QStringLiteral("-days"), QStringLiteral("2"),
                  QStringLiteral("-extfile"), path("tls.cnf"), QStringLiteral("-extensions"),
                  QStringLiteral("server"), QStringLiteral("-out"), path("server.pem")}))
        return std::nullopt;
    QFile certificate(path("server.pem"));
    QFile key(path("server.key"));
    if (!certificate.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
        return std::nullopt;
    Identity identity{QSslCertificate(certificate.readAll()), QSslKey(key.readAll(), QSsl::Ec),
                      path("authority.pem")};
    if (identity.certificate.isNull() || identity.key.isNull())
        return std::nullopt;
    return identity;
}

// A Firefox profile with accessibility on, no first-run pages, and this
// run's authority trusted for web servers.
bool prepareProfile(const QString& profile, const QString& authorityFile)
{
    const QString db = QStringLiteral("sql:") + profile;
    return QDir().mkpath(profile)
        && write(profile + QStringLiteral("/user.js"), vantle::test::firefoxTestPrefs)
        && runs(QStringLiteral("certutil"), {QStringLiteral("-N"), QStringLiteral("-d"), db,
                                             QStringLiteral("--empty-password")})
        && runs(QStringLiteral("certutil"), {QStringLiteral("-A"), QStringLiteral("-d"), db, QStringLiteral("-n"),
                                             QStringLiteral("vantle-test"), QStringLiteral("-t"),
                                             QStringLiteral("C,,"), QStringLiteral("-i"), authorityFile});
}

// The processes started with the profile (the palette starts Firefox, not
// the test), ended when the test ends, before the profile goes away.
class BrowserOfProfile {
public:
    explicit BrowserOfProfile(QString profile) : m_profile(std::move(profile)) {}
    ~BrowserOfProfile()
    {
        for (int signal : {SIGTERM, SIGKILL}) {
            const QList<pid_t> running = processes();
            for (pid_t pid : running)
                ::kill(pid, signal);
            if (QTest::qWaitFor([&] { return processes().isEmpty(); }, 10000))
                return;
        }
    }

private:
    QList<pid_t> processes() const
    {
        QList<pid_t> out;
        QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            it.next();
            bool number = false;
            const pid_t pid = it.fileName().toInt(&number);
            if (!number)
                continue;
            QFile cmdline(it.filePath() + QStringLiteral("/cmdline"));
            if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().split('\0').contains(m_profile.toUtf8()))
                out << pid;
        }
        return out;
    }

    QString m_profile;
};

bool xdotool(const QStringList& arguments) { return vantle::test::xdotool(arguments).has_value(); }

// Presses a key combination as a person does: held for a moment, then let
// go (modifiers first down, last up). X gives the keys to the palette for as
// long as they are held, and a GTK window counts itself unfocused meanwhile.
bool pressAsAPerson(const QString& keys)
{
    return xdotool({QStringLiteral("keydown"), keys}) && (QTest::qWait(250), true)
        && xdotool({QStringLiteral("keyup"), keys});
}

} // namespace

TEST(TripDesktop, AGtkSelectionTravelsToAWebPageInFirefoxAndBack)
{
    QElapsedTimer took;
    took.start();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString profile = home.filePath(QStringLiteral("firefox"));
    const auto identity = makeIdentity(home.path());
    ASSERT_TRUE(identity.has_value());
    ASSERT_TRUE(prepareProfile(profile, identity->authorityFile));
    BrowserOfProfile browser(profile);

    // The editor page, on https://127.0.0.1:<port>, saved as a link.
    PageChannel page;
    ASSERT_TRUE(page.serveTls(identity->certificate, identity->key));
    const QString link = page.url() + QStringLiteral("?focus=area");

    // Firefox as the user's browser, with the prepared profile.
    const QString applications = home.filePath(QStringLiteral("data/applications"));
    ASSERT_TRUE(QDir().mkpath(applications));
    ASSERT_TRUE(write(applications + QStringLiteral("/firefox-esr.desktop"),
                      QStringLiteral("[Desktop Entry]\nType=Application\nName=Firefox ESR\n"
                                     "Exec=/usr/lib/firefox-esr/firefox-esr --profile %1 %u\n"
                                     "StartupWMClass=firefox-esr\nCategories=Network;WebBrowser;\n"
                                     "MimeType=text/html;x-scheme-handler/http;x-scheme-handler/https;\n")
                          .arg(profile)
                          .toUtf8()));
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("GNOME_ACCESSIBILITY", "1");
    qputenv("MOZ_CRASHREPORTER_DISABLE", "1");
    qputenv("MOZ_DISABLE_CONTENT_SANDBOX", "1");

    HelperDriver notes(QStringLiteral("/usr/bin/python3"), {QStringLiteral(A11Y_GTK_HELPER)});
    ASSERT_TRUE(notes.ready());

    AppDelegate::Parts parts;
    parts.bundlePath = home.filePath(QStringLiteral("Brindel.app"));
    parts.resourceDirectory = home.filePath(QStringLiteral("resources"));
    AppDelegate palette(parts);
    palette.defaults().setStringList(QStringLiteral("savedSites"), {link});
    palette.defaults().setString(QStringLiteral("preferredBrowser"), QStringLiteral("Firefox"));
    ASSERT_TRUE(palette.accessibility().requestTrust());
    palette.accessibility().setLoadFactor(vantle::test::browserLoadFactor());
    palette.buildWindow();
    palette.registerHotKeys();
    ASSERT_EQ(palette.toolsPage().findChild<QComboBox*>("browsers")->currentText(), QStringLiteral("Firefox"));

    // "beta" selected in the GTK text view, which is in front.
    ASSERT_TRUE(notes.set(QStringLiteral("area"), QStringLiteral("alpha beta gamma")));
    ASSERT_TRUE(notes.select(QStringLiteral("area"), 6, 4));
    ASSERT_TRUE(notes.focus(QStringLiteral("area")));
    ASSERT_TRUE(vantle::test::focusWindowOf(notes.pid()));
    ASSERT_TRUE(vantle::test::waitForSelection(palette.workspace(), palette.accessibility(), notes.pid(),
                                               QStringLiteral("beta")));

    // The page is the remembered destination, in automatic mode: the key
    // hands the selection straight over.
    palette.session().refreshTargets();
    const auto target = std::find_if(palette.session().targets().cbegin(), palette.session().targets().cend(),
                                     [&](const AppTarget& t) { return t.url == QUrl(link); });
    ASSERT_NE(target, palette.session().targets().cend());
    ASSERT_EQ(target->kind, AppTarget::Kind::destination);
    palette.defaults().setString(QStringLiteral("brindelDestination"), target->identity());

    ASSERT_TRUE(pressAsAPerson(QStringLiteral("ctrl+alt+space")));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return palette.window->isVisible()
                || (palette.session().trip() && palette.session().trip()->phase() != ContextTrip::Phase::opening);
        },
        60000));
    ASSERT_NE(palette.session().trip(), nullptr) << "no hand-off: the palette opened (selection "
                                     << palette.session().selectedText().value_or(QStringLiteral("none")).toStdString() << ")";
    ASSERT_EQ(palette.session().trip()->phase(), ContextTrip::Phase::working) << int(palette.session().trip()->phase());
    EXPECT_EQ(palette.session().selectedText(), QStringLiteral("beta"));
    EXPECT_EQ(page.text(QStringLiteral("area")), QStringLiteral("beta"));
    EXPECT_FALSE(palette.window->isVisible()) << "the hand-off never shows the palette";

    // The user writes on in the page, then sends the draft back.
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"),
                         QStringLiteral(" and more")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.text(QStringLiteral("area")) == QStringLiteral("beta and more"); },
                                15000))
        << page.text(QStringLiteral("area")).toStdString();
    ASSERT_TRUE(pressAsAPerson(QStringLiteral("ctrl+alt+BackSpace")));

    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return notes.text(QStringLiteral("area")) == QStringLiteral("alpha beta\nbeta and more gamma"); }, 20000))
        << notes.text(QStringLiteral("area")).toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return palette.session().trip() == nullptr; }, 5000));
    const auto front = palette.workspace().frontmostApplication();
    ASSERT_TRUE(front.has_value());
    EXPECT_EQ(front->pid, notes.pid());
    EXPECT_EQ(page.text(QStringLiteral("area")), QStringLiteral("beta and more"));
    std::cout << "the trip out and back took " << took.elapsed() << " ms\n";
}
