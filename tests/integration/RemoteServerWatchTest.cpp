/*
 * Checks that a change on the receiver reaches the controllers because the server heard of it,
 * without waiting for the next poll. The tests move from the artificial to the real: a watcher
 * fired by hand over fake media, an MPRIS watcher on a private bus, then the real backends with
 * mpv and a PulseAudio server. With fake media a test first changes the state and then causes a
 * signal, since the signal carries no state and merely makes the server read again. Polling is set
 * to an hour except where it is the subject, and the count of readings shows what the signals
 * cost.
 */
#include "desktop/ResourcePaths.h"
#include "receiver/AdapterChangeWatcher.h"
#include "receiver/AdapterNowPlayingBackend.h"
#include "receiver/AdapterPaths.h"
#include "receiver/MprisChangeWatcher.h"
#include "receiver/RemoteServer.h"
#include "receiver/SystemChangeWatcher.h"
#include "receiver/SystemVolumeBackend.h"

#include "support/MediaAdapterSandbox.h"
#include "support/PulseAudioServer.h"
#include "support/ScopedEnvironment.h"
#include "support/ScriptedPlayer.h"
#include "support/ServerHarness.h"
#include "support/StartFailure.h"
#include "support/Wait.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDateTime>
#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

using namespace quenlark;
using namespace quenlark::test;

namespace {

// So long that only the watcher can explain a change that reaches a controller.
constexpr auto noPoll = std::chrono::hours(1);

// What the server did with a watcher that the test fires by hand.
struct WatcherProbe {
    // The counters are atomic because the server's thread changes them while the test reads them.
    std::atomic<int> watches = 0;
    std::atomic<int> unwatches = 0;
    // Set by the constructor of FiredWatcher and cleared by its destructor. fire() and report() go
    // through it, so they belong to the time in which the server has its watcher.
    std::atomic<ChangeWatcher *> watcher = nullptr;

    // Announces `times` changes at once, on the server's thread.
    void fire(int times = 1)
    {
        ChangeWatcher *target = watcher;
        // With the watcher as context the call runs in the thread the watcher lives in, and is
        // queued if that is not the caller's. fire() may therefore return before a signal has gone
        // out, and tests have to wait for the effect.
        QMetaObject::invokeMethod(target, [target, times] {
            for (int i = 0; i < times; ++i)
                emit target->changed();
        });
    }
    void report(const QString &reason)
    {
        ChangeWatcher *target = watcher;
        QMetaObject::invokeMethod(target, [target, reason] { emit target->unavailable(reason); });
    }
};

// Counts the calls that start and end listening but listens to nothing itself. The probe is
// shared, so the test can read the counts whatever has become of the watcher.
class FiredWatcher : public ChangeWatcher {
public:
    explicit FiredWatcher(std::shared_ptr<WatcherProbe> probe) : m_probe(std::move(probe)) { m_probe->watcher = this; }
    ~FiredWatcher() override { m_probe->watcher = nullptr; }
    void watch() override { ++m_probe->watches; }
    void unwatch() override { ++m_probe->unwatches; }

private:
    std::shared_ptr<WatcherProbe> m_probe;
};

// Empty before the first state, for a state without an item and for an item without a title. An
// empty optional differs from any title, so waitForTitle goes on waiting in all three cases.
std::optional<QString> lastTitle(const Controller &controller)
{
    const QList<RemoteState> states = controller.states();
    if (states.isEmpty() || !states.last().nowPlaying)
        return std::nullopt;
    return states.last().nowPlaying->title;
}

// Looks at the newest state alone. A title that is replaced between two looks is missed, so set
// the next title only after this has returned.
bool waitForTitle(const Controller &controller, const QString &title)
{
    return waitUntil([&] { return lastTitle(controller) == title; });
}

// A server over the fake backends with a watcher the test fires, and no poll to speak of.
class FiredWatcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ServedReceiver::Options options;
        options.pollInterval = noPoll;
        // The server gets a factory. It holds its own copy of the shared pointer and so does not
        // depend on the fixture.
        options.watcher = [probe = probe] { return std::make_unique<FiredWatcher>(probe); };
        QString why;
        served = ServedReceiver::start(options, &why);
        ASSERT_TRUE(served) << why.toStdString();
        // Set before any controller connects, so the greeting already shows this item, and its
        // icon goes out then and not with a later change.
        served->media->setNowPlaying(playing(QStringLiteral("Before"), QStringLiteral("org.example.Player")));
    }

    // Waits for a state and not for a number of messages, because an icon comes before it.
    std::unique_ptr<Controller> connected()
    {
        auto controller = std::make_unique<Controller>(served->port, served->key);
        EXPECT_TRUE(controller->connect().ok());
        EXPECT_TRUE(waitUntil([&] { return !controller->states().isEmpty(); }));
        return controller;
    }

    std::shared_ptr<WatcherProbe> probe = std::make_shared<WatcherProbe>();
    std::unique_ptr<ServedReceiver> served;
};

