#pragma once
// Capture and placement of text in real applications, shared by one test
// program per application (Firefox ESR, Chromium, a GTK 3 helper, the Qt
// helper). Each program starts its application once, drives its fields
// through a driver (the page's command channel for a browser, standard input
// for a helper), and runs the same cases through the AT-SPI layer and the
// field anchor, reading every result back from the application itself.
//
// Every field holds the same things in every application: "line" (one
// line), "area" (several lines), "rich" (a rich-text editor with two
// paragraphs, the second with a link), "search" and "secret" (a password).
#include "palette/trip/ContextSource.h"
#include "palette/trip/FieldAnchor.h"
#include "platform/AtspiAccessibility.h"
#include "platform/Workspace.h"
#include "support/TestHttpServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace vantle::test {

using Placement = FieldAnchor::Placement;

// The rich editor's text, its paragraphs joined with a line feed.
inline const QString richText = QStringLiteral("First paragraph\nSecond with a link here");

class AppDriver {
public:
    virtual ~AppDriver() = default;
    virtual bool ready() const = 0;
    // The process that owns the window and the accessible tree.
    virtual qint64 pid() const = 0;
    // Every field back to its first state.
    virtual bool reset() = 0;
    virtual bool focus(const QString& field) = 0;
    virtual bool set(const QString& field, const QString& text) = 0;
    // UTF-16 offsets; the rich editor's offsets count in richText.
    virtual bool select(const QString& field, int start, int length) = 0;
    virtual QString text(const QString& field) = 0;
    // Gives the application's window the keyboard focus.
    virtual bool focusWindow();
};

// Starts a process in a group of its own, ended as a whole.
inline void startInGroup(QProcess& process)
{
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.start();
}

inline void endGroup(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    const auto group = static_cast<pid_t>(process.processId());
    ::kill(-group, SIGTERM);
    if (!process.waitForFinished(3000)) {
        ::kill(-group, SIGKILL);
        process.waitForFinished(3000);
    }
    ::kill(-group, SIGKILL); // what the leader left behind
}

inline std::optional<QByteArray> xdotool(const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(15000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput().trimmed();
}

// Gives a window of the process the keyboard focus (there is no window
// manager on the private display to do it).
inline bool focusWindowOf(qint64 pid)
{
    // A window just shown may not take the focus yet: try for a while.
    return QTest::qWaitFor(
        [&] {
            return xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                            QStringLiteral("--pid"), QString::number(pid), QStringLiteral("windowfocus")})
                .has_value();
        },
        15000);
}

inline bool AppDriver::focusWindow() { return focusWindowOf(pid()); }

// A helper application driven line by line on standard input (see
// a11y_helper_app.cpp and a11y_gtk_helper.py).
class HelperDriver : public AppDriver {
public:
    HelperDriver(const QString& program, const QStringList& arguments = {},
                 const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        m_process.setProgram(program);
        m_process.setArguments(arguments);
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        startInGroup(m_process);
        m_ready = m_process.waitForStarted(10000) && readLine(20000).startsWith("ready ");
    }
    ~HelperDriver() override
    {
        if (m_process.state() != QProcess::NotRunning)
            ::kill(static_cast<pid_t>(m_process.processId()), SIGCONT);
        endGroup(m_process);
    }
    bool ready() const override { return m_ready; }
    qint64 pid() const override { return m_process.processId(); }
    bool reset() override { return command("reset") == "ok"; }
    bool focus(const QString& field) override { return command("focus " + field.toUtf8()) == "ok"; }
    bool set(const QString& field, const QString& text) override
    {
        return command("set " + field.toUtf8() + ' ' + text.toUtf8().toBase64()) == "ok";
    }
    bool select(const QString& field, int start, int length) override
    {
        return command("select " + field.toUtf8() + ' ' + QByteArray::number(start) + ' '
                       + QByteArray::number(length))
            == "ok";
    }
    QString text(const QString& field) override
    {
        const QByteArray answer = command("get " + field.toUtf8());
        return answer.startsWith("text ") ? QString::fromUtf8(QByteArray::fromBase64(answer.mid(5))) : QString();
    }
    // Inserts the helper's "late" field took and has not applied yet.
    int pendingInserts()
    {
        const QByteArray answer = command("pending late");
        return answer.startsWith("pending ") ? answer.mid(8).toInt() : -1;
    }
    void stop() { ::kill(static_cast<pid_t>(pid()), SIGSTOP); }
    void resume() { ::kill(static_cast<pid_t>(pid()), SIGCONT); }

private:
    QByteArray command(const QByteArray& line)
    {
        m_process.write(line + '\n');
        return readLine(5000);
    }
    QByteArray readLine(int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        while (!m_process.canReadLine() && t.elapsed() < timeoutMs)
            m_process.waitForReadyRead(50);
        return m_process.readLine().trimmed();
    }

