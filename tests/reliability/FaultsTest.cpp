#include "models/ControllerHarness.h"
#include "support/PrivateHostTest.h"
#include "support/PulseAudioServer.h"
#include "support/ScopedEnvironment.h"
#include "support/ServerHarness.h"
#include "unit/FakeAdapter.h"

#include "link/ReceiverBrowser.h"
#include "receiver/AdapterNowPlayingBackend.h"
#include "receiver/SystemVolumeBackend.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <memory>
#include <optional>

using namespace quenlark;
using namespace quenlark::test;

namespace {

// A volume that answers at once; the faults here are elsewhere.
class SteadyVolume : public VolumeBackend {
public:
    // Completions run inside the call itself, so nothing here waits for the event loop.
    void volume(Completion<double> done) override { done(m_level); }
    void setVolume(double level, Completion<void> done) override
    {
        m_level = level;
        done(Result<void>());
    }
    void isMuted(Completion<bool> done) override { done(false); }
    void setMuted(bool, Completion<void> done) override { done(Result<void>()); }

private:
    // Differs from the 0.25 that the test sets later, so a state with the starting level cannot be
    // taken for the new one.
    double m_level = 0.5;
};

// Looks at the newest state only. The exact comparison suits 0.25, which binary floating point
// holds without rounding.
bool hasVolume(const Controller &controller, double volume)
{
    const auto states = controller.states();
    return !states.isEmpty() && states.last().volume == volume;
}

} // namespace

// Every reading and command goes through an adapter that never answers: each
// run is ended after its time-out, so the server goes on serving.
TEST(Faults, AHangingAdapterNeverHoldsUpTheServer)
{
    fakes::FakeAdapter adapter;
    adapter.answer("null");
    adapter.hang();
    constexpr auto timeout = 300ms;
    RemoteServer server(
        [script = adapter.scriptPath(), framework = adapter.frameworkPath(), timeout] {
            return std::make_unique<CommandExecutor>(
                std::make_unique<AdapterNowPlayingBackend>(script, framework, timeout),
                std::make_unique<SteadyVolume>(), [] { return QSet<QString>(); },
                [] { return std::optional<QString>(); }, nullptr);
        },
        keyOf('k'), QStringLiteral("Hanging"), MacKind::macMini, Advertising::off, std::chrono::hours(1),
        namingIconLoader());
    const auto port = awaitResult<quint16>([&](Completion<quint16> done) { server.start(std::move(done)); });
    ASSERT_TRUE(port && port->ok());

    Controller controller(port->value(), keyOf('k'));
    ASSERT_TRUE(controller.connect().ok());
    // Every command is answered, each after the time-out, as a player that did not answer.
    const QString failed = RemoteError::playerNotAnswering().errorDescription();
    const auto errors = [&] { return controller.log().count(QStringLiteral("error ") + failed); };
    QElapsedTimer answered;
    answered.start();
    for (int command = 1; command <= 3; ++command) {
        controller.send(command == 2 ? RemoteCommand::next() : RemoteCommand::play());
        ASSERT_TRUE(waitUntil([&] { return errors() == command; })) << controller.log().join(u'|').toStdString();
    }
    const qint64 answeredMs = answered.elapsed();
    // A reading fails the same way, so no state goes out until the adapter
    // answers again; then the next command brings one.
    EXPECT_TRUE(controller.states().isEmpty());
    adapter.hang(false);
    controller.send(RemoteCommand::setVolume(0.25));
    ASSERT_TRUE(waitUntil([&] { return hasVolume(controller, 0.25); }));
    EXPECT_FALSE(controller.ended());
    std::cout << "faults adapter hang: time-out " << timeout.count() << " ms, three commands answered in " << answeredMs
              << " ms" << std::endl;
}