// The state-changed-on-the-receiver cases a real watcher stands for.
TEST_F(FiredWatcherTest, AChangeHeardReachesControllersLongBeforeTheNextPoll)
{
    auto first = connected();
    auto second = connected();
    for (const QString &title : {QStringLiteral("Skipped to"), QStringLiteral("Paused")}) {
        // The item is changed first: the reading that fire() brings about has to find it, and the
        // fake media announces nothing by itself.
        served->media->setNowPlaying(playing(title, QStringLiteral("org.example.Player")));
        probe->fire();
        EXPECT_TRUE(waitForTitle(*first, title)) << title.toStdString();
        EXPECT_TRUE(waitForTitle(*second, title)) << title.toStdString();
    }
    served->media->setVolume(0.25);
    probe->fire();
    EXPECT_TRUE(waitUntil([&] { return first->states().last().volume == 0.25; }));
}

TEST_F(FiredWatcherTest, ListensWhileAnyControllerIsConnectedAndOnlyThen)
{
    EXPECT_EQ(probe->watches, 0);
    auto first = connected();
    auto second = connected();
    // The first controller starts the listening; the second must not start it again.
    EXPECT_EQ(probe->watches, 1);

    first->close();
    // Still listening for the one that stays.
    served->media->setNowPlaying(playing(QStringLiteral("For the second"), QStringLiteral("org.example.Player")));
    // Fires at each look, so the result does not depend on whether the server has dealt with the
    // first controller's leaving yet.
    EXPECT_TRUE(waitUntil([&] {
        probe->fire();
        return lastTitle(*second) == QStringLiteral("For the second");
    }));
    // Checked once an event has got through to the second controller: the first one's leaving must
    // not have ended the listening.
    EXPECT_EQ(probe->unwatches, 0);

    second->close();
    ASSERT_TRUE(waitUntil([&] { return probe->unwatches == 1; }));
    // Nobody listens: a stray event reads nothing.
    const int readings = served->media->readings();
    probe->fire(5);
    // Three spacings, so that a reading put off by the spacing would also show.
    runEventsFor(RemoteServer::changeSpacing * 3);
    EXPECT_EQ(served->media->readings(), readings);

    auto third = connected();
    // Listening starts anew with the next controller, and the count of endings stays at 1.
    EXPECT_EQ(probe->watches, 2);
    EXPECT_EQ(probe->unwatches, 1);
}

