/*
 * Drives ReceiverModel through starts, stops, key changes and relaunches, with a fake key store
 * and environment but with servers that test controllers connect to. launch() builds a model over
 * a vault and an environment that outlive it, so a second launch finds the key and port the first
 * one left. A start looks up the adapter, runs the self-test, needs the key, and makes its
 * executor on the server's own thread before it listens. Tests hold one of these steps open, act
 * on the model, then let the step finish. Answers come through the event loop, so tests run it
 * before they look at the outcome.
 */
#include "Quenlark/KeyStoring.h"
#include "Quenlark/ReceiverEnvironment.h"
#include "Quenlark/ReceiverModel.h"
#include "receiver/AdapterPaths.h"

#include "support/ScopedEnvironment.h"
#include "support/ServerHarness.h"
#include "support/TlsPeer.h"
#include "support/Wait.h"
#include "unit/FakeBackends.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QTcpServer>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

using namespace quenlark;
using namespace std::chrono_literals;
using quenlark::test::ScopedEnvironment;
using quenlark::test::waitUntil;
using Status = ReceiverModel::Status;

namespace {

// What the secret store holds, by account; it outlives the stores of several launches.
using Vault = std::map<QString, QByteArray>;

// A key store in memory that answers through the event loop, as the real one does.
class FakeKeyStore : public KeyStoring {
public:
    explicit FakeKeyStore(std::shared_ptr<Vault> vault) : m_vault(std::move(vault)) {}

    // Read at each save, so a test may change it on a living store through the fixture's `store`.
    bool refuseSaves = false;
    // While set, loads wait for answerLoads().
    bool holdLoads = false;
    // Counts attempts, refused ones included.
    int saves = 0;

    // Answers what the vault held when asked.
    void load(const QString &account, QObject *context, Lookup<PairingKey> done) override
    {
        // The vault is read here and not when the answer goes out, so a save made while the load
        // is held does not change that answer.
        const auto found = m_vault->find(account);
        m_loads.push_back({context, found == m_vault->end() ? std::nullopt : PairingKey::fromData(found->second),
                           std::move(done)});
        // The load is queued first in either case, which leaves answerLoads() as the one place
        // that answers.
        if (!holdLoads)
            answerLoads();
    }
    void save(const PairingKey &key, const QString &account, QObject *context, Completion<void> done) override
    {
        ++saves;
        if (refuseSaves) {
            // A zero timer fires from the event loop, so `done` is not called inside save(), and
            // Qt drops it if `context` is destroyed first.
            QTimer::singleShot(0, context, [done = std::move(done)] {
                done(Error(Failure{QStringLiteral("The keyring is locked.")}));
            });
            return;
        }
        (*m_vault)[account] = key.data();
        // The vault already holds the key at this point; only the news of it is late. A test that
        // sees the key in the vault must still run events before it judges the warning.
        QTimer::singleShot(0, context, [done = std::move(done)] { done(Result<void>()); });
    }
    void remove(const QString &account) override { m_vault->erase(account); }

    void answerLoads()
    {
        // Taking the whole list out first means each load is answered once; a second call finds
        // nothing to do.
        for (Load &load : std::exchange(m_loads, {}))
            if (load.context)
                QTimer::singleShot(0, load.context, [done = std::move(load.done), key = load.key] { done(key); });
    }

private:
    struct Load {
        // Turns null when the asker is destroyed, so a load held for a model that has gone is
        // skipped.
        QPointer<QObject> context;
        std::optional<PairingKey> key;
        Lookup<PairingKey> done;
    };

    std::shared_ptr<Vault> m_vault;
    std::vector<Load> m_loads;
};

// A volume backend that counts the executors alive, across the server threads.
class CountedVolume : public fakes::FakeVolumeBackend {
public:
    // The executor owns its volume backend, so the backend's lifetime stands for the executor's.
    // The count is atomic because executors are made on server threads while the test reads it.
    explicit CountedVolume(std::shared_ptr<std::atomic<int>> alive) : m_alive(std::move(alive)) { ++*m_alive; }
    ~CountedVolume() override { --*m_alive; }

private:
    std::shared_ptr<std::atomic<int>> m_alive;
};

// The receiver's outside world, with every answer under the test's control.
class FakeEnvironment {
public:
    // An empty value plays the adapter that is not installed.
    std::optional<AdapterPaths> paths = AdapterPaths(QStringLiteral("/opt/quenlark/adapter"));
    QString name = QStringLiteral("Den");
    Advertising advertising = Advertising::off;
    // Answered by itself when set; otherwise the self-test waits for answerSelfTest().
    std::optional<bool> selfTestResult = true;
    // What the settings keep of the port.
    quint16 keptPort = 0;

