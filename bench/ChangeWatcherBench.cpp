// Changes made on the receiver itself, as a controller sees them: mpv on a
// private session bus read through the whole adapter chain, the volume of a
// private PulseAudio server read through libpulse. One receiver hears the
// changes through its watcher, another polls alone, both once a second; the
// same change reaches a controller of each. And what a player that announces
// a thousand changes a second costs a receiver.

#include "EnsureApplication.h"
#include "Percentiles.h"

#include "desktop/ResourcePaths.h"
#include "link/RemoteClient.h"
#include "receiver/AdapterNowPlayingBackend.h"
#include "receiver/AdapterPaths.h"
#include "receiver/RemoteServer.h"
#include "receiver/SystemVolumeBackend.h"

#include "support/MediaAdapterSandbox.h"
#include "support/PulseAudioServer.h"
#include "support/Wait.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace quenlark;

const PairingKey &benchKey()
{
    static const PairingKey key = *PairingKey::fromData(QByteArray(PairingKey::byteCount, '\x31'));
    return key;
}

// Runs the event loop until `condition` holds; false after `limit`.
bool waitFor(const std::function<bool()> &condition, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    QEventLoop loop;
    // Wakes the loop every millisecond, so that the condition is checked on time without spinning.
    QTimer tick;
    tick.start(1);
    const QDeadlineTimer deadline(limit);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The adapter's player backend, counting its readings.
class CountingPlayer : public NowPlayingBackend {
public:
    CountingPlayer(std::unique_ptr<NowPlayingBackend> player, std::shared_ptr<std::atomic<int>> readings)
        : m_player(std::move(player)), m_readings(std::move(readings))
    {
    }
    void nowPlaying(Completion<std::optional<NowPlayingInfo>> done) override
    {
        ++*m_readings;
        m_player->nowPlaying(std::move(done));
    }
    void send(MediaCommand command, Completion<void> done) override { m_player->send(command, std::move(done)); }
    void seek(double seconds, Completion<void> done) override { m_player->seek(seconds, std::move(done)); }

private:
    std::unique_ptr<NowPlayingBackend> m_player;
    std::shared_ptr<std::atomic<int>> m_readings;
};

// A receiver over the live backends, with or without the system's watcher,
// and one controller that keeps the last state it got.
struct Receiver {
    std::shared_ptr<std::atomic<int>> readings = std::make_shared<std::atomic<int>>(0);
    std::unique_ptr<RemoteServer> server;
    std::unique_ptr<RemoteClient> client;
    std::optional<RemoteState> last;

    Receiver(const AdapterPaths &paths, bool watching, std::chrono::milliseconds pollInterval = std::chrono::seconds(1))
    {
        server = std::make_unique<RemoteServer>(
            [paths, readings = readings] {
                return std::make_unique<CommandExecutor>(
                    std::make_unique<CountingPlayer>(std::make_unique<AdapterNowPlayingBackend>(paths), readings),
                    std::make_unique<SystemVolumeBackend>(), [] { return QSet<QString>(); },
                    [] { return std::optional<QString>(); }, nullptr);
            },
            benchKey(), QStringLiteral("Bench"), MacKind::generic, Advertising::off, pollInterval,
            [](const QString &id) { return std::optional(AppIcon{id, id, QByteArray("png")}); });
        if (watching)
            server->setChangeWatcher(RemoteServer::systemWatcher());
        std::optional<quint16> port;
        server->start([&](Result<quint16> started) {
            if (!started)
                qFatal("the receiver did not start: %s", qPrintable(started.error().description()));
            port = started.value();
        });
        if (!waitFor([&] { return port.has_value(); }))
            qFatal("the receiver did not start");
        client = std::make_unique<RemoteClient>(QStringLiteral("127.0.0.1"), *port, benchKey());
        QObject::connect(client.get(), &RemoteClient::received, client.get(), [this](const RemoteMessage &message) {
            if (const auto *state = message.as<RemoteState>())
                last = *state;
        });
        bool connected = false;
        client->connect([&](Result<void> result) {
            if (!result)
                qFatal("the controller could not connect");
            connected = true;
        });
        if (!waitFor([&] { return connected && last.has_value(); }))
            qFatal("the controller got no state");
    }

    QString title() const
    {
        return last && last->nowPlaying ? last->nowPlaying->title.value_or(QString()) : QString();
    }
};

// mpv playing two tagged tones on a private bus, a private sound server, and
// this process pointed at both.
struct Desktop {
    std::unique_ptr<test::PulseAudioServer> sound;
    std::unique_ptr<test::MediaAdapterSandbox> sandbox;
    std::optional<AdapterPaths> paths;
    QString why;

    bool start(test::PulseAudioServer::Implementation implementation = test::PulseAudioServer::Implementation::PulseAudio)
    {
        paths = AdapterPaths::located(ResourcePaths::resourcesFolder());
        if (!paths)
            return fail(QStringLiteral("the adapter is not in the build's resources folder"));
        sound = test::PulseAudioServer::start(&why, implementation);
        if (!sound)
            return false;
        sandbox = test::MediaAdapterSandbox::start(&why);
        if (!sandbox)
            return false;
        sandbox->setEnvironment("PULSE_SERVER", sound->address());
        QStringList tones;
        for (const QString &title : {QStringLiteral("First"), QStringLiteral("Second")})
            tones.append(sandbox->makeTone(title, title, QStringLiteral("Tone"), 3600));
        if (tones.contains(QString()) || !sandbox->startPlayer(tones))
            return fail(QStringLiteral("mpv did not start"));
        return true;
    }

    bool fail(const QString &reason)
    {
        why = reason;
        return false;
    }
};

void run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    process.waitForFinished(10'000);
}

// From the start of `playerctl next`, `playerctl pause` (or play) and
// `pactl set-sink-volume` to the state that shows it, 20 of each, at random
// times against the poll: the median for each receiver and their ratio.
void BM_ChangeToController(benchmark::State &state)
{
    bench::ensureApplication();
    Desktop desktop;
    if (!desktop.start()) {
        state.SkipWithError(desktop.why.toStdString().c_str());
        return;
    }
    Receiver watched(*desktop.paths, true);
    Receiver polled(*desktop.paths, false);
    if (!waitFor([&] { return watched.title() == "First" && polled.title() == "First"; })) {
        state.SkipWithError("mpv did not show on the private bus");
        return;
    }

    struct Change {
        const char *name;
        std::function<void(int)> make;
        std::function<bool(const Receiver &, int)> seen;
        std::vector<double> watchedMs, polledMs;
    };
    const auto playing = [](const Receiver &r) { return r.last && r.last->nowPlaying && r.last->nowPlaying->playing; };
    Change changes[] = {
        {"next",
         [](int i) { run(QStringLiteral("playerctl"), {"--player=mpv", i % 2 ? "previous" : "next"}); },
         [](const Receiver &r, int i) { return r.title() == (i % 2 ? "First" : "Second"); }, {}, {}},
        {"pause",
         [](int i) { run(QStringLiteral("playerctl"), {"--player=mpv", i % 2 ? "play" : "pause"}); },
         [playing](const Receiver &r, int i) { return playing(r) == bool(i % 2); }, {}, {}},
        {"volume",
         [](int i) { run(QStringLiteral("pactl"), {"set-sink-volume", "@DEFAULT_SINK@", QString::number(30 + i) + "%"}); },
         [](const Receiver &r, int i) { return r.last && std::abs(r.last->volume - (30 + i) / 100.0) < 0.005; }, {},
         {}},
    };
    constexpr int rounds = 20;
    for (auto _ : state) {
        for (Change &change : changes) {
            for (int i = 0; i < rounds; ++i) {
                // Somewhere in the poll's second, so that polling shows its mean wait.
                test::runEventsFor(std::chrono::milliseconds(QRandomGenerator::global()->bounded(1000)));
                QElapsedTimer clock;
                clock.start();
                std::optional<double> watchedAt, polledAt;
                change.make(i);
                const bool both = waitFor([&] {
                    if (!watchedAt && change.seen(watched, i))
                        watchedAt = double(clock.nsecsElapsed()) / 1e6;
                    if (!polledAt && change.seen(polled, i))
                        polledAt = double(clock.nsecsElapsed()) / 1e6;
                    return watchedAt && polledAt;
                });
                if (!both) {
                    state.SkipWithError((QStringLiteral("a change did not arrive: ") + change.name).toStdString().c_str());
                    return;
                }
                change.watchedMs.push_back(*watchedAt);
                change.polledMs.push_back(*polledAt);
            }
        }
    }
    for (const Change &change : changes) {
        const double watchedMedian = bench::percentile(change.watchedMs, 0.5);
        const double polledMedian = bench::percentile(change.polledMs, 0.5);
        const std::string name = change.name;
        state.counters[name + "_watched_ms"] = watchedMedian;
        state.counters[name + "_polled_ms"] = polledMedian;
        state.counters[name + "_ratio"] = polledMedian / watchedMedian;
    }
}
BENCHMARK(BM_ChangeToController)->Iterations(1)->Unit(benchmark::kSecond);

// The sound server restarted under a connected controller, 10 times, on
// PulseAudio (Arg 0) and on PipeWire's PulseAudio service (Arg 1), with no
// poll to speak of, each time from the start of a `pactl set-sink-volume`
// made as soon as the restarted server serves: how long that change takes
// to reach the controller (the watcher's way back included) and the
// watcher's return to be told, and how long a second change takes, made
// once the watcher is back (medians, and the first change's longest).
void BM_VolumeChangeAfterSoundServerRestart(benchmark::State &state)
{
    bench::ensureApplication();
    Desktop desktop;
    if (!desktop.start(state.range(0) ? test::PulseAudioServer::Implementation::PipeWire
                                      : test::PulseAudioServer::Implementation::PulseAudio)) {
        state.SkipWithError(desktop.why.toStdString().c_str());
        return;
    }
    Receiver watched(*desktop.paths, true, std::chrono::hours(1));
    int returns = 0;
    QObject::connect(watched.server.get(), &RemoteServer::watchingAvailable, watched.server.get(),
                     [&](const QString &) { ++returns; });
    const auto volumeShows = [&](int percent) {
        return watched.last && std::abs(watched.last->volume - percent / 100.0) < 0.005;
    };
    std::vector<double> firstMs, toldMs, secondMs;
    int percent = 20;
    for (auto _ : state) {
        for (int round = 0; round < 10; ++round) {
            const int returnsBefore = returns;
            desktop.sound->stop();
            if (!desktop.sound->restart(&desktop.why)) {
                state.SkipWithError(desktop.why.toStdString().c_str());
                return;
            }
            QElapsedTimer clock;
            clock.start();
            const int first = ++percent;
            if (!desktop.sound->pactl({"set-sink-volume", "@DEFAULT_SINK@", QString::number(first) + "%"})
                || !waitFor([&] { return volumeShows(first); })) {
                state.SkipWithError("the first change after the restart did not arrive");
                return;
            }
            firstMs.push_back(double(clock.nsecsElapsed()) / 1e6);
            if (!waitFor([&] { return returns > returnsBefore; })) {
                state.SkipWithError("the watcher's return was not told");
                return;
            }
            toldMs.push_back(double(clock.nsecsElapsed()) / 1e6);
            // Past the spacing of readings for changes, which the first began.
            test::runEventsFor(RemoteServer::changeSpacing * 3);
            clock.restart();
            const int second = ++percent;
            if (!desktop.sound->pactl({"set-sink-volume", "@DEFAULT_SINK@", QString::number(second) + "%"})
                || !waitFor([&] { return volumeShows(second); })) {
                state.SkipWithError("the second change after the restart did not arrive");
                return;
            }
            secondMs.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
    }
    state.counters["first_change_ms"] = bench::percentile(firstMs, 0.5);
    state.counters["first_change_max_ms"] = bench::percentile(firstMs, 1.0);
    state.counters["return_told_ms"] = bench::percentile(toldMs, 0.5);
    state.counters["second_change_ms"] = bench::percentile(secondMs, 0.5);
}
BENCHMARK(BM_VolumeChangeAfterSoundServerRestart)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A watching receiver with mpv playing, for 10 s while a player of its own
// process announces a thousand changes a second (Arg 1) or for 10 s without
// it (Arg 0): the receiver's readings a second, and its CPU as a share of a
// core, its own (server thread, bus and libpulse threads) and that of the
// adapter processes it ran. The benchmark's thread sleeps meanwhile.
void BM_ChattyPlayerCost(benchmark::State &state)
{
    bench::ensureApplication();
    Desktop desktop;
    if (!desktop.start()) {
        state.SkipWithError(desktop.why.toStdString().c_str());
        return;
    }
    Receiver watched(*desktop.paths, true);
    if (!waitFor([&] { return watched.title() == "First"; })) {
        state.SkipWithError("mpv did not show on the private bus");
        return;
    }
    QProcess flood;
    if (state.range(0)) {
        flood.setStandardErrorFile(QProcess::nullDevice());
        flood.start(QStringLiteral(QUENLARK_PROPERTIES_FLOOD), {desktop.sandbox->busAddress(), "1000"});
        if (!flood.waitForStarted() || !flood.waitForReadyRead(10'000)) {
            state.SkipWithError("the flood did not start");
            return;
        }
    }
    test::runEventsFor(std::chrono::milliseconds(500));
    constexpr double seconds = 10;
    for (auto _ : state) {
        const int readings = *watched.readings;
        const double self = cpuSeconds(RUSAGE_SELF);
        const double children = cpuSeconds(RUSAGE_CHILDREN);
        QThread::msleep(unsigned(seconds * 1000));
        state.counters["readings_per_s"] = (*watched.readings - readings) / seconds;
        state.counters["own_cpu_percent"] = (cpuSeconds(RUSAGE_SELF) - self) / seconds * 100;
        state.counters["adapter_cpu_percent"] = (cpuSeconds(RUSAGE_CHILDREN) - children) / seconds * 100;
    }
    flood.kill();
    flood.waitForFinished();
}
BENCHMARK(BM_ChattyPlayerCost)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