TEST_F(FiredWatcherTest, EventsCloseTogetherShareOneReadingThatSendsOnlyAChange)
{
    auto controller = connected();
    // Both baselines are taken after the greeting, so the numbers below belong to the signals
    // alone.
    const qsizetype messages = controller->messages().size();
    const int readings = served->media->readings();

    // Nothing changed: read once, send nothing.
    probe->fire(50);
    ASSERT_TRUE(waitUntil([&] { return served->media->readings() > readings; }));
    runEventsFor(RemoteServer::changeSpacing * 3);
    // Fifty signals cost one reading, and as it found nothing new, no message followed.
    EXPECT_EQ(served->media->readings(), readings + 1);
    EXPECT_EQ(controller->messages().size(), messages);

    served->media->setNowPlaying(playing(QStringLiteral("After"), QStringLiteral("org.example.Player")));
    probe->fire(50);
    ASSERT_TRUE(waitForTitle(*controller, QStringLiteral("After")));
    runEventsFor(RemoteServer::changeSpacing * 3);
    // The second burst adds one more reading, which makes two for a hundred signals.
    EXPECT_EQ(served->media->readings(), readings + 2);
    // The icon came with the greeting.
    EXPECT_EQ(controller->log().mid(messages), QStringList{"state After"});
}

TEST_F(FiredWatcherTest, PassesOnWhatTheWatcherCannotHear)
{
    QStringList reasons;
    // The server as context object decides where the lambda runs: in the thread the server object
    // lives in.
    QObject::connect(served->server.get(), &RemoteServer::watchingUnavailable, served->server.get(),
                     [&](const QString &reason) { reasons.append(reason); });
    auto controller = connected();
    probe->report(QStringLiteral("No bus here."));
    EXPECT_TRUE(waitUntil([&] { return reasons == QStringList{"No bus here."}; }));
}

namespace {

// A watcher whose start holds the server's thread until the controller has
// finished its handshake, or until a limit; it keeps which came first.
class HandshakeAwaitingWatcher : public ChangeWatcher {
public:
    struct Probe {
        // Set by the test as soon as its own socket reports the end of the handshake.
        std::atomic<bool> controllerEncrypted = false;
        std::atomic<bool> watched = false;
        std::atomic<bool> handshakeDoneFirst = false;
    };
    explicit HandshakeAwaitingWatcher(std::shared_ptr<Probe> probe) : m_probe(std::move(probe)) {}
    // Blocks on purpose, in steps of 1 ms and for at most 5 seconds. If the server called this
    // before sending its last handshake bytes, they could not leave while its thread is held here.
    // The controller would not become encrypted, the loop would run out and handshakeDoneFirst
    // would stay false.
    void watch() override
    {
        QElapsedTimer waited;
        waited.start();
        while (!m_probe->controllerEncrypted && waited.elapsed() < 5000)
            QThread::msleep(1);
        // Stored before `watched`, which the test waits for, so the test cannot read the result
        // too early.
        m_probe->handshakeDoneFirst = m_probe->controllerEncrypted.load();
        m_probe->watched = true;
    }
    void unwatch() override {}

private:
    std::shared_ptr<Probe> m_probe;
};

} // namespace

// What the receiver does when a controller comes in (starting its watcher, a
// reading) must not hold back the handshake's last flight, or every
// connection waits for it.
TEST(RemoteServerWatch, TheHandshakeEndsBeforeTheWorkOfAConnectionBegins)
{
    auto probe = std::make_shared<HandshakeAwaitingWatcher::Probe>();
    ServedReceiver::Options options;
    options.pollInterval = noPoll;
    options.watcher = [probe] { return std::make_unique<HandshakeAwaitingWatcher>(probe); };
    QString why;
    auto served = ServedReceiver::start(options, &why);
    ASSERT_TRUE(served) << why.toStdString();

    // A bare socket, because the test needs the very moment at which `encrypted` is emitted.
    QSslSocket controller;
    usePairingKey(controller, served->key);
    // Runs while waitUntil below handles events on the test's thread, at a time when the server's
    // thread may be held in watch().
    QObject::connect(&controller, &QSslSocket::encrypted, &controller, [&] { probe->controllerEncrypted = true; });
    controller.connectToHostEncrypted(QStringLiteral("127.0.0.1"), served->port);
    ASSERT_TRUE(waitUntil([&] { return probe->watched.load(); }));
    EXPECT_TRUE(probe->handshakeDoneFirst) << "the watcher started before the controller's handshake was over";
    EXPECT_TRUE(waitUntil([&] { return controller.canReadLine(); })) << "the first state follows";
}

