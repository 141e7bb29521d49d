/*
 * Simulates an update framework whose framework, updater and standard driver objects share one
 * state block with the test's handle. The setters change that block, and the objects read it when
 * called and record into it. An offer goes to the registered driver with a reply that records the
 * answer; that driver may answer it itself or forward it to the standard driver, which queues it
 * until userChooses takes the oldest. Offers and aborts have an effect only between a successful
 * makeUpdater and the end of that updater.
 */
#include "platform/testing/FakeSoftwareUpdater.h"

#include <deque>

namespace vantle {

// Held by shared_ptr in the handle and in the objects handed out, so those can outlive the
// FakeSoftwareUpdater and still find a valid block.
struct FakeSoftwareUpdater::State {
    std::optional<QString> makeUpdaterError;
    std::optional<QString> startError;
    bool canCheck = true;
    bool reportsChoices = true;

    bool made = false;
    QString host;
    QString application;
    QString standardHost;
    // This pointer and the next two own nothing. They are reset together when the current updater
    // is destroyed, and null turns offers and aborts into no-ops.
    UpdateUserDriver* driver = nullptr;
    SoftwareUpdaterDelegate* delegate = nullptr;
    SoftwareUpdater* updater = nullptr;
    int starts = 0;
    int checks = 0;

    std::vector<UpdateChoice> answers;
    QStringList standardPrompts;
    std::deque<UpdateChoiceReply> openPrompts;
};

namespace {

// Plays the standard windows without answering: each prompt is noted by name and its reply kept,
// so the program waits until the test calls userChooses.
class FakeStandardDriver final : public UpdateUserDriver {
public:
    explicit FakeStandardDriver(std::shared_ptr<FakeSoftwareUpdater::State> state)
        : m(std::move(state)) {}
    void showUpdateFound(const UpdateItem&, const UpdateState&, UpdateChoiceReply reply) override
    {
        m->standardPrompts.append(QStringLiteral("updateFound"));
        m->openPrompts.push_back(std::move(reply));
    }
    void showReadyToInstallAndRelaunch(UpdateChoiceReply reply) override
    {
        m->standardPrompts.append(QStringLiteral("readyToInstall"));
        m->openPrompts.push_back(std::move(reply));
    }

private:
    std::shared_ptr<FakeSoftwareUpdater::State> m;
};

class FakeUpdater final : public SoftwareUpdater {
public:
    explicit FakeUpdater(std::shared_ptr<FakeSoftwareUpdater::State> state) : m(std::move(state))
    {
        m->updater = this;
    }
    ~FakeUpdater() override
    {
        // When one updater replaces another by assignment, the new one is made before the old one
        // is destroyed. The check keeps the old destructor from clearing pointers that now belong
        // to the new one.
        if (m->updater == this) {
            m->updater = nullptr;
            m->driver = nullptr;
            m->delegate = nullptr;
        }
    }
    std::expected<void, QString> start() override
    {
        // Counted before the error is looked at, so failed starts count too.
        ++m->starts;
        if (m->startError)
            return std::unexpected(*m->startError);
        return {};
    }
    bool canCheckForUpdates() const override { return m->canCheck; }
    // Only counts; an offer follows when the test makes one.
    void checkForUpdates() override { ++m->checks; }

private:
    std::shared_ptr<FakeSoftwareUpdater::State> m;
};

class FakeFramework final : public SoftwareUpdateFramework {
public:
    explicit FakeFramework(std::shared_ptr<FakeSoftwareUpdater::State> state) : m(std::move(state)) {}
    std::unique_ptr<UpdateUserDriver> makeStandardUserDriver(const QString& hostBundlePath) override
    {
        m->standardHost = hostBundlePath;
        return std::make_unique<FakeStandardDriver>(m);
    }
    std::expected<std::unique_ptr<SoftwareUpdater>, QString>
    makeUpdater(const QString& hostBundlePath, const QString& applicationBundlePath,
                UpdateUserDriver& driver, SoftwareUpdaterDelegate& delegate) override
    {
        // A refused creation records nothing, so updaterMade keeps its earlier value.
        if (m->makeUpdaterError)
            return std::unexpected(*m->makeUpdaterError);
        m->made = true;
        m->host = hostBundlePath;
        m->application = applicationBundlePath;
        // Stored as plain addresses, so the driver and delegate must live as long as the updater.
        m->driver = &driver;
        m->delegate = &delegate;
        return std::make_unique<FakeUpdater>(m);
    }

private:
    std::shared_ptr<FakeSoftwareUpdater::State> m;
};

UpdateChoiceReply recordingReply(const std::shared_ptr<FakeSoftwareUpdater::State>& state,
                                 UpdateItem item, UpdateState updateState)
{
    // A reply can wait in the state's own openPrompts. Holding the state strongly here would make
    // it keep itself alive, so a reply called after the state is gone does nothing.
    std::weak_ptr<FakeSoftwareUpdater::State> weak = state;
    return [weak, item, updateState](UpdateChoice choice) {
        auto m = weak.lock();
        if (!m)
            return;
        m->answers.push_back(choice);
        // An answer that comes after the updater is gone, or with reporting off, is still recorded
        // above but reaches no delegate.
        if (m->reportsChoices && m->delegate && m->updater)
            m->delegate->updaterUserDidMakeChoice(*m->updater, choice, item, updateState);
    };
}

} // namespace

FakeSoftwareUpdater::FakeSoftwareUpdater() : m(std::make_shared<State>()) {}

std::unique_ptr<SoftwareUpdateFramework> FakeSoftwareUpdater::framework()
{
    return std::make_unique<FakeFramework>(m);
}

void FakeSoftwareUpdater::setMakeUpdaterError(std::optional<QString> error) { m->makeUpdaterError = std::move(error); }
void FakeSoftwareUpdater::setStartError(std::optional<QString> error) { m->startError = std::move(error); }
void FakeSoftwareUpdater::setCanCheckForUpdates(bool can) { m->canCheck = can; }
void FakeSoftwareUpdater::setReportsChoices(bool reports) { m->reportsChoices = reports; }

bool FakeSoftwareUpdater::updaterMade() const { return m->made; }
QString FakeSoftwareUpdater::hostBundlePath() const { return m->host; }
QString FakeSoftwareUpdater::applicationBundlePath() const { return m->application; }
QString FakeSoftwareUpdater::standardDriverHostBundlePath() const { return m->standardHost; }
int FakeSoftwareUpdater::startCalls() const { return m->starts; }
int FakeSoftwareUpdater::checkCalls() const { return m->checks; }

void FakeSoftwareUpdater::offerUpdate(const UpdateItem& item, const UpdateState& state)
{
    if (m->driver)
        m->driver->showUpdateFound(item, state, recordingReply(m, item, state));
}

// There is no item to pass here, so the answer is reported with a default UpdateItem and the
// Downloaded stage.
void FakeSoftwareUpdater::offerReadyToInstall()
{
    if (m->driver)
        m->driver->showReadyToInstallAndRelaunch(
            recordingReply(m, UpdateItem{}, UpdateState{UpdateStage::Downloaded, false}));
}

void FakeSoftwareUpdater::abort(const QString& error)
{
    if (m->delegate && m->updater)
        m->delegate->updaterDidAbort(*m->updater, error);
}

std::vector<UpdateChoice> FakeSoftwareUpdater::answers() const { return m->answers; }
QStringList FakeSoftwareUpdater::standardPrompts() const { return m->standardPrompts; }
int FakeSoftwareUpdater::openStandardPrompts() const { return int(m->openPrompts.size()); }

bool FakeSoftwareUpdater::userChooses(UpdateChoice choice)
{
    if (m->openPrompts.empty())
        return false;
    // Taken off the queue before it is called, because the reply can run program code that opens
    // or answers further prompts. With A and B open, this call answers A and B becomes the oldest.
    UpdateChoiceReply reply = std::move(m->openPrompts.front());
    m->openPrompts.pop_front();
    reply(choice);
    return true;
}

} // namespace vantle