TEST(Faults, AReceiverKilledAndStartedAgainIsBackWithinARetryAndNoStateMeanwhile)
{
    auto receiver = ServedReceiver::start();
    ASSERT_TRUE(receiver);
    receiver->media->setNowPlaying(playing(QStringLiteral("Song"), QStringLiteral("io.mpv.Mpv")));
    const PairingKey key = receiver->key;
    ControllerModel::Durations durations = quickDurations();
    // With a pause of 1 s, the 3 s of downtime below leave room for more than one attempt.
    durations.retryDelay = 1s;
    ControllerHarness h(durations);
    // Stored before select(), so that the key is there when the model connects.
    h.keyStore.keys.insert_or_assign(QStringLiteral("Den"), key);
    const DiscoveredReceiver den = receiverAt(QStringLiteral("Den"), receiver->port);
    h.discover({den});
    h.model.select(den);
    ASSERT_TRUE(waitUntil([&] { return h.model.state().has_value(); }));

    receiver.reset();
    ASSERT_TRUE(waitUntil([&] { return !h.model.state().has_value(); }));
    // Down for a few retries; no state shows meanwhile.
    QElapsedTimer down;
    down.start();
    bool stateMeanwhile = false;
    while (down.elapsed() < 3000) {
        runEventsFor(50ms);
        // Once set, the flag stays set, so a state that shows in one slice still counts after it
        // has gone.
        stateMeanwhile = stateMeanwhile || h.model.state().has_value();
    }
    EXPECT_FALSE(stateMeanwhile);

    // Started again with the same key, where discovery now says it is.
    ServedReceiver::Options options;
    QString why;
    auto again = ServedReceiver::start(options, &why);
    ASSERT_TRUE(again) << why.toStdString();
    again->media->setNowPlaying(playing(QStringLiteral("Back"), QStringLiteral("io.mpv.Mpv")));
    // Overwrites the entry for the same name, so the model finds the key of the new instance.
    h.keyStore.keys.insert_or_assign(QStringLiteral("Den"), again->key);
    QElapsedTimer back;
    back.start();
    // Only the port in the report is new. The model has to follow it without another select().
    h.stream().report({receiverAt(QStringLiteral("Den"), again->port)});
    // Allows one full pause between attempts plus one full connection time-out, since the report
    // may arrive at any point of that cycle.
    ASSERT_TRUE(waitUntil([&] { return h.model.state().has_value(); }, durations.retryDelay + durations.connectTimeout));
    // The first receiver played "Song", so this title can only come from the new one.
    EXPECT_EQ(h.model.state()->nowPlaying->title, QStringLiteral("Back"));
    std::cout << "faults receiver restart: state back " << back.elapsed() << " ms after its return (retry "
              << durations.retryDelay.count() << " ms)" << std::endl;
}

TEST(Faults, TheSoundServerRestartedIsReadAgainWithoutRestartingTheBackend)
{
    QString why;
    auto sound = PulseAudioServer::start(&why);
    ASSERT_TRUE(sound) << why.toStdString();
    // libpulse and pactl find their server through the environment, so these come before the
    // backend. Declared earlier, they also outlive it.
    const ScopedEnvironment runtime("XDG_RUNTIME_DIR", sound->runtimeDirectory());
    const ScopedEnvironment home("HOME", sound->home());
    const ScopedEnvironment address("PULSE_SERVER", sound->address());
    SystemVolumeBackend backend;
    const auto volume = [&] { return awaitResult<double>([&](Completion<double> done) { backend.volume(done); }); };

    ASSERT_TRUE(sound->pactl({"set-sink-volume", "test", "30%"}));
    auto before = volume();
    ASSERT_TRUE(before && before->ok());
    // PulseAudio keeps volumes in whole steps of 1/65536, so 30% comes back close to 0.3 but not
    // exactly.
    EXPECT_NEAR(before->value(), 0.3, 0.001);

    sound->stop();
    auto meanwhile = volume();
    // The backend must answer, and with an error: an empty optional would mean that it hung.
    ASSERT_TRUE(meanwhile);
    EXPECT_FALSE(meanwhile->ok());

    ASSERT_TRUE(sound->restart(&why)) << why.toStdString();
    // Above full: only the libpulse reading clamps it, so 1 shows that the
    // reader itself came back and not only its pactl fallback.
    ASSERT_TRUE(sound->pactl({"set-sink-volume", "test", "150%"}));
    std::optional<Result<double>> after;
    // Each pass asks for a new reading, as the first ones after the restart may still fail. The
    // last one stays in `after` for the check below.
    ASSERT_TRUE(waitUntil([&] {
        after = volume();
        return after && after->ok();
    }));
    EXPECT_EQ(after->value(), 1.0);
}

// On a private host with its own Avahi daemon.
class FaultsOnAHost : public PrivateHostTest {};