// The MPRIS watcher on a private bus, over the fake backends.
class MprisWatcherTest : public ::testing::Test {
protected:
    // The bus comes first, as the watcher needs its address. The controller is connected here
    // because the server listens only while someone is connected.
    void SetUp() override
    {
        QString why;
        sandbox = MediaAdapterSandbox::start(&why);
        ASSERT_TRUE(sandbox) << why.toStdString();
        ServedReceiver::Options options;
        options.pollInterval = noPoll;
        options.watcher = [address = sandbox->busAddress()] { return std::make_unique<MprisChangeWatcher>(address); };
        served = ServedReceiver::start(options, &why);
        ASSERT_TRUE(served) << why.toStdString();
        controller = std::make_unique<Controller>(served->port, served->key);
        ASSERT_TRUE(controller->connect().ok());
        ASSERT_TRUE(waitUntil([&] { return !controller->states().isEmpty(); }));
        // The test's own connection, from which it sends signals as a player would. Its name is
        // needed again to close it.
        bus = QDBusConnection::connectToBus(sandbox->busAddress(), QStringLiteral("watch-test"));
        ASSERT_TRUE(bus.isConnected());
    }

    void TearDown() override
    {
        // The member refers to the connection as well, and Qt closes a connection only when no
        // object refers to it any more, so the member is replaced before disconnecting by name.
        bus = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(QStringLiteral("watch-test"));
    }

    // Sends from the object path that MPRIS prescribes for players. A failed ASSERT leaves this
    // function but not the calling test.
    void announce(const QString &interface, const QString &member, const QVariantList &arguments)
    {
        QDBusMessage message = QDBusMessage::createSignal(QStringLiteral("/org/mpris/MediaPlayer2"), interface, member);
        message.setArguments(arguments);
        ASSERT_TRUE(bus.send(message));
    }

    // Changes the fake media silently. The new title reaches a controller only when something else
    // makes the server read.
    void changeTitle(const QString &title)
    {
        served->media->setNowPlaying(playing(title, QStringLiteral("org.example.Player")));
    }

    // The three arguments that PropertiesChanged carries, in order: the interface, the changed
    // values and the names of invalidated ones. The status given here does not reach a controller,
    // as the state comes from the fake media.
    static QVariantList changedProperties(const QString &interface)
    {
        return {interface, QVariantMap{{QStringLiteral("PlaybackStatus"), QStringLiteral("Paused")}}, QStringList()};
    }

    // Members are destroyed in reverse order, so the server and its watcher are gone before the
    // private bus is.
    std::unique_ptr<MediaAdapterSandbox> sandbox;
    std::unique_ptr<ServedReceiver> served;
    std::unique_ptr<Controller> controller;
    QDBusConnection bus{QString()};
};