    int adapterLookups = 0;
    int selfTests = 0;
    int kindDetections = 0;
    // Raised on the server's thread and polled by the test, hence atomic.
    std::atomic<int> executorsMade = 0;
    std::shared_ptr<std::atomic<int>> executorsAlive = std::make_shared<std::atomic<int>>(0);

    ~FakeEnvironment() { openExecutorGate(); }

    // The functions capture `this`, so this object must outlive any model given the result.
    ReceiverEnvironment environment()
    {
        ReceiverEnvironment environment;
        environment.adapterPaths = [this] {
            ++adapterLookups;
            return paths;
        };
        environment.selfTest = [this](const AdapterPaths &tested, QObject *context, std::function<void(bool)> done) {
            ++selfTests;
            // The self-test must be run on the very paths the lookup gave.
            EXPECT_EQ(tested, paths);
            // Kept even when the answer follows at once, so that answerSelfTest() handles both
            // cases.
            m_selfTests.push_back({context, std::move(done)});
            if (selfTestResult)
                answerSelfTest(*selfTestResult);
        };
        environment.makeExecutor = [this](const AdapterPaths &used) {
            EXPECT_EQ(used, paths);
            // Counted before the wait at the gate, so a test can tell that a server has reached
            // this point while it is still stuck there.
            ++executorsMade;
            std::unique_lock lock(m_gateLock);
            // The lock is released while waiting. The condition lets a server pass straight
            // through an open gate and sends a thread that woke for no reason back to waiting.
            m_gateChanged.wait(lock, [this] { return m_gateOpen; });
            return std::make_unique<CommandExecutor>(
                std::make_unique<fakes::FakeNowPlayingBackend>(), std::make_unique<CountedVolume>(executorsAlive),
                [] { return QSet<QString>(); }, [] { return std::optional<QString>(); }, nullptr);
        };
        environment.detectKind = [this](QObject *context, std::function<void(MacKind)> done) {
            ++kindDetections;
            QTimer::singleShot(0, context, [done = std::move(done)] { done(MacKind::macMini); });
        };
        environment.computerName = [this] { return name; };
        environment.port = [this] { return keptPort; };
        environment.keepPort = [this](quint16 port) { keptPort = port; };
        // Copied when the environment is built, so a test has to set it before launch(). The
        // paths, name and port are read at each call and can change under a running model.
        environment.advertising = advertising;
        return environment;
    }

    // Self-tests asked for whose asker is still there.
    int waitingSelfTests() const
    {
        int waiting = 0;
        // An asker that was destroyed leaves a null pointer and is not counted, which is how a
        // test sees that stop() ended the start.
        for (const Pending &pending : m_selfTests)
            waiting += pending.context ? 1 : 0;
        return waiting;
    }

    void answerSelfTest(bool works)
    {
        // Empties the list before answering, and answers from the event loop only those askers
        // that still exist.
        for (Pending &pending : std::exchange(m_selfTests, {}))
            if (pending.context)
                QTimer::singleShot(0, pending.context, [done = std::move(pending.done), works] { done(works); });
    }

    // While closed, a server being started waits on its own thread for its executor.
    void closeExecutorGate()
    {
        std::lock_guard lock(m_gateLock);
        m_gateOpen = false;
    }
    void openExecutorGate()
    {
        {
            std::lock_guard lock(m_gateLock);
            m_gateOpen = true;
        }
        // The lock is already released here, so a woken server thread need not wait for it again.
        m_gateChanged.notify_all();
    }

private:
    struct Pending {
        QPointer<QObject> context;
        std::function<void(bool)> done;
    };

    std::vector<Pending> m_selfTests;
    // Guards m_gateOpen, which the test sets and server threads read.
    std::mutex m_gateLock;
    std::condition_variable m_gateChanged;
    bool m_gateOpen = true;
};

// Members are destroyed in reverse order, so the model goes before `fake`, which its environment
// points into. `store` is a plain pointer to an object the model owns and is good only until the
// next launch().
class ReceiverModelTest : public ::testing::Test {
protected:
    std::shared_ptr<Vault> vault = std::make_shared<Vault>();
    FakeEnvironment fake;
    FakeKeyStore *store = nullptr;
    std::unique_ptr<ReceiverModel> model;
    std::vector<Status> statuses;