TEST_F(FaultsOnAHost, AfterAvahiRestartsTheReceiverAdvertisesAgainAndIsListedAgain)
{
    ServedReceiver::Options options;
    options.advertising = Advertising::on;
    options.serviceName = QStringLiteral("Kitchen");
    QString why;
    auto receiver = ServedReceiver::start(options, &why);
    ASSERT_TRUE(receiver) << why.toStdString();
    std::unique_ptr<ReceiverBrowser> browser(ReceiverBrowser::events(nullptr));
    QStringList names;
    QObject::connect(browser.get(), &ReceiverBrowser::event, browser.get(), [&](const BrowserEvent &event) {
        if (event.which != BrowserEvent::Case::receivers)
            return;
        names.clear();
        for (const DiscoveredReceiver &r : event.list)
            names.append(r.name);
    });
    ASSERT_TRUE(waitUntil([&] { return names == QStringList{"Kitchen"}; }));

    avahi().stopDaemon();
    ASSERT_TRUE(waitUntil([&] { return names.isEmpty(); }));
    QElapsedTimer back;
    back.start();
    ASSERT_TRUE(avahi().startDaemon(&why)) << why.toStdString();
    ASSERT_TRUE(waitUntil([&] { return names == QStringList{"Kitchen"}; }));
    std::cout << "faults avahi restart: listed again " << back.elapsed() << " ms after the daemon's start"
              << std::endl;

    // And a controller that finds it there gets in.
    Controller controller(receiver->port, receiver->key);
    EXPECT_TRUE(controller.connect().ok());
}

// The controller on the first host, the receiver on the second, joined by a
// link that nftables cuts on the receiver's side: no reset, no close, the
// packets just stop, as when a receiver drops off the network.
class FaultsAcrossALink : public PrivateHostTest {
protected:
    // No Avahi runs here; the test hands the receiver to the model itself.
    FaultsAcrossALink() : PrivateHostTest({.hosts = 2, .avahi = false}) {}

    NetworkNamespace &receiverHost() const { return host(1); }
};

TEST_F(FaultsAcrossALink, ACutLinkEndsByKeepAliveAndComesBackWhenTheCutEnds)
{
    // The server's thread, started from inside, listens on the second host.
    ASSERT_TRUE(receiverHost().enter());
    auto receiver = ServedReceiver::start();
    // A network namespace belongs to a thread, and sockets stay in the one they were made in, so
    // the receiver remains on the second host while the test returns to the first. Leaving before
    // the assertion keeps a failed start from stranding the test thread there.
    receiverHost().leave();
    ASSERT_TRUE(receiver);
    receiver->media->setNowPlaying(playing(QStringLiteral("Song"), QStringLiteral("io.mpv.Mpv")));

    ControllerModel::Durations durations = quickDurations();
    durations.retryDelay = 1s;
    ControllerHarness h(durations);
    h.keyStore.keys.insert_or_assign(QStringLiteral("Den"), receiver->key);
    DiscoveredReceiver den = receiverAt(QStringLiteral("Den"), receiver->port);
    den.endpoint.addresses = {QHostAddress(secondAddress)};
    h.discover({den});
    h.model.select(den);
    ASSERT_TRUE(waitUntil([&] { return h.model.state().has_value(); }));
    // Forgets the changes recorded while connecting, so a `lost` found below comes from the cut.
    h.links.clear();

    const QString nft = QStringLiteral("nft");
    const QString table = QStringLiteral("quenlark_cut");
    QElapsedTimer cut;
    cut.start();
    ASSERT_TRUE(receiverHost().run(nft, {"add", "table", "inet", table}));
    // The chains have no rules, so their drop policy applies to all packets in both directions,
    // and the inet family covers IPv4 and IPv6.
    for (const char *hook : {"input", "output"})
        ASSERT_TRUE(receiverHost().run(nft, {"add", "chain", "inet", table, hook, "{", "type", "filter", "hook", hook,
                                            "priority", "0", ";", "policy", "drop", ";", "}"}));
    // Keep-alive gives up some 14 s after the last traffic.
    ASSERT_TRUE(waitUntil([&] { return h.links.contains(LinkState::lost); }, 30s));
    const qint64 lostMs = cut.elapsed();
    EXPECT_FALSE(h.model.state());
    // Twice the retry pause, to give new attempts time to run into the cut as well.
    runEventsFor(2s);
    EXPECT_FALSE(h.model.state());

    QElapsedTimer healed;
    healed.start();
    // Deleting the table takes both chains with it, so one command ends the cut.
    ASSERT_TRUE(receiverHost().run(nft, {"delete", "table", "inet", table}));
    ASSERT_TRUE(waitUntil([&] { return h.model.state().has_value(); }, 30s));
    EXPECT_EQ(h.model.state()->nowPlaying->title, QStringLiteral("Song"));
    std::cout << "faults link cut: lost " << lostMs << " ms after the cut, state back " << healed.elapsed()
              << " ms after it ended (retry " << durations.retryDelay.count() << " ms, attempt time-out "
              << durations.connectTimeout.count() << " ms)" << std::endl;
}
