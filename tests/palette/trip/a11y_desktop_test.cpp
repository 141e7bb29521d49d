// The AT-SPI layer and the field anchor against a real Qt application on a
// private X display, session bus and accessibility bus: capture of its
// focused field and selection, verified insertion read back from the
// application itself, refusal of its password field, and a clean time-out
// when it stops answering; then the cases shared with the other
// applications, against one helper for all of them.
#include "a11y_apps.h"
#include "palette/trip/PlacementWatch.h"
#include "support/Wait.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

#include <dbus/dbus.h>

using namespace vantle;
using namespace vantle::test;

namespace {

class HelperApp : public HelperDriver {
public:
    explicit HelperApp(const QStringList& arguments = {}) : HelperDriver(QStringLiteral(A11Y_HELPER_APP), arguments) {}
};

// The calls of the text interface (its methods and properties) that go over
// the accessibility bus, as a monitor of the bus sees them: "<member>
// <object path>" each.
class TextCallMonitor {
public:
    TextCallMonitor()
    {
        const QDBusMessage reply = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
            QStringLiteral("GetAddress")));
        const QByteArray address = reply.arguments().value(0).toString().toUtf8();
        DBusError error;
        dbus_error_init(&error);
        m_connection = address.isEmpty() ? nullptr : dbus_connection_open_private(address.constData(), &error);
        if (m_connection && dbus_bus_register(m_connection, &error)) {
            DBusMessage* become = dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS,
                                                               DBUS_INTERFACE_MONITORING, "BecomeMonitor");
            DBusMessageIter args;
            DBusMessageIter rules;
            dbus_message_iter_init_append(become, &args);
            dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING_AS_STRING, &rules);
            for (const char* rule : {"type='method_call',interface='org.a11y.atspi.Text'",
                                     "type='method_call',interface='org.freedesktop.DBus.Properties',"
                                     "arg0='org.a11y.atspi.Text'"})
                dbus_message_iter_append_basic(&rules, DBUS_TYPE_STRING, &rule);
            dbus_message_iter_close_container(&args, &rules);
            const dbus_uint32_t flags = 0;
            dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &flags);
            DBusMessage* answer = dbus_connection_send_with_reply_and_block(m_connection, become, 5000, &error);
            dbus_message_unref(become);
            m_ready = answer && dbus_message_get_type(answer) == DBUS_MESSAGE_TYPE_METHOD_RETURN;
            if (answer)
                dbus_message_unref(answer);
            dbus_connection_add_filter(m_connection, &TextCallMonitor::seen, this, nullptr);
        }
        dbus_error_free(&error);
    }
    ~TextCallMonitor()
    {
        if (m_connection) {
            dbus_connection_close(m_connection);
            dbus_connection_unref(m_connection);
        }
    }
    bool ready() const { return m_ready; }
    // The calls seen so far.
    const QStringList& calls()
    {
        if (m_connection) {
            dbus_connection_read_write(m_connection, 0);
            while (dbus_connection_dispatch(m_connection) == DBUS_DISPATCH_DATA_REMAINS) {
            }
        }
        return m_calls;
    }

private:
    static DBusHandlerResult seen(DBusConnection*, DBusMessage* message, void* self)
    {
        if (dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_METHOD_CALL)
            static_cast<TextCallMonitor*>(self)->m_calls << QString::fromUtf8(dbus_message_get_member(message))
                    + QLatin1Char(' ') + QString::fromUtf8(dbus_message_get_path(message));
        return DBUS_HANDLER_RESULT_HANDLED;
    }

    DBusConnection* m_connection = nullptr;
    bool m_ready = false;
    QStringList m_calls;
};

// An element's object path (its key is "<bus name>|<path>").
QString pathOf(const AxElement& element) { return element.key().section(QLatin1Char('|'), 1); }