    QProcess m_process;
    bool m_ready = false;
};

// a11y_page.html served from a loopback server, plain or over TLS, and the
// page's command channel: the page asks the server for its next command and
// posts the answer back. The page focuses the field named by "?focus=" once
// it is loaded.
class PageChannel {
public:
    PageChannel()
    {
        QFile page(QStringLiteral(VANTLE_SOURCE_DIR "/tests/palette/trip/a11y_page.html"));
        if (!page.open(QIODevice::ReadOnly))
            return;
        m_server.route("GET", QStringLiteral("/page.html"),
                       TestHttpServer::text(200, page.readAll(), "text/html; charset=utf-8"));
        m_server.route("GET", QStringLiteral("/favicon.ico"), TestHttpServer::empty(404));
        m_server.route("GET", QStringLiteral("/next"), [this](const TestHttpServer::Request&) {
            if (m_pending.isEmpty())
                return TestHttpServer::empty(204);
            return TestHttpServer::json(200, m_pending.takeFirst());
        });
        m_server.route("POST", QStringLiteral("/done"), [this](const TestHttpServer::Request& r) {
            const QJsonObject answer = QJsonDocument::fromJson(r.body).object();
            m_answers.insert(answer.value(QStringLiteral("seq")).toInt(),
                             answer.value(QStringLiteral("answer")).toString());
            return TestHttpServer::empty(200);
        });
        m_serving = m_server.isListening();
    }

    bool serving() const { return m_serving; }
    // Serves over TLS from now on, with that certificate and key.
    bool serveTls(const QSslCertificate& certificate, const QSslKey& key)
    {
        m_tls = true;
        m_serving = m_serving && m_server.listenTls(certificate, key);
        return m_serving;
    }
    QString url() const
    {
        return QStringLiteral("%1://127.0.0.1:%2/page.html")
            .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
            .arg(m_server.port());
    }

    std::optional<QString> call(QJsonObject command, int timeoutMs = 10000)
    {
        const int seq = ++m_seq;
        command.insert(QStringLiteral("seq"), seq);
        m_pending.push_back(QJsonDocument(command).toJson(QJsonDocument::Compact));
        if (!QTest::qWaitFor([&] { return m_answers.contains(seq); }, timeoutMs))
            return std::nullopt;
        return m_answers.take(seq);
    }
    bool reset() { return call({{"op", "reset"}, {"id", "line"}}) == QStringLiteral("ok"); }
    bool focus(const QString& field) { return call({{"op", "focus"}, {"id", field}}) == QStringLiteral("ok"); }
    bool set(const QString& field, const QString& text)
    {
        return call({{"op", "set"}, {"id", field}, {"text", text}}) == QStringLiteral("ok");
    }
    bool select(const QString& field, int start, int length)
    {
        return call({{"op", "select"}, {"id", field}, {"start", start}, {"end", start + length}})
            == QStringLiteral("ok");
    }
    QString text(const QString& field) { return call({{"op", "get"}, {"id", field}}).value_or(QString()); }

private:
    TestHttpServer m_server;
    QList<QByteArray> m_pending;
    QHash<int, QString> m_answers;
    int m_seq = 0;
    bool m_tls = false;
    bool m_serving = false;
};

// The first visible window with that title, once shown; empty when none.
inline QString windowNamed(const QString& title)
{
    return QString::fromLatin1(xdotool({QStringLiteral("search"), QStringLiteral("--sync"),
                                        QStringLiteral("--onlyvisible"), QStringLiteral("--name"), title})
                                   .value_or(QByteArray())
                                   .split('\n')
                                   .value(0));
}

