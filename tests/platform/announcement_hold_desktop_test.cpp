// Held "shown" announcements on a private desktop, with Qt's accessibility
// bridge on: while a hold lasts, the announcements of a window's controls
// wait; they all go out at the release, in the order Qt gave them, or before
// any other accessibility event; and, through Qt's own path, they reach the
// accessibility bus only after the release.
#include "platform/AnnouncementHold.h"
#include "platform/AtspiAccessibility.h"
#include "support/Wait.h"

#include <QAccessible>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

using namespace vantle;

namespace {

struct Seen {
    QAccessible::Event type;
    QObject* object;
};
QList<Seen>* g_seen = nullptr;

void note(QAccessibleEvent* event)
{
    if (g_seen)
        g_seen->append({event->type(), event->object()});
}

// Takes every event the way another handler installed before a hold would:
// what the hold hands on, in order.
class Recorder {
public:
    Recorder() : m_previous(QAccessible::installUpdateHandler(&note)) { g_seen = &events; }
    ~Recorder()
    {
        QAccessible::installUpdateHandler(m_previous);
        g_seen = nullptr;
    }
    // The objects of `window` announced as shown, as positions in its tree
    // (-1 the window itself), in the order they were announced.
    QList<int> shownIn(const QWidget* window) const
    {
        const QList<QWidget*> controls = window->findChildren<QWidget*>();
        QList<int> out;
        for (const Seen& seen : events) {
            if (seen.type != QAccessible::ObjectShow)
                continue;
            if (seen.object == window)
                out << -1;
            else if (const qsizetype at = controls.indexOf(seen.object); at >= 0)
                out << int(at);
        }
        return out;
    }
    QList<Seen> events;

private:
    QAccessible::UpdateHandler m_previous;
};

std::unique_ptr<QWidget> windowOf(int controls, const QString& name)
{
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(name);
    window->resize(240, 40 + 24 * controls);
    for (int i = 0; i < controls; ++i) {
        auto* label = new QLabel(QStringLiteral("%1 control %2").arg(name).arg(i), window.get());
        label->setGeometry(10, 10 + 24 * i, 200, 20);
    }
    return window;
}

QString pathOf(QObject* object)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    return iface ? QStringLiteral("/org/a11y/atspi/accessible/") + QString::number(QAccessible::uniqueId(iface))
                 : QString();
}

} // namespace

TEST(AnnouncementHold, ShownControlsWaitForTheReleaseAndKeepTheirOrder)
{
    // The bridge comes on once it has reached the accessibility bus.
    ASSERT_WAIT_TRUE(QAccessible::isActive(), 10000) << "the test runs with Qt's accessibility bridge on";
    auto plain = windowOf(4, QStringLiteral("plain"));
    QList<int> order;
    {
        const Recorder recorder;
        plain->show();
        order = recorder.shownIn(plain.get());
    }
    ASSERT_EQ(order.size(), 5) << "the window and its four controls";

    auto window = windowOf(4, QStringLiteral("held"));
    const Recorder recorder;
    AnnouncementHold hold(window.get());
    window->show();
    EXPECT_TRUE(recorder.shownIn(window.get()).isEmpty());
    EXPECT_EQ(AnnouncementHold::heldCount(), 5);

    hold.release();
    EXPECT_EQ(recorder.shownIn(window.get()), order);
    EXPECT_EQ(AnnouncementHold::heldCount(), 0);

    // Released, it holds nothing more: a control shown now is announced at once.
    auto* late = new QLabel(QStringLiteral("late"), window.get());
    late->show();
    ASSERT_FALSE(recorder.events.isEmpty());
    EXPECT_EQ(recorder.events.last().object, late);
    EXPECT_EQ(recorder.events.last().type, QAccessible::ObjectShow);
}

TEST(AnnouncementHold, AnyOtherEventSendsWhatIsHeldFirstAndEndsTheHold)
{
    ASSERT_WAIT_TRUE(QAccessible::isActive(), 10000);
    auto window = windowOf(3, QStringLiteral("named"));
    const QList<QLabel*> labels = window->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 3);
    const Recorder recorder;
    AnnouncementHold hold(window.get());
    window->show();
    // A control deleted while held has nothing left to announce.
    delete labels.at(1);

    labels.at(0)->setAccessibleName(QStringLiteral("renamed"));
    ASSERT_GE(recorder.events.size(), 3);
    // The window and the two controls left, then the change of name.
    QList<QAccessible::Event> types;
    for (const Seen& seen : recorder.events)
        types << seen.type;
    EXPECT_EQ(types.count(QAccessible::ObjectShow), 3);
    EXPECT_EQ(types.indexOf(QAccessible::NameChanged), 3);
    EXPECT_EQ(AnnouncementHold::heldCount(), 0);

    const qsizetype before = recorder.events.size();
    hold.release();
    EXPECT_EQ(recorder.events.size(), before) << "nothing is sent twice";
}

namespace {

// StateChanged "showing" signals on the accessibility bus, by object path.
class BusWatch : public QObject {
    Q_OBJECT
public:
    bool start()
    {
        const QDBusReply<QString> address = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
            QStringLiteral("GetAddress")));
        if (!address.isValid())
            return false;
        m_bus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address.value(), QStringLiteral("announcement-watch")));
        return m_bus->isConnected()
               && m_bus->connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"),
                                 QStringLiteral("StateChanged"), this, SLOT(stateChanged(QDBusMessage)));
    }
    ~BusWatch() override
    {
        m_bus.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("announcement-watch"));
    }
    QStringList shown;

private Q_SLOTS:
    void stateChanged(const QDBusMessage& message)
    {
        const QVariantList args = message.arguments();
        if (args.size() >= 2 && args.at(0).toString() == u"showing" && args.at(1).toInt() == 1)
            shown << message.path();
    }

private:
    std::unique_ptr<QDBusConnection> m_bus;
};

} // namespace

TEST(AnnouncementHold, ThroughQtsOwnPathTheBusHearsEveryControlOnlyAfterTheRelease)
{
    ASSERT_WAIT_TRUE(QAccessible::isActive(), 10000);
    // Qt's bridge sends state changes once a listener for them is registered;
    // the accessibility layer registers one for focus changes.
    const AtspiAccessibility layer;
    BusWatch watch;
    ASSERT_TRUE(watch.start());
    // Until the bridge has heard of the listener, a probe window is shown
    // again and again.
    QWidget probe;
    probe.resize(50, 50);
    const QString probePath = pathOf(&probe);
    ASSERT_WAIT_TRUE(([&] {
                         probe.show();
                         QTest::qWait(100);
                         probe.hide();
                         return watch.shown.contains(probePath);
                     }()),
                     20000);

    auto window = windowOf(4, QStringLiteral("bus"));
    QStringList paths{pathOf(window.get())};
    for (QWidget* control : window->findChildren<QWidget*>())
        paths << pathOf(control);
    watch.shown.clear();
    auto hold = std::make_unique<AnnouncementHold>(window.get());
    window->show();
    // The probe was heard within a tenth of a second; held, the window's
    // announcements are not heard in three.
    QTest::qWait(300);
    for (const QString& path : paths)
        EXPECT_FALSE(watch.shown.contains(path)) << qPrintable(path) << " was announced while held";

    hold.reset();
    for (const QString& path : paths)
        EXPECT_WAIT_TRUE(watch.shown.contains(path), 5000) << qPrintable(path);
}

#include "announcement_hold_desktop_test.moc"