TEST_F(MprisWatcherTest, HearsPlayersChangeAppearAndGo)
{
    const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
    const QString player = QStringLiteral("org.mpris.MediaPlayer2.Player");
    std::unique_ptr<ScriptedPlayer> scripted;
    // The steps depend on their order: the player started by the first is the one that the last
    // takes away.
    const struct {
        const char *what;
        std::function<void()> act;
    } cases[] = {
        {"a player appears", [&] {
             QString why;
             scripted = ScriptedPlayer::start(sandbox->busAddress(), QStringLiteral("scripted"), {}, &why);
             ASSERT_TRUE(scripted) << why.toStdString();
         }},
        {"its properties change", [&] { announce(properties, QStringLiteral("PropertiesChanged"), changedProperties(player)); }},
        {"it seeks", [&] { announce(player, QStringLiteral("Seeked"), {qlonglong(5'000'000)}); }},
        {"it goes", [&] { scripted.reset(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each step has a title of its own, set before the step acts, so it shows up only if a
        // reading follows.
        changeTitle(QString::fromUtf8(c.what));
        c.act();
        EXPECT_TRUE(waitForTitle(*controller, QString::fromUtf8(c.what)));
    }
}

TEST_F(MprisWatcherTest, LetsOtherSignalsAndNamesPass)
{
    const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
    const int readings = served->media->readings();
    // The root interface, a player's properties elsewhere, a name outside the namespace.
    announce(properties, QStringLiteral("PropertiesChanged"), changedProperties(QStringLiteral("org.mpris.MediaPlayer2")));
    QDBusMessage elsewhere = QDBusMessage::createSignal(QStringLiteral("/org/example"), properties,
                                                        QStringLiteral("PropertiesChanged"));
    // Right interface and right signal, but from a path at which no player lives.
    elsewhere.setArguments(changedProperties(QStringLiteral("org.mpris.MediaPlayer2.Player")));
    ASSERT_TRUE(bus.send(elsewhere));
    // Taking a name is announced on the bus just as a player's arrival is; the name alone tells
    // them apart.
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.example.NotAPlayer")));
    runEventsFor(RemoteServer::changeSpacing * 3);
    // Compares readings and not messages, since a needless reading that finds nothing new sends
    // nothing and would go unnoticed.
    EXPECT_EQ(served->media->readings(), readings);
}

// A player that announces a thousand changes a second, in a process of its own.
class Flood {
public:
    explicit Flood(const QString &busAddress)
    {
        m_process.setStandardErrorFile(QProcess::nullDevice());
        // The macro holds the path of the helper program, which gets the bus to write to and the
        // rate, 1000 a second.
        m_process.start(QStringLiteral(QUENLARK_PROPERTIES_FLOOD), {busAddress, QStringLiteral("1000")});
    }
    ~Flood()
    {
        // Killed and then waited for, because a QProcess must not be destroyed while its process
        // still runs.
        m_process.kill();
        m_process.waitForFinished();
    }
    // The helper reports "ready" on its output. Measuring before that could pass on a quiet bus.
    bool ready()
    {
        QByteArray seen;
        return m_process.waitForStarted() && waitForOutput(m_process, "ready", &seen);
    }

private:
    QProcess m_process;
};

TEST_F(MprisWatcherTest, AChattyPlayerCostsAtMostTenReadingsASecondAndHidesNoRealChange)
{
    // A local object, so the helper has ended before TearDown and before the bus goes away.
    Flood flood(sandbox->busAddress());
    ASSERT_TRUE(flood.ready());
    QElapsedTimer clock;
    clock.start();
    const int readings = served->media->readings();
    const QStringList titles = {"One", "Two", "Three", "Four", "Five"};
    for (const QString &title : titles) {
        changeTitle(title);
        ASSERT_TRUE(waitForTitle(*controller, title));
        runEventsFor(RemoteServer::changeSpacing * 2);
    }
    // Taken before the clock is read, so the time used for the bound covers all the readings
    // counted.
    const int read = served->media->readings() - readings;
    // The division rounds down. With the 100 ms that ten readings a second stand for, 2050 ms give
    // 20, and the bound below is 22: one more for the rounding and one for a reading already under
    // way.
    const qint64 spacings = clock.elapsed() / RemoteServer::changeSpacing.count();
    // Readings start at most once per spacing; one may have been under way at the start.
    EXPECT_LE(read, spacings + 2);

    // Gathers the states that carry one of the five titles. Comparing the lists asks for each
    // title once and in the order set, so neither a lost change nor a repeated state passes.
    QStringList seen;
    for (const RemoteState &state : controller->states())
        if (state.nowPlaying && titles.contains(state.nowPlaying->title.value_or(QString())))
            seen.append(*state.nowPlaying->title);
    EXPECT_EQ(seen, titles);
}

TEST_F(MprisWatcherTest, AFloodOfAnnouncementsIsReadAboutOnceASecond)
{
    Flood flood(sandbox->busAddress());
    ASSERT_TRUE(flood.ready());
    // 200, 400 and 800 ms: the spacing has grown to its slowest.
    runEventsFor(RemoteServer::slowestChangeSpacing * 3);
    // Counting starts only now, because the quicker readings of the first 200 + 400 + 800 ms = 1.4
    // s would break the bound.
    QElapsedTimer clock;
    clock.start();
    const int readings = served->media->readings();
    runEventsFor(RemoteServer::slowestChangeSpacing * 3);
    const int read = served->media->readings() - readings;
    // Three of the slowest spacings allow at most 3 + 1 = 4 readings, the additional one for where
    // the period happens to begin.
    EXPECT_LE(read, clock.elapsed() / RemoteServer::slowestChangeSpacing.count() + 1);
    // Without this a server that had stopped reading would meet the upper bound as well.
    EXPECT_GE(read, 1) << "the flood is still read";

    changeTitle(QStringLiteral("News"));
    EXPECT_TRUE(waitForTitle(*controller, QStringLiteral("News"))) << "a real change still shows";
}

// No session bus and no sound server, as the live environment finds them.
TEST(NoSessionBus, ServesByPollingAndSaysSoOncePerSource)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    // Without the address variable a client may still look for a bus socket in the runtime
    // directory, so that is pointed at an empty one. The sound server's address names a socket
    // there that does not exist.
    ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    ScopedEnvironment runtimeDirectory("XDG_RUNTIME_DIR", runtime.path());
    ScopedEnvironment sound("PULSE_SERVER", QStringLiteral("unix:") + runtime.filePath(QStringLiteral("none")));

    ServedReceiver::Options options;
    // Polling is quick here because it alone has to bring the changes.
    options.pollInterval = std::chrono::milliseconds(20);
    // The real watcher of the system, over fake media, so that it is the one to find neither a bus
    // nor a sound server.
    options.watcher = RemoteServer::systemWatcher();
    QString why;
    auto served = ServedReceiver::start(options, &why);
    ASSERT_TRUE(served) << why.toStdString();
    QStringList reasons;
    QObject::connect(served->server.get(), &RemoteServer::watchingUnavailable, served->server.get(),
                     [&](const QString &reason) { reasons.append(reason); });

    // Two visits make the server start listening twice; what is unavailable must not be reported
    // again the second time.
    for (const QString &title : {QStringLiteral("First visit"), QStringLiteral("Second visit")}) {
        SCOPED_TRACE(title.toStdString());
        Controller controller(served->port, served->key);
        ASSERT_TRUE(controller.connect().ok());
        // Set after connecting, so that polling and not just the greeting has to deliver the
        // title.
        served->media->setNowPlaying(playing(title, QStringLiteral("org.example.Player")));
        EXPECT_TRUE(waitForTitle(controller, title));
        controller.close();
        // Five polls of 20 ms make 100 ms, in which the server can notice that nobody is connected
        // before the next visit.
        runEventsFor(options.pollInterval * 5);
    }
    // One reason for each of the two sources. Reported anew at each visit, they would add up to 4.
    ASSERT_EQ(reasons.size(), 2) << reasons.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(reasons.filter(QStringLiteral("session bus")).size(), 1);
    EXPECT_EQ(reasons.filter(QStringLiteral("sound server")).size(), 1);
}

// The receiver as it runs on this desktop: the resident adapter reading mpv
// and hearing its changes, libpulse reading and hearing the sound server, a
// poll each second; changes made on the receiver itself with playerctl and pactl.
class LiveReceiverTest : public ::testing::Test {
protected:
    // GoogleTest creates a fixture without arguments, so the interval has a default and a derived
    // fixture passes another.
    explicit LiveReceiverTest(std::chrono::milliseconds poll = noPoll) : poll(poll) {}

    void SetUp() override
    {
        QString why;
        sound = PulseAudioServer::start(&why);
        ASSERT_TRUE(sound) << why.toStdString();
        // In place before the volume backend and the watcher are made, so that libpulse connects
        // them to the private sound server.
        soundAddress.emplace("PULSE_SERVER", sound->address());
        sandbox = MediaAdapterSandbox::start(&why);
        ASSERT_TRUE(sandbox) << why.toStdString();
        const auto paths = AdapterPaths::located(ResourcePaths::resourcesFolder());
        ASSERT_TRUE(paths) << "the adapter is not in the build's resources folder";
        QStringList tones;
        for (const QString &title : {QStringLiteral("First"), QStringLiteral("Second")}) {
            tones.append(sandbox->makeTone(title, title, QStringLiteral("Tone"), 60));
            ASSERT_FALSE(tones.last().isEmpty());
        }
        ASSERT_NE(sandbox->startPlayer(tones), 0);

        // Links the two factories below: the one for the backend stores its resident adapter here,
        // and the one for the watcher reads it. The backend therefore has to be made first, or the
        // watcher would get a null adapter. QPointer turns null by itself when the adapter is
        // destroyed.
        auto resident = std::make_shared<QPointer<ResidentAdapter>>();
        server = std::make_unique<RemoteServer>(
            [paths = *paths, resident] {
                auto player = std::make_unique<AdapterNowPlayingBackend>(
                    paths, AdapterNowPlayingBackend::defaultTimeout, nullptr, AdapterNowPlayingBackend::Mode::resident);
                *resident = player->resident();
                return std::make_unique<CommandExecutor>(
                    std::move(player), std::make_unique<SystemVolumeBackend>(), [] { return QSet<QString>(); },
                    [] { return std::optional<QString>(); }, nullptr);
            },
            key, QStringLiteral("Live"), MacKind::generic, Advertising::off, poll, namingIconLoader());
        // Given to the server before start(), so that the first controller already finds a
        // watcher. The adapter's watcher is wrapped in the one for the system, through which the
        // sound server's changes are heard too.
        server->setChangeWatcher([resident] {
            return std::make_unique<SystemChangeWatcher>(std::make_unique<AdapterChangeWatcher>(*resident));
        });
        Outcome<quint16> started;
        server->start(started.completion());
        ASSERT_TRUE(started.wait() && started->ok());
        controller = std::make_unique<Controller>(started->value(), key);
        ASSERT_TRUE(controller->connect().ok());
        // mpv may come onto the bus after the greeting: its name appearing is heard too.
        ASSERT_TRUE(waitForTitle(*controller, QStringLiteral("First")));
    }

    // True only if the program ended within 20 seconds, did not crash and returned 0. A program
    // that cannot be started also gives false, as waitForFinished then fails.
    static bool run(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(program, arguments);
        return process.waitForFinished(20'000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    }

    // Needs at least one state, which SetUp guarantees by waiting for the first title.
    RemoteState last() const { return controller->states().constLast(); }

    const std::chrono::milliseconds poll;
    PairingKey key = keyOf('l');
    // Destroyed in reverse: controller and server first, then the player's sandbox, then the
    // environment variable, and the sound server last.
    std::unique_ptr<PulseAudioServer> sound;
    std::optional<ScopedEnvironment> soundAddress;
    std::unique_ptr<MediaAdapterSandbox> sandbox;
    std::unique_ptr<RemoteServer> server;
    std::unique_ptr<Controller> controller;
};

// Polled each second, as the receiver is.
class PolledLiveReceiverTest : public LiveReceiverTest {
protected:
    PolledLiveReceiverTest() : LiveReceiverTest(std::chrono::seconds(1)) {}
};

TEST_F(PolledLiveReceiverTest, ASteadyPlaySendsNothingButAJumpOrAPauseStillGoesOut)
{
    // The title alone does not show that the tone is playing, so the test waits for that before it
    // counts states.
    ASSERT_TRUE(waitUntil([&] { return last().nowPlaying && last().nowPlaying->playing; }));
    runEventsFor(500ms);
    const qsizetype greeted = controller->states().size();
    // Several polls, each reading the same while only time passes.
    runEventsFor(3500ms);
    // Each reading finds the tone a little further on, yet progress at normal speed is no change
    // worth a message.
    EXPECT_EQ(controller->states().size(), greeted) << "a state went out while nothing but time passed";

    ASSERT_TRUE(run(QStringLiteral("playerctl"), {"--player=mpv", "position", "30"}));
    EXPECT_TRUE(waitUntil([&] {
        const std::optional<double> at = last().nowPlaying->estimatedElapsed(QDateTime::currentDateTimeUtc());
        // The estimate moves on with the tone. A jump that shows after one second reads 31 and
        // passes; after two seconds it reads 32 and does not. So the news has about 1.5 seconds to
        // arrive.
        return at && std::abs(*at - 30) < 1.5;
    }));
    ASSERT_TRUE(run(QStringLiteral("playerctl"), {"--player=mpv", "pause"}));
    EXPECT_TRUE(waitUntil([&] { return !last().nowPlaying->playing; }));
}

TEST_F(LiveReceiverTest, AfterTheSoundServerRestartsItsChangesReachTheControllerAgain)
{
    QStringList said;
    // Connected before the sound server stops, so that its return cannot be missed.
    QObject::connect(server.get(), &RemoteServer::watchingAvailable, server.get(),
                     [&](const QString &what) { said.append(what); });
    sound->stop();
    QString why;
    ASSERT_TRUE(sound->restart(&why)) << why.toStdString();
    ASSERT_TRUE(waitUntil([&] { return !said.isEmpty(); })) << "the sound server's return is told";
    // No poll to speak of: only the watcher, back by itself, can bring it.
    ASSERT_TRUE(sound->pactl({"set-sink-volume", "@DEFAULT_SINK@", "37%"}));
    // PulseAudio keeps a volume as a whole number in which 65536 is 100 %. 37 % becomes 24248, or
    // about 0.369995, so an exact comparison would fail; half a percent still tells 37 from its
    // neighbours.
    EXPECT_TRUE(waitUntil([&] { return std::abs(last().volume - 0.37) < 0.005; }));
    // The return is told once, even after the volume change that followed it.
    EXPECT_EQ(said.size(), 1);
}

TEST_F(LiveReceiverTest, ChangesMadeOnTheReceiverReachTheControllerLongBeforeThePoll)
{
    ASSERT_TRUE(run(QStringLiteral("playerctl"), {"--player=mpv", "next"}));
    // mpv names the new track by its file first, by its tags a moment later.
    ASSERT_TRUE(waitForTitle(*controller, QStringLiteral("Second")));
    ASSERT_TRUE(last().nowPlaying->playing);
    ASSERT_TRUE(run(QStringLiteral("playerctl"), {"--player=mpv", "pause"}));
    // The item is checked first, as a state without one could come in between.
    EXPECT_TRUE(waitUntil([&] { return last().nowPlaying && !last().nowPlaying->playing; }));
    ASSERT_TRUE(run(QStringLiteral("playerctl"), {"--player=mpv", "position", "40"}));
    EXPECT_TRUE(waitUntil([&] {
        // While paused the position stands still, so the stored value can be compared directly.
        // The polled test jumps during play and has to estimate.
        return last().nowPlaying->elapsedTime && std::abs(*last().nowPlaying->elapsedTime - 40) < 1.5;
    }));

    ASSERT_TRUE(sound->pactl({"set-sink-volume", "@DEFAULT_SINK@", "23%"}));
    EXPECT_TRUE(waitUntil([&] { return std::abs(last().volume - 0.23) < 0.005; }));
}

} // namespace