// Firefox preferences for a test profile: accessibility on, no first-run or
// update pages, no proxy.
inline const QByteArray firefoxTestPrefs = "user_pref(\"accessibility.force_disabled\", -1);\n"
                                           "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
                                           "user_pref(\"browser.startup.page\", 0);\n"
                                           "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
                                           "user_pref(\"browser.aboutwelcome.enabled\", false);\n"
                                           "user_pref(\"browser.newtabpage.enabled\", false);\n"
                                           "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
                                           "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n"
                                           "user_pref(\"app.update.disabledForTesting\", true);\n"
                                           "user_pref(\"network.proxy.type\", 0);\n";

// Waits (bounded) until the process is frontmost and its focused field, in a
// window, has that selection, as the palette's capture will see it.
inline bool waitForSelection(Workspace& workspace, Accessibility& ax, qint64 pid, const QString& selection)
{
    return QTest::qWaitFor(
        [&] {
            const auto front = workspace.frontmostApplication();
            if (!front || front->pid != pid)
                return false;
            const auto anchor = FieldAnchor::focused(ax, front->accessibility());
            return anchor && anchor->selection() == selection && anchor->window();
        },
        15000);
}

// A browser showing the channel's page.
class PageDriver final : public AppDriver {
public:
    // program and arguments start the browser; "{url}" and "{profile}" in
    // the arguments stand for the page's address and a fresh profile folder.
    PageDriver(const QString& program, QStringList arguments, const QProcessEnvironment& environment,
               const std::function<void(const QString& profile)>& prepareProfile = {})
    {
        if (!m_page.serving())
            return;
        if (prepareProfile)
            prepareProfile(m_profile.path());
        for (QString& a : arguments) {
            a.replace(QStringLiteral("{url}"), url());
            a.replace(QStringLiteral("{profile}"), m_profile.path());
        }
        m_browser.setProgram(program);
        m_browser.setArguments(arguments);
        m_browser.setProcessEnvironment(environment);
        m_browser.setStandardOutputFile(QProcess::nullDevice());
        m_browser.setStandardErrorFile(m_profile.filePath(QStringLiteral("browser.log")));
        startInGroup(m_browser);
        // The page answers once it is loaded and running. The window names
        // the process that shows it (a browser may have started itself anew
        // for a fresh profile).
        m_ready = m_browser.waitForStarted(10000) && m_page.call({{"op", "ping"}, {"id", "line"}}, 60000).has_value();
        m_window = windowNamed(QStringLiteral("Fields page"));
        m_pid = xdotool({QStringLiteral("getwindowpid"), m_window}).value_or(QByteArray()).toLongLong();
        m_ready = m_ready && m_pid > 0;
    }
    ~PageDriver() override { endGroup(m_browser); }

    QString url() const { return m_page.url(); }
    bool ready() const override { return m_ready; }
    qint64 pid() const override { return m_pid; }
    bool focusWindow() override
    {
        return xdotool({QStringLiteral("windowfocus"), m_window}).has_value();
    }
    // Brings the page's window forward through the window manager.
    bool activateWindow()
    {
        return xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), m_window}).has_value();
    }
    bool reset() override { return m_page.reset(); }
    bool focus(const QString& field) override { return m_page.focus(field); }
    bool set(const QString& field, const QString& text) override { return m_page.set(field, text); }
    bool select(const QString& field, int start, int length) override { return m_page.select(field, start, length); }
    QString text(const QString& field) override { return m_page.text(field); }

private:
    PageChannel m_page;
    QTemporaryDir m_profile;
    QProcess m_browser;
    qint64 m_pid = 0;
    QString m_window;
    bool m_ready = false;
};