    // A new model over the same vault, as at the next launch of the application.
    void launch(bool refuseSaves = false, bool holdLoads = false)
    {
        // The old model goes before the new one is made, so two models never share the vault and
        // the kept port.
        model.reset();
        auto keyStore = std::make_unique<FakeKeyStore>(vault);
        // Set before the store is handed over, since the model may ask for its key from then on.
        keyStore->refuseSaves = refuseSaves;
        keyStore->holdLoads = holdLoads;
        store = keyStore.get();
        model = std::make_unique<ReceiverModel>(std::move(keyStore), fake.environment(), 50ms);
        statuses.clear();
        // With the model as context the connection ends with it. The status is read back inside
        // the signal, so the list holds what a listener would see at that moment.
        QObject::connect(model.get(), &ReceiverModel::statusChanged, model.get(),
                         [this] { statuses.push_back(model->status()); });
        // With loads held no stored key can arrive, so waiting here would only time out.
        if (!holdLoads) {
            ASSERT_TRUE(waitUntil([this] { return model->key().has_value(); }));
        }
    }

    bool waitUntilStarted()
    {
        // A start that fails also ends the wait and gives false without running into the timeout.
        // This works right after start() because the status turns to starting within that call.
        return waitUntil([this] { return !model->status().as<Status::Starting>(); })
            && model->status().as<Status::Listening>();
    }

    quint16 port() const
    {
        const auto *listening = model->status().as<Status::Listening>();
        // Gives 0 unless the model is listening.
        return listening ? listening->port : 0;
    }

    // A controller that connects to the model's server with `key` and gets its first state.
    static ::testing::AssertionResult serves(quint16 port, const PairingKey &key)
    {
        test::Controller controller(port, key);
        if (Result<void> connected = controller.connect(); !connected)
            return ::testing::AssertionFailure() << "no connection: " << connected.error().description().toStdString();
        if (!controller.waitForMessages(1))
            return ::testing::AssertionFailure() << "no state";
        // Compares the whole log, so a further message that had already come in would fail the
        // check too.
        if (controller.log() != QStringList{QStringLiteral("state -")})
            return ::testing::AssertionFailure() << controller.log().join(", ").toStdString();
        return ::testing::AssertionSuccess();
    }
};

// The counts of self-tests, executors and status changes would each show a second start, even one
// whose server was later thrown away.
TEST_F(ReceiverModelTest, TwoStartsInARowStartOneServer)
{
    launch();
    int starts = 0;
    QObject::connect(model.get(), &ReceiverModel::statusChanged, model.get(),
                     [&] { starts += model->status() == Status::starting(); });

    model->start();
    model->start();
    ASSERT_TRUE(waitUntilStarted());
    test::runEventsFor(100ms); // a second start would have got this far

    EXPECT_EQ(fake.selfTests, 1);
    EXPECT_EQ(fake.executorsMade, 1);
    EXPECT_EQ(starts, 1);
    // The exact list also rules out a stop or a repeated status between the two.
    EXPECT_EQ(statuses, (std::vector{Status::starting(), Status::listening(QStringLiteral("Den"), port())}));
    EXPECT_EQ(model->adapterWorks(), true);
    ASSERT_NE(model->server(), nullptr);
    EXPECT_TRUE(serves(port(), *model->key()));

    // Listening, a start changes nothing either.
    model->start();
    test::runEventsFor(50ms);
    EXPECT_EQ(statuses.size(), 2u);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(fake.executorsMade, 1);
}

// The port stays from start to start, so that a firewall rule made for it and
// the address a controller remembers stay good; only a taken port changes.
TEST_F(ReceiverModelTest, ThePortIsKeptFromStartToStartAndChangesOnlyWhenTaken)
{
    launch();
    model->start();
    ASSERT_TRUE(waitUntilStarted());
    const quint16 first = port();
    EXPECT_EQ(fake.keptPort, first);

    // The kept port lives in `fake`, which stays, while the model and its server are replaced.
    launch();
    model->start();
    ASSERT_TRUE(waitUntilStarted());
    EXPECT_EQ(port(), first) << "a new launch listens where the last one did";
    EXPECT_TRUE(serves(port(), *model->key()));
    // Frees the port so that the squatter can take it.
    model->stop();

    // Holds the kept port while the model starts, which forces it to choose another.
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::Any, first));
    model->start();
    ASSERT_TRUE(waitUntilStarted()) << "a taken port is no reason to fail";
    EXPECT_NE(port(), first);
    EXPECT_EQ(fake.keptPort, port()) << "the new port is the one kept";
    EXPECT_TRUE(serves(port(), *model->key()));
}