class AtspiDesktop : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ax = new AtspiAccessibility(Clock::system());
    }
    static void TearDownTestSuite()
    {
        delete ax;
    }

    void SetUp() override
    {
        ASSERT_TRUE(ax->isAvailable());
        ASSERT_TRUE(ax->requestTrust());
        helper = std::make_unique<HelperApp>();
        ASSERT_TRUE(helper->ready());
    }
    void TearDown() override
    {
        // The helper is gone when the test is: nothing is left running.
        const auto pid = static_cast<pid_t>(helper ? helper->pid() : 0);
        helper.reset();
        if (pid > 0) {
            EXPECT_NE(::kill(pid, 0), 0);
        }
    }

    // Focuses a field of the helper and waits until it can be captured.
    std::optional<FieldAnchor> focusAndCapture(const char* field)
    {
        EXPECT_TRUE(helper->focus(field));
        std::optional<FieldAnchor> anchor;
        (void)QTest::qWaitFor(
            [&] {
                const auto front = ax->frontmostApplication();
                if (!front || front->pid != helper->pid())
                    return false;
                anchor = FieldAnchor::focused(*ax, *front);
                return anchor.has_value() && anchor->window().has_value();
            },
            15000);
        return anchor;
    }

    static inline AtspiAccessibility* ax = nullptr;
    std::unique_ptr<HelperApp> helper;
};

} // namespace

TEST_F(AtspiDesktop, CapturesTheFocusedFieldAndItsSelection)
{
    ASSERT_TRUE(helper->set("line", QStringLiteral("hello world 😀 end")));
    ASSERT_TRUE(helper->select("line", 6, 8)); // "world 😀"
    const auto anchor = focusAndCapture("line");
    ASSERT_TRUE(anchor.has_value());
    EXPECT_EQ(anchor->app().pid, helper->pid());
    EXPECT_EQ(anchor->selection(), QStringLiteral("world 😀"));
    EXPECT_EQ(anchor->range(), (AxTextRange{6, 8}));
    EXPECT_EQ(ax->role(anchor->field()), AxRole::textField);
    EXPECT_FALSE(anchor->isBrowserChrome());
    EXPECT_FALSE(anchor->isEmptyEditor());
    EXPECT_EQ(anchor->boundedDraft(), QStringLiteral("hello world 😀 end"));
    // The same field captured again is the same field.
    EXPECT_TRUE(anchor->matches(*FieldAnchor::focused(*ax, anchor->app())));
}

TEST_F(AtspiDesktop, FollowsFocusEventsThroughTheEventLoop)
{
    ASSERT_TRUE(focusAndCapture("line").has_value());
    const qint64 before = ax->focusEventCount();
    ASSERT_TRUE(helper->focus("area"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return ax->focusEventCount() > before; }, 10000));
    const auto anchor = FieldAnchor::focused(*ax, *ax->frontmostApplication());
    ASSERT_TRUE(anchor.has_value());
    EXPECT_EQ(ax->role(anchor->field()), AxRole::textArea);
}

// Questions asked ahead of a capture are taken only for the field that has
// the focus when it reads: with the focus moved meanwhile, to another field
// of the window or to another window, the capture reads the field focused
// now. (A layer on a clock that stands still, so that they never age out.)
TEST_F(AtspiDesktop, QuestionsAskedAheadAreDroppedOnceTheFocusMoved)
{
    ManualClock still;
    AtspiAccessibility layer(still);
    ASSERT_TRUE(helper->set("line", QStringLiteral("one line")));
    ASSERT_TRUE(helper->set("area", QStringLiteral("two\nlines")));
    ASSERT_TRUE(helper->set("note", QStringLiteral("a note")));
    const auto focusOn = [&](const char* field) {
        const qint64 before = layer.focusEventCount();
        return helper->focus(field) && QTest::qWaitFor([&] { return layer.focusEventCount() > before; }, 10000);
    };
    for (const auto& [field, text] :
         {std::pair{"area", QStringLiteral("two\nlines")}, std::pair{"note", QStringLiteral("a note")}}) {
        SCOPED_TRACE(field);
        ASSERT_TRUE(focusOn("line"));
        const auto front = layer.frontmostApplication();
        ASSERT_TRUE(front.has_value());
        const auto first = FieldAnchor::focused(layer, *front);
        ASSERT_TRUE(first.has_value());
        ASSERT_EQ(first->text(), QStringLiteral("one line"));
        layer.prepareFocusedField(*front);
        ASSERT_TRUE(focusOn(field));
        const auto anchor = FieldAnchor::focused(layer, *front);
        ASSERT_TRUE(anchor.has_value());
        EXPECT_EQ(anchor->text(), text);
        EXPECT_NE(anchor->field(), first->field());
    }
}