// What an application allows, where the cases differ.
struct AppTraits {
    // Text can be placed in the rich editor (browsers give its paragraphs as
    // embedded objects whose offsets cannot be written through).
    bool richEditorTakesText = true;
    // A selection after a character outside the Basic Multilingual Plane is
    // reported where it is (Chromium shifts its offsets; such a selection is
    // refused rather than taken wrongly).
    bool selectionAfterEmojiReadable = true;
    // An emoji can be written (Chromium, written with keys, drops the keys
    // of characters its keyboard map lacks: the write is then uncertain).
    bool writesEmoji = true;
    // The fields lie in a web page: context has the address, page text and links.
    bool webPage = false;
    QString windowTitle;
    // How much slower than usual the application may answer: the layer's
    // limits on it are stretched by this (Accessibility::setLoadFactor). A
    // browser on a loaded runner answers several times slower than on a
    // quiet one; VANTLE_TEST_LOAD_FACTOR in the environment overrides it.
    int loadFactor = 1;
};

// The factor the browsers' tests stretch the layer's limits by.
inline int browserLoadFactor()
{
    bool ok = false;
    const int set = qEnvironmentVariableIntValue("VANTLE_TEST_LOAD_FACTOR", &ok);
    return ok && set >= 1 ? set : 3;
}

// One application under test, started once for the whole program.
class AppCases : public ::testing::Test {
protected:
    static inline AtspiAccessibility* ax = nullptr;
    static inline AppDriver* app = nullptr;
    static inline AppTraits traits;

    // Call from SetUpTestSuite with the started application.
    static void start(AppDriver* driver, AppTraits t)
    {
        ax = new AtspiAccessibility(Clock::system());
        ax->requestTrust();
        ax->setLoadFactor(t.loadFactor);
        app = driver;
        traits = std::move(t);
        if (app->ready()) {
            EXPECT_TRUE(app->focusWindow()) << "no window of process " << app->pid();
        }
    }
    static void TearDownTestSuite()
    {
        delete app;
        app = nullptr;
        delete ax;
        ax = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(ax->isAvailable());
        ASSERT_TRUE(ax->isTrusted());
        ASSERT_TRUE(app->ready());
        ASSERT_TRUE(app->reset());
    }

    // Focuses a field, selects in it, and waits (bounded) until the layer
    // captures that field with that selection.
    std::optional<FieldAnchor> captureWith(const QString& field, int start, int length,
                                           std::function<bool(const FieldAnchor&)> captured = {})
    {
        // A browser applies a selection in steps (the range, then the caret):
        // the capture counts once its range and its text are both there.
        if (!captured)
            captured = [&](const FieldAnchor& a) {
                return a.range() == AxTextRange{start, length} && (length == 0 || a.selection().has_value());
            };
        EXPECT_TRUE(app->focus(field));
        EXPECT_TRUE(app->select(field, start, length));
        std::optional<FieldAnchor> anchor;
        QString why;
        const bool found = QTest::qWaitFor(
            [&] {
                const auto front = ax->frontmostApplication();
                if (!front || front->pid != app->pid()) {
                    why = QStringLiteral("frontmost is %1").arg(front ? front->pid : 0);
                    return false;
                }
                const auto capture = FieldAnchor::capture(*ax, *front);
                why = capture ? QString() : QStringLiteral("capture failed (%1)").arg(int(capture.error()));
                anchor = capture ? std::optional(*capture) : std::nullopt;
                return anchor && anchor->window() && captured(*anchor);
            },
            15000);
        EXPECT_TRUE(found) << why.toStdString() << ": no capture of " << field.toStdString() << " with " << start << "+" << length
                              << (anchor && anchor->range()
                                      ? QStringLiteral(", found %1+%2").arg(anchor->range()->location).arg(anchor->range()->length).toStdString()
                                      : std::string(anchor ? ", no range" : ", no anchor"));
        return found ? anchor : std::nullopt;
    }

    // A fresh capture of the same field: the caret where the last write left it.
    std::optional<FieldAnchor> again(const FieldAnchor& anchor) { return FieldAnchor::focused(*ax, anchor.app()); }