TEST_F(ReceiverModelTest, StopDuringTheSelfTestLeavesStoppedWithNoTask)
{
    launch();
    model->start();
    ASSERT_TRUE(waitUntilStarted());
    model->stop();
    EXPECT_EQ(model->adapterWorks(), true) << "kept across stop()";

    // Without a result of its own the self-test stays pending, so stop() is sure to hit it
    // half-way.
    fake.selfTestResult.reset();
    model->start();
    ASSERT_TRUE(waitUntil([&] { return fake.waitingSelfTests() == 1; }));
    EXPECT_EQ(model->adapterWorks(), std::nullopt) << "cleared while the test runs again";

    model->stop();
    EXPECT_EQ(model->status(), Status::stopped()) << "and no start under way";
    EXPECT_EQ(model->server(), nullptr);
    EXPECT_EQ(fake.waitingSelfTests(), 0) << "the start that asked is gone";

    // Answers nobody, as the asker has gone; events are then run to show that no late result
    // changes the status.
    fake.answerSelfTest(true);
    test::runEventsFor(100ms);
    EXPECT_EQ(model->status(), Status::stopped());
    EXPECT_EQ(model->adapterWorks(), std::nullopt);
    // This count and the next come from the first start alone: the second never got as far as a
    // server.
    EXPECT_EQ(fake.kindDetections, 1);
    EXPECT_EQ(fake.executorsMade, 1);
    EXPECT_EQ(*fake.executorsAlive, 0);
}

TEST_F(ReceiverModelTest, StopThenStartDuringAPendingServerStartKeepsTheSecond)
{
    launch();
    // Closed before the start, so the server is bound to wait in makeExecutor.
    fake.closeExecutorGate();
    model->start();
    // The first server is starting on its thread and cannot finish.
    ASSERT_TRUE(waitUntil([&] { return fake.executorsMade == 1; }));
    // Connected after the first start has reported itself, so only the second one is counted.
    int starts = 0;
    QObject::connect(model.get(), &ReceiverModel::statusChanged, model.get(),
                     [&] { starts += model->status() == Status::starting(); });
    // It may finish now, but only the event loop could tell the model.
    fake.openExecutorGate();
    model->stop();
    // Read with no events run since stop(), so the executor must be gone by the time that call
    // returns.
    EXPECT_EQ(*fake.executorsAlive, 0) << "the first server is discarded";

    // Holds the second start at its self-test. If the model were to report listening in the next
    // 200 ms, it could only come from the first server.
    fake.selfTestResult.reset();
    model->start();
    EXPECT_EQ(starts, 1) << "a start of its own";
    test::runEventsFor(200ms); // long enough for the first server's answer, had it survived
    EXPECT_EQ(model->status(), Status::starting());
    EXPECT_EQ(model->server(), nullptr);

    fake.answerSelfTest(true);
    ASSERT_TRUE(waitUntilStarted());
    EXPECT_NE(model->server(), nullptr);
    // Two made and one alive: the first start's executor is gone and the second's is in use.
    EXPECT_EQ(fake.executorsMade, 2);
    EXPECT_EQ(*fake.executorsAlive, 1);
    EXPECT_TRUE(serves(port(), *model->key()));
}

TEST_F(ReceiverModelTest, ListenerMayStopAndStartAgainFromAChangeSignal)
{
    launch();
    // As a mode change made in answer to the status would: the server that
    // just answered goes while its answer is being handled.
    bool restarted = false;
    QObject::connect(model.get(), &ReceiverModel::statusChanged, model.get(), [&] {
        // The flag limits this to one restart; otherwise each new server would set off another.
        if (!restarted && model->status().as<Status::Listening>()) {
            restarted = true;
            model->stop();
            model->start();
        }
    });

    model->start();
    // A second executor shows that the start made inside the signal got as far as its server.
    ASSERT_TRUE(waitUntil([&] { return fake.executorsMade == 2 && !model->status().as<Status::Starting>(); }));
    ASSERT_TRUE(model->status().as<Status::Listening>());
    EXPECT_EQ(*fake.executorsAlive, 1);
    EXPECT_TRUE(serves(port(), *model->key()));
}