TEST_F(AtspiDesktop, FindsTheFocusedFieldWithoutFocusEvents)
{
    const auto seen = focusAndCapture("area");
    ASSERT_TRUE(seen.has_value());
    // A layer that has not heard a single focus event searches the active window.
    AtspiAccessibility fresh(Clock::system());
    ASSERT_EQ(fresh.focusEventCount(), 0);
    const auto front = fresh.frontmostApplication();
    ASSERT_TRUE(front.has_value());
    const auto anchor = FieldAnchor::focused(fresh, *front);
    ASSERT_TRUE(anchor.has_value());
    EXPECT_EQ(anchor->field(), seen->field());
    EXPECT_EQ(fresh.role(anchor->field()), AxRole::textArea);
}

TEST_F(AtspiDesktop, EachCaptureTakesTheWindowActiveThen)
{
    // Two windows of one application, active in turn: a capture names the
    // window its field is in at that moment, not one an earlier capture saw.
    const auto first = focusAndCapture("line");
    ASSERT_TRUE(first.has_value());
    const auto second = focusAndCapture("note");
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(second->field(), first->field());
    ASSERT_TRUE(second->window().has_value());
    EXPECT_NE(*second->window(), *first->window());
    EXPECT_TRUE(ax->title(*second->window()).value_or(QString()).endsWith(QStringLiteral("(notes)")));
    EXPECT_FALSE(second->matches(*first));

    const auto again = focusAndCapture("line");
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again->window(), *first->window());
    EXPECT_TRUE(again->matches(*first));
}

TEST_F(AtspiDesktop, InsertsAfterTheSelectionAndReadsItBack)
{
    ASSERT_TRUE(helper->set("area", QStringLiteral("first 😀 line\nsecond")));
    ASSERT_TRUE(helper->select("area", 9, 4)); // "line"
    const auto origin = focusAndCapture("area");
    ASSERT_TRUE(origin.has_value());
    EXPECT_EQ(origin->selection(), QStringLiteral("line"));
    EXPECT_EQ(ax->role(origin->field()), AxRole::textArea);

    EXPECT_EQ(origin->insert(QStringLiteral("reply 🙂"), origin), Placement::inserted);
    EXPECT_EQ(helper->text("area"), QStringLiteral("first 😀 line\nreply 🙂\nsecond"));

    // Nothing selected now: typing at the caret works, over a selection it does not.
    const auto caret = FieldAnchor::focused(*ax, origin->app());
    ASSERT_TRUE(caret.has_value());
    EXPECT_EQ(caret->insert(QStringLiteral("!")), Placement::inserted);
    EXPECT_EQ(helper->text("area"), QStringLiteral("first 😀 line\nreply 🙂!\nsecond"));
    ASSERT_TRUE(helper->select("area", 0, 5));
    const auto selected = FieldAnchor::focused(*ax, origin->app());
    ASSERT_TRUE(selected.has_value());
    EXPECT_EQ(selected->insert(QStringLiteral("over")), Placement::unavailable);
    EXPECT_EQ(helper->text("area"), QStringLiteral("first 😀 line\nreply 🙂!\nsecond"));
}

// An application that answers an insert with success and applies it a while
// later gets the text once: the layer waits for it rather than typing the
// same text, and the whole field is compared after placing.
TEST_F(AtspiDesktop, AnInsertAppliedLateIsWrittenOnce)
{
    ASSERT_TRUE(helper->set("late", QStringLiteral("hello world")));
    ASSERT_TRUE(helper->select("late", 0, 5));
    const auto origin = focusAndCapture("late");
    ASSERT_TRUE(origin.has_value());
    ASSERT_EQ(origin->selection(), QStringLiteral("hello"));
    EXPECT_EQ(origin->insert(QStringLiteral("= late ✓"), origin), Placement::inserted);
    // Whatever the field took is applied before it is judged.
    ASSERT_WAIT_EQ(helper->pendingInserts(), 0, 5000);
    EXPECT_EQ(helper->text("late"), QStringLiteral("hello\n= late ✓ world"));
}