    void capturesAfterAnEmojiAndTypesAtTheCaret()
    {
        ASSERT_TRUE(app->set(QStringLiteral("line"), QStringLiteral("hi 😀 world end")));
        if (!traits.selectionAfterEmojiReadable) {
            ASSERT_TRUE(app->focus(QStringLiteral("line")));
            ASSERT_TRUE(app->select(QStringLiteral("line"), 6, 5));
            std::optional<FieldAnchor> refused;
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    const auto front = ax->frontmostApplication();
                    refused = front ? FieldAnchor::focused(*ax, *front) : std::nullopt;
                    return refused && refused->window() && !refused->range()
                        && refused->boundedDraft() == QStringLiteral("hi 😀 world end");
                },
                15000));
            ASSERT_TRUE(refused.has_value());
            EXPECT_FALSE(refused->selection().has_value());
            // Text is selected, but not as the application reports it: the
            // capture says so, for the palette to tell the user.
            EXPECT_TRUE(refused->selectionInexact());
            EXPECT_EQ(refused->insert(QStringLiteral("next"), refused), Placement::unavailable);
            EXPECT_EQ(app->text(QStringLiteral("line")), QStringLiteral("hi 😀 world end"));
            // Before the emoji, the same field's selection reads.
            const auto before = captureWith(QStringLiteral("line"), 0, 2);
            ASSERT_TRUE(before.has_value());
            EXPECT_EQ(before->selection(), QStringLiteral("hi"));
        }
        const auto anchor = traits.selectionAfterEmojiReadable ? captureWith(QStringLiteral("line"), 6, 5)
                                                               : std::optional<FieldAnchor>();
        if (anchor) {
        EXPECT_EQ(anchor->selection(), QStringLiteral("world"));
        EXPECT_EQ(ax->role(anchor->field()), AxRole::textField);
        EXPECT_FALSE(anchor->isBrowserChrome());
        EXPECT_EQ(anchor->boundedDraft(), QStringLiteral("hi 😀 world end"));
        EXPECT_TRUE(anchor->matches(*again(*anchor)));

        // A one-line field has no next line: the text follows after a space.
        const Placement after = anchor->insert(QStringLiteral("next"), anchor);
        EXPECT_EQ(after, Placement::inserted);
        EXPECT_EQ(app->text(QStringLiteral("line")), QStringLiteral("hi 😀 world next end"));
        } // anchor

        ASSERT_TRUE(app->set(QStringLiteral("line"), QStringLiteral("hi 😀 world end")));
        const auto caret = captureWith(QStringLiteral("line"), 11, 0);
        ASSERT_TRUE(caret.has_value());
        EXPECT_EQ(caret->insert(QStringLiteral("!")), Placement::inserted);
        EXPECT_EQ(app->text(QStringLiteral("line")), QStringLiteral("hi 😀 world! end"));
        // Where an application leaves the caret after a write is its own
        // affair (Qt's line edit moves it to the end): put it after the "!".
        const auto emoji = captureWith(QStringLiteral("line"), 12, 0);
        ASSERT_TRUE(emoji.has_value());
        if (traits.writesEmoji) {
            EXPECT_EQ(emoji->insert(QStringLiteral("🙂")), Placement::inserted);
            EXPECT_EQ(app->text(QStringLiteral("line")), QStringLiteral("hi 😀 world!🙂 end"));
        } else {
            // Typed keys for a character outside the keyboard map arrive or
            // not: the outcome says which, never a success without the text.
            const Placement placed = emoji->insert(QStringLiteral("🙂"));
            EXPECT_NE(placed, Placement::unavailable);
            EXPECT_EQ(placed == Placement::inserted,
                      app->text(QStringLiteral("line")) == QStringLiteral("hi 😀 world!🙂 end"));
        }
    }

    void insertsAfterTheSelectionAndNeverOverIt()
    {
        ASSERT_TRUE(app->set(QStringLiteral("area"), QStringLiteral("first line\nsecond 😀")));
        const auto origin = captureWith(QStringLiteral("area"), 6, 4);
        ASSERT_TRUE(origin.has_value());
        EXPECT_EQ(origin->selection(), QStringLiteral("line"));
        EXPECT_EQ(ax->role(origin->field()), AxRole::textArea);
        EXPECT_EQ(origin->insert(QStringLiteral("reply"), origin), Placement::inserted);
        EXPECT_EQ(app->text(QStringLiteral("area")), QStringLiteral("first line\nreply\nsecond 😀"));

        // The caret after the reply.
        const auto caret = again(*origin);
        ASSERT_TRUE(caret.has_value());
        EXPECT_EQ(caret->range(), (AxTextRange{16, 0}));
        EXPECT_EQ(caret->insert(QStringLiteral("!")), Placement::inserted);
        const QString placed = QStringLiteral("first line\nreply!\nsecond 😀");
        EXPECT_EQ(app->text(QStringLiteral("area")), placed);

        const auto selected = captureWith(QStringLiteral("area"), 0, 5);
        ASSERT_TRUE(selected.has_value());
        EXPECT_EQ(selected->insert(QStringLiteral("over")), Placement::unavailable);
        // A return whose selection moved since capture is refused too.
        ASSERT_TRUE(app->select(QStringLiteral("area"), 1, 2));
        EXPECT_EQ(origin->insert(QStringLiteral("late"), origin), Placement::unavailable);
        EXPECT_EQ(app->text(QStringLiteral("area")), placed);
    }

    // An answer as a model writes it: typographic quotes, a dash, an
    // ellipsis, accented letters, a combining mark, CJK, a right-to-left
    // word and emoji, more distinct characters than a keyboard map has spare
    // keys, each arriving as itself, after a selection in a text area and in
    // a one-line field.
    void placesEveryCharacterAsItself()
    {
        // A line break too, which a one-line field takes as a space.
        const QString answer = QStringLiteral("“Café” — naïve… Zoë’s résumé:\ne\u0301 日本語 مرحبا שלום 😀 ✓ «ok» ½ Ωµ ß 🙂");
        const struct {
            const char* field;
            QString separator;
        } cases[] = {{"area", QStringLiteral("\n")}, {"line", QStringLiteral(" ")}};
        for (const auto& c : cases) {
            const QString field = QString::fromLatin1(c.field);
            ASSERT_TRUE(app->set(field, QStringLiteral("héllo wörld end")));
            const auto origin = captureWith(field, 0, 11);
            ASSERT_TRUE(origin.has_value()) << c.field;
            EXPECT_EQ(origin->selection(), QStringLiteral("héllo wörld")) << c.field;
            EXPECT_EQ(origin->insert(answer, origin), Placement::inserted) << c.field;
            const QString placed = c.separator == QStringLiteral(" ") ? QString(answer).replace(QLatin1Char('\n'), QLatin1Char(' ')) : answer;
            EXPECT_EQ(app->text(field), QStringLiteral("héllo wörld") + c.separator + placed + QStringLiteral(" end"))
                << c.field;
        }
    }

    void capturesTheRichEditorsOwnText()
    {
        // "paragraph" at the end of the first paragraph, "Second" at the start of the next.
        const QString selected = QStringLiteral("paragraph\nSecond");
        const auto anchor = captureWith(QStringLiteral("rich"), 6, 16, [&](const FieldAnchor& a) {
            return a.selection() == selected || a.range() == AxTextRange{6, 16};
        });
        ASSERT_TRUE(anchor.has_value());
        EXPECT_EQ(anchor->selection(), selected);
        EXPECT_EQ(anchor->boundedDraft().value_or(richText), richText);
        const QVariantMap context = anchor->contextSource();
        EXPECT_EQ(context.value(QStringLiteral("selection")), QStringLiteral("paragraph\nSecond"));
        EXPECT_TRUE(context.value(QStringLiteral("body")).toString().startsWith(richText))
            << context.value(QStringLiteral("body")).toString().toStdString();

        const Placement placed = anchor->insert(QStringLiteral("reply"), anchor);
        if (traits.richEditorTakesText) {
            EXPECT_EQ(placed, Placement::inserted);
            EXPECT_EQ(app->text(QStringLiteral("rich")),
                      QStringLiteral("First paragraph\nSecond\nreply with a link here"));
        } else {
            EXPECT_EQ(placed, Placement::unavailable);
            EXPECT_EQ(app->text(QStringLiteral("rich")), richText);
        }
    }

    void refusesSearchAndPasswordFields()
    {
        ASSERT_TRUE(app->set(QStringLiteral("search"), QStringLiteral("query")));
        const auto search = captureWith(QStringLiteral("search"), 5, 0);
        ASSERT_TRUE(search.has_value());
        EXPECT_EQ(ax->subrole(search->field()), AxSubrole::searchField);
        EXPECT_EQ(search->insert(QStringLiteral("more")), Placement::unavailable);
        EXPECT_EQ(app->text(QStringLiteral("search")), QStringLiteral("query"));

        ASSERT_TRUE(app->set(QStringLiteral("secret"), QStringLiteral("hunter2")));
        ASSERT_TRUE(app->focus(QStringLiteral("secret")));
        std::optional<FieldAnchor::CaptureFailure> failure;
        (void)QTest::qWaitFor(
            [&] {
                const auto front = ax->frontmostApplication();
                if (!front || front->pid != app->pid())
                    return false;
                const auto anchor = FieldAnchor::capture(*ax, *front);
                failure = anchor ? std::nullopt : std::optional(anchor.error());
                return failure == FieldAnchor::CaptureFailure::secureField;
            },
            15000);
        EXPECT_EQ(failure, FieldAnchor::CaptureFailure::secureField);
    }

    void gathersContext()
    {
        ASSERT_TRUE(app->set(QStringLiteral("area"), QStringLiteral("draft 😀 text")));
        const auto anchor = captureWith(QStringLiteral("area"), 0, 5);
        ASSERT_TRUE(anchor.has_value());
        const QVariantMap c = anchor->contextSource();
        EXPECT_FALSE(c.value(QStringLiteral("app")).toString().isEmpty());
        EXPECT_EQ(c.value(QStringLiteral("selection")), QStringLiteral("draft"));
        EXPECT_TRUE(c.value(QStringLiteral("title")).toString().contains(traits.windowTitle))
            << c.value(QStringLiteral("title")).toString().toStdString();
        const QString body = c.value(QStringLiteral("body")).toString();
        EXPECT_TRUE(body.startsWith(QStringLiteral("draft 😀 text"))) << body.toStdString();
        if (traits.webPage) {
            const auto* page = dynamic_cast<PageDriver*>(app);
            ASSERT_NE(page, nullptr);
            EXPECT_EQ(c.value(QStringLiteral("web")), page->url());
            EXPECT_TRUE(body.contains(QStringLiteral("\nVisible page excerpts\n"))) << body.toStdString();
            // A link's text is part of the page's text, and its address a link.
            const QString& flat = body;
            for (const QString& part : {QStringLiteral("Static paragraph with a "), QStringLiteral("visible link"),
                                        QStringLiteral(" and text.")})
                EXPECT_TRUE(flat.contains(part)) << body.toStdString();
            EXPECT_FALSE(body.contains(QChar(0xFFFC)));
            EXPECT_TRUE(c.value(QStringLiteral("links")).toStringList().contains(
                QStringLiteral("https://example.com/static")));
            EXPECT_EQ(c.value(QStringLiteral("truncated")), true);
        } else {
            EXPECT_EQ(body, QStringLiteral("draft 😀 text"));
            EXPECT_EQ(c.value(QStringLiteral("truncated")), false);
            EXPECT_FALSE(c.contains(QStringLiteral("web")));
        }
    }
};

// The cases, for a test suite class derived from AppCases.
#define VANTLE_APP_CASES(Suite)                                                                      \
    TEST_F(Suite, CapturesAfterAnEmojiAndTypesAtTheCaret) { capturesAfterAnEmojiAndTypesAtTheCaret(); } \
    TEST_F(Suite, InsertsAfterTheSelectionAndNeverOverIt) { insertsAfterTheSelectionAndNeverOverIt(); } \
    TEST_F(Suite, PlacesEveryCharacterAsItself) { placesEveryCharacterAsItself(); }                   \
    TEST_F(Suite, CapturesTheRichEditorsOwnText) { capturesTheRichEditorsOwnText(); }                 \
    TEST_F(Suite, RefusesSearchAndPasswordFields) { refusesSearchAndPasswordFields(); }               \
    TEST_F(Suite, GathersContext) { gathersContext(); }

} // namespace vantle::test