TEST_F(ReceiverModelTest, MissingAdapterFailsAndAFailedStartCanBeRetried)
{
    launch();
    model->start();
    ASSERT_TRUE(waitUntilStarted());
    model->stop();

    // Takes the adapter away and keeps its paths for the retry.
    const std::optional<AdapterPaths> installed = std::exchange(fake.paths, std::nullopt);
    model->start();
    ASSERT_TRUE(waitUntil([&] { return !model->status().as<Status::Starting>(); }));
    EXPECT_EQ(model->status(), Status::failed(ReceiverModel::adapterMissingText));
    // The start fails at the lookup, before the self-test that would clear the earlier result, so
    // the count of self-tests stays at 1 as well.
    EXPECT_EQ(model->adapterWorks(), true) << "left as it was";
    EXPECT_EQ(model->server(), nullptr);
    EXPECT_EQ(fake.selfTests, 1);

    fake.paths = installed;
    model->start();
    ASSERT_TRUE(waitUntilStarted());
    // Three starts made three lookups, but the one in the middle had nothing to test.
    EXPECT_EQ(fake.adapterLookups, 3);
    EXPECT_EQ(fake.selfTests, 2);
}

// The result of the self-test is only reported through adapterWorks(); it does not decide whether
// the server runs.
TEST_F(ReceiverModelTest, FailingSelfTestStillListens)
{
    fake.selfTestResult = false;
    launch();
    model->start();
    ASSERT_TRUE(waitUntilStarted());
    EXPECT_EQ(model->adapterWorks(), false);
    EXPECT_TRUE(serves(port(), *model->key()));
}

TEST_F(ReceiverModelTest, ServerThatCannotStartSaysWhy)
{
    // Advertising needs the Avahi daemon, reached over a system bus that is not there.
    ScopedEnvironment noBus("DBUS_SYSTEM_BUS_ADDRESS", QStringLiteral("unix:path=/nonexistent/quenlark-test-bus"));
    fake.advertising = Advertising::on;
    launch();
    model->start();
    // Waits for any end of the start, since waitUntilStarted() would give false for the failure
    // expected here.
    ASSERT_TRUE(waitUntil([&] { return !model->status().as<Status::Starting>(); }));
    const auto *failed = model->status().as<Status::Failed>();
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->message, ReceiverModel::listenFailedText + QStringLiteral("The Avahi daemon is not running."));
    EXPECT_EQ(model->server(), nullptr);
    EXPECT_EQ(statuses, (std::vector{Status::starting(), model->status()}));
}

TEST_F(ReceiverModelTest, StoredKeyIsUsedAndAFreshOneIsStoredForTheNextLaunch)
{
    const PairingKey stored = test::keyOf('s');
    (*vault)[ReceiverModel::keyAccount] = stored.data();
    launch();
    EXPECT_EQ(model->key(), stored);
    // A key that was found is not written back.
    EXPECT_EQ(store->saves, 0);

    // An empty vault makes the next launch like a first one.
    vault->clear();
    launch();
    const PairingKey fresh = *model->key();
    EXPECT_NE(fresh, stored);
    ASSERT_TRUE(waitUntil([&] { return vault->count(ReceiverModel::keyAccount) == 1; }));
    // The key reaches the vault before the save is answered, and a warning could only follow that
    // answer.
    test::runEventsFor(20ms);
    EXPECT_EQ(model->keychainWarning(), std::nullopt);

    launch();
    EXPECT_EQ(model->key(), fresh);
    // Each launch has a new store whose count begins at 0, so this speaks for the last launch
    // only.
    EXPECT_EQ(store->saves, 0);
}

TEST_F(ReceiverModelTest, StoreThatRefusesToSaveGivesTheWarningAndAFreshKey)
{
    launch(true);
    ASSERT_TRUE(waitUntil([&] { return model->keychainWarning().has_value(); }));
    EXPECT_EQ(model->keychainWarning(), ReceiverModel::keychainWarningText);
    const PairingKey first = *model->key();
    model->start();
    ASSERT_TRUE(waitUntilStarted());
    EXPECT_TRUE(serves(port(), first)) << "the key is used for this run";

    // The refused save left the vault empty, so there is no earlier key to find.
    launch(true);
    EXPECT_NE(model->key(), first) << "the next launch makes another key";
    ASSERT_TRUE(waitUntil([&] { return model->keychainWarning().has_value(); }));
}