// Later than the layer waits for it, the insert meets the typed text: the
// field, watched a while after placing, stops reading as placed, and the
// outcome is uncertain. Two copies are never a success, and nothing is
// deleted from the field on a guess.
TEST_F(AtspiDesktop, AnInsertAppliedLaterStillIsNeverTwoCopiesAndASuccess)
{
    helper = std::make_unique<HelperApp>(QStringList{QStringLiteral("--late"), QStringLiteral("3000")});
    ASSERT_TRUE(helper->ready());
    ASSERT_TRUE(helper->set("late", QStringLiteral("hello world")));
    ASSERT_TRUE(helper->select("late", 0, 5));
    const auto origin = focusAndCapture("late");
    ASSERT_TRUE(origin.has_value());
    ASSERT_EQ(origin->selection(), QStringLiteral("hello"));
    std::optional<QString> watch;
    Placement outcome = origin->insert(QStringLiteral("= late ✓"), origin, &watch);
    const QString once = QStringLiteral("hello\n= late ✓ world");
    if (outcome == Placement::inserted && watch) {
        EXPECT_EQ(*watch, once);
        bool ended = false;
        palette::PlacementWatch::start(*origin, *watch, Clock::system(), nullptr, [&](Placement settled) {
            outcome = settled;
            ended = true;
        });
        ASSERT_WAIT_TRUE(ended, FieldAnchor::settleTime.count() + 5000);
    }
    ASSERT_WAIT_EQ(helper->pendingInserts(), 0, 10000);
    const QString text = helper->text("late");
    EXPECT_NE(outcome, Placement::unavailable);
    EXPECT_TRUE(outcome == Placement::uncertain || text == once)
        << "reported inserted with: " << text.toStdString();
    // Whatever landed stays: two copies here, none taken away.
    EXPECT_EQ(text, QStringLiteral("hello\n= late ✓\n= late ✓ world"));
}

// An application that ignores an insert it answered with success, and whose
// text reads empty for a moment after it (longer than the wait for an
// insert to show): the field is read again until it reads as before, and
// the text is typed, once.
TEST_F(AtspiDesktop, AFieldThatReadsEmptyForAMomentAfterAnIgnoredInsertIsTypedInto)
{
    helper = std::make_unique<HelperApp>(QStringList{QStringLiteral("--ignored-blank"), QStringLiteral("1700")});
    ASSERT_TRUE(helper->ready());
    ASSERT_TRUE(helper->set("late", QStringLiteral("hello world")));
    ASSERT_TRUE(helper->select("late", 0, 5));
    const auto origin = focusAndCapture("late");
    ASSERT_TRUE(origin.has_value());
    EXPECT_EQ(origin->insert(QStringLiteral("= typed ✓"), origin), Placement::inserted);
    EXPECT_EQ(helper->text("late"), QStringLiteral("hello\n= typed ✓ world"));
}

TEST_F(AtspiDesktop, RefusesAReturnWhenTheSelectionMoved)
{
    ASSERT_TRUE(helper->set("line", QStringLiteral("abc def")));
    ASSERT_TRUE(helper->select("line", 4, 3));
    const auto origin = focusAndCapture("line");
    ASSERT_TRUE(origin.has_value());
    ASSERT_TRUE(helper->select("line", 0, 3));
    EXPECT_EQ(origin->insert(QStringLiteral("x"), origin), Placement::unavailable);
    EXPECT_EQ(helper->text("line"), QStringLiteral("abc def"));
}

TEST_F(AtspiDesktop, EmptyEditorAndContext)
{
    ASSERT_TRUE(helper->set("area", QString()));
    const auto anchor = focusAndCapture("area");
    ASSERT_TRUE(anchor.has_value());
    EXPECT_TRUE(anchor->isEmptyEditor());
    EXPECT_EQ(anchor->insert(QStringLiteral("typed")), Placement::inserted);
    EXPECT_EQ(helper->text("area"), QStringLiteral("typed"));
    const QVariantMap context = anchor->contextSource();
    EXPECT_EQ(context.value(QStringLiteral("body")), QStringLiteral("typed"));
    EXPECT_EQ(context.value(QStringLiteral("title")), QStringLiteral("Helper window"));
    EXPECT_FALSE(context.value(QStringLiteral("app")).toString().isEmpty());
}

TEST_F(AtspiDesktop, RefusesThePasswordField)
{
    ASSERT_TRUE(helper->set("secret", QStringLiteral("hunter2")));
    ASSERT_TRUE(helper->focus("secret"));
    std::optional<FieldAnchor::CaptureFailure> failure;
    (void)QTest::qWaitFor(
        [&] {
            const auto front = ax->frontmostApplication();
            if (!front || front->pid != helper->pid())
                return false;
            const auto anchor = FieldAnchor::capture(*ax, *front);
            if (anchor)
                return false;
            failure = anchor.error();
            return failure == FieldAnchor::CaptureFailure::secureField;
        },
        15000);
    EXPECT_EQ(failure, FieldAnchor::CaptureFailure::secureField);
}

// Nothing of a password field's text interface is asked, while a capture of
// another field asks its text (which shows that the monitor sees the calls).
TEST_F(AtspiDesktop, APasswordFieldsTextIsNeverAsked)
{
    TextCallMonitor monitor;
    ASSERT_TRUE(monitor.ready());
    ASSERT_TRUE(helper->set("secret", QStringLiteral("hunter2")));
    ASSERT_TRUE(helper->set("line", QStringLiteral("in the open")));
    ASSERT_TRUE(helper->focus("secret"));
    std::optional<AxElement> secret;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto front = ax->frontmostApplication();
            if (!front || front->pid != helper->pid())
                return false;
            ax->prepareFocusedField(*front);
            const auto anchor = FieldAnchor::capture(*ax, *front);
            if (anchor || anchor.error() != FieldAnchor::CaptureFailure::secureField)
                return false;
            const auto application = ax->applicationElement(*front);
            const auto focused = application ? ax->focusedElement(*application) : AxResult<AxElement>();
            if (focused)
                secret = *focused;
            return focused.has_value();
        },
        15000));
    const auto line = focusAndCapture("line");
    ASSERT_TRUE(line.has_value());
    ASSERT_EQ(line->text(), QStringLiteral("in the open"));
    ASSERT_NE(pathOf(line->field()), pathOf(*secret));
    const auto asked = [&](const AxElement& element) {
        return monitor.calls().filter(QLatin1Char(' ') + pathOf(element), Qt::CaseSensitive);
    };
    // Calls reach the monitor in the order they were made.
    ASSERT_WAIT_TRUE(!asked(line->field()).isEmpty(), 5000) << monitor.calls().join(u',').toStdString();
    EXPECT_EQ(asked(*secret), QStringList());
}

// Text, selection and range read in one go, and a capture's whole read of
// the focus (field, process, text, window), answer as the single calls do:
// a selection around a character outside the Basic Multilingual Plane, a
// caret without a selection; a password field's text is never read.
TEST_F(AtspiDesktop, FieldTextReadTogetherAnswersAsTheSingleCalls)
{
    struct Case {
        const char* field;
        QString text;
        std::optional<std::pair<int, int>> selection; // start, length; absent: only a caret
        bool secure;
    };
    const Case cases[] = {
        {"line", QStringLiteral("hello world 😀 end"), std::pair{6, 8}, false},
        {"area", QStringLiteral("first line\nsecond 😀"), std::nullopt, false},
        {"secret", QStringLiteral("hunter2"), std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        ASSERT_TRUE(helper->set(c.field, c.text));
        if (c.selection) {
            ASSERT_TRUE(helper->select(c.field, c.selection->first, c.selection->second));
        }
        ASSERT_TRUE(helper->focus(c.field));
        const auto front = ax->frontmostApplication();
        ASSERT_TRUE(front.has_value());
        const auto application = ax->applicationElement(*front);
        ASSERT_TRUE(application.has_value());
        std::optional<AxElement> field;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            const auto focused = ax->focusedElement(*application);
            if (focused && ax->subrole(*focused).value_or(AxSubrole::none) == (c.secure ? AxSubrole::secureTextField : AxSubrole::none)
                && (c.secure || ax->numberOfCharacters(*focused) == c.text.size()))
                field = *focused;
            return field.has_value();
        }, 10000));
        const AxFieldText read = ax->fieldText(*field);
        const AxFocusedField focus = ax->focusedField(*application, helper->pid());
        EXPECT_EQ(focus.field, *field);
        EXPECT_EQ(focus.pid, helper->pid());
        for (const AxFieldText& together : {read, focus.text}) {
            EXPECT_EQ(together.secure, c.secure);
            if (c.secure) {
                EXPECT_FALSE(together.text.has_value());
                EXPECT_FALSE(together.selectedText.has_value());
                continue;
            }
            EXPECT_EQ(together.text, c.text);
            EXPECT_EQ(together.selectedRange, ax->selectedRange(*field));
            EXPECT_EQ(together.selectedText, ax->selectedText(*field));
            if (c.selection) {
                EXPECT_EQ(together.selectedRange, (AxTextRange{c.selection->first, c.selection->second}));
            }
        }
        if (c.secure) {
            EXPECT_FALSE(focus.window.has_value());
        } else {
            EXPECT_EQ(focus.window, ax->focusedWindow(*application));
            EXPECT_TRUE(focus.window.has_value());
        }
    }
}