TEST_F(ReceiverModelTest, RegenerateKeyWhileStoppedOnlyReplacesTheKey)
{
    launch();
    const PairingKey old = *model->key();
    model->regenerateKey();
    ASSERT_TRUE(model->key());
    EXPECT_NE(*model->key(), old);
    ASSERT_TRUE(waitUntil([&] { return (*vault)[ReceiverModel::keyAccount] == model->key()->data(); }));
    test::runEventsFor(50ms);
    EXPECT_EQ(model->status(), Status::stopped()) << "and no start under way";
    // The lookup is the first step of a start, so a count of 0 shows that none was begun.
    EXPECT_EQ(fake.adapterLookups, 0);
    EXPECT_TRUE(statuses.empty());
}

TEST_F(ReceiverModelTest, RegenerateKeyWhileListeningRestartsWithTheNewKey)
{
    launch();
    const PairingKey old = *model->key();
    model->start();
    ASSERT_TRUE(waitUntilStarted());
    // Connected to the old server before the key changes, to show that a controller already let in
    // is cut off as well.
    test::Controller paired(port(), old);
    ASSERT_TRUE(paired.connect().ok());
    // Leaves only the changes of the restart in the list compared below.
    statuses.clear();

    model->regenerateKey();
    // No events have run yet, so the stop and the new start both happen inside regenerateKey().
    EXPECT_EQ(model->status(), Status::starting());
    ASSERT_TRUE(waitUntilStarted());
    EXPECT_EQ(statuses, (std::vector{Status::stopped(), Status::starting(), model->status()}));
    EXPECT_TRUE(waitUntil([&] { return paired.ended(); })) << "the old server closed its connections";

    test::Controller stale(port(), old);
    EXPECT_FALSE(stale.connect().ok());
    EXPECT_TRUE(serves(port(), *model->key()));
}

TEST_F(ReceiverModelTest, RegenerateKeySetsAndClearsTheWarning)
{
    launch(true);
    ASSERT_TRUE(waitUntil([&] { return model->keychainWarning().has_value(); }));
    int warnings = 0;
    // Connected once the first warning stands, so that one is not counted. Clearing it makes 1,
    // the next refusal makes 2, and the last refusal leaves the same text and adds nothing.
    QObject::connect(model.get(), &ReceiverModel::keychainWarningChanged, model.get(), [&] { ++warnings; });

    store->refuseSaves = false;
    model->regenerateKey();
    ASSERT_TRUE(waitUntil([&] { return !model->keychainWarning(); }));
    EXPECT_EQ((*vault)[ReceiverModel::keyAccount], model->key()->data());

    store->refuseSaves = true;
    model->regenerateKey();
    ASSERT_TRUE(waitUntil([&] { return model->keychainWarning() == ReceiverModel::keychainWarningText; }));
    model->regenerateKey();
    test::runEventsFor(50ms);
    EXPECT_EQ(warnings, 2) << "a warning that stays is no change";
}

TEST_F(ReceiverModelTest, StartWaitsForTheStoredKey)
{
    const PairingKey stored = test::keyOf('w');
    (*vault)[ReceiverModel::keyAccount] = stored.data();
    // The load is held, so the model has no key when it is told to start.
    launch(false, true);
    model->start();
    // Shows that the start is under way and not merely slow, which gives the following checks
    // their meaning.
    ASSERT_TRUE(waitUntil([&] { return fake.kindDetections == 1; }));
    test::runEventsFor(50ms);
    EXPECT_EQ(model->status(), Status::starting());
    // No server is made without its key, not even one that would be given the key later.
    EXPECT_EQ(fake.executorsMade, 0);

    store->answerLoads();
    ASSERT_TRUE(waitUntilStarted());
    EXPECT_EQ(model->key(), stored);
    EXPECT_TRUE(serves(port(), stored));
}

TEST_F(ReceiverModelTest, RegeneratedKeyWinsOverALateStoredOne)
{
    (*vault)[ReceiverModel::keyAccount] = test::keyOf('l').data();
    launch(false, true);
    model->regenerateKey();
    const PairingKey regenerated = *model->key();
    // This answer carries the key the vault held when the load was asked for, not the regenerated
    // one saved since. The model must ignore it, and must not write it back either.
    store->answerLoads();
    test::runEventsFor(50ms);
    EXPECT_EQ(model->key(), regenerated);
    EXPECT_EQ((*vault)[ReceiverModel::keyAccount], regenerated.data());
}

} // namespace