// The session's accessibility switch is followed as it changes: turned off
// behind the palette's back, a capture is refused from then on.
TEST_F(AtspiDesktop, TrustFollowsTheSessionSwitch)
{
    const auto setSwitch = [](bool on) {
        QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                        QStringLiteral("org.freedesktop.DBus.Properties"),
                                                        QStringLiteral("Set"));
        m.setArguments({QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"),
                        QVariant::fromValue(QDBusVariant(on))});
        return QDBusConnection::sessionBus().call(m).type() == QDBusMessage::ReplyMessage;
    };
    ASSERT_TRUE(focusAndCapture("line").has_value());
    ASSERT_TRUE(ax->isTrusted());
    ASSERT_TRUE(setSwitch(false));
    ASSERT_WAIT_TRUE(!ax->isTrusted(), 5000);
    const auto front = ax->frontmostApplication();
    ASSERT_TRUE(front.has_value());
    const auto refused = FieldAnchor::capture(*ax, *front);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), FieldAnchor::CaptureFailure::notTrusted);
    ASSERT_TRUE(setSwitch(true));
    EXPECT_WAIT_TRUE(ax->isTrusted(), 5000);
}

TEST_F(AtspiDesktop, NeverCapturesThisProcess)
{
    const auto own = AxApplication{ax->ownProcessId(), QStringLiteral("self"), {}, {}};
    const auto anchor = FieldAnchor::capture(*ax, own);
    ASSERT_FALSE(anchor.has_value());
    EXPECT_EQ(anchor.error(), FieldAnchor::CaptureFailure::ownProcess);
}

TEST_F(AtspiDesktop, StoppedApplicationTimesOutCleanly)
{
    ASSERT_TRUE(helper->set("area", QStringLiteral("some text")));
    ASSERT_TRUE(helper->select("area", 0, 4));
    const auto origin = focusAndCapture("area");
    ASSERT_TRUE(origin.has_value());

    helper->stop();
    // Past its budget, a call may still wait about one messaging time-out.
    const qint64 slack = 600 * AtspiAccessibility::timeScale();
    QElapsedTimer timer;
    timer.start();
    const auto again = FieldAnchor::focused(*ax, origin->app());
    const qint64 captureMs = timer.elapsed();
    EXPECT_FALSE(again.has_value());
    EXPECT_LT(captureMs, FieldAnchor::captureBudget.count() + slack);

    timer.restart();
    EXPECT_EQ(origin->insert(QStringLiteral("late"), origin), Placement::unavailable);
    EXPECT_LT(timer.elapsed(), FieldAnchor::insertBudget.count() + slack);

    timer.restart();
    const QVariantMap context = origin->contextSource();
    EXPECT_LT(timer.elapsed(), context_source::overallBudget.count() + slack);
    EXPECT_FALSE(context.contains(QStringLiteral("body")));

    helper->resume();
    EXPECT_EQ(helper->text("area"), QStringLiteral("some text"));
}

namespace {

class QtHelper : public AppCases {
protected:
    static void SetUpTestSuite()
    {
        start(new HelperDriver(QStringLiteral(A11Y_HELPER_APP)), AppTraits{.windowTitle = QStringLiteral("Helper window")});
    }
};

VANTLE_APP_CASES(QtHelper)

} // namespace
