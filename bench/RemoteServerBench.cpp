#include "EnsureApplication.h"
#include "Percentiles.h"
#include "link/RemoteClient.h"
#include "receiver/CommandExecutor.h"
#include "receiver/RemoteServer.h"
#include "support/QtTlsPeer.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QSslSocket>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

using namespace quenlark;
using quenlark::bench::ensureApplication;
using quenlark::bench::percentile;

namespace {

// What the backends answer, at once; shared with the benchmark's thread.
struct Media {
    std::atomic<double> volume = 0.5;
    // Goes up by one for each now-playing query; BM_IdlePollCycle takes the difference over a
    // window as the number of poll cycles.
    std::atomic<int> readings = 0;
    std::optional<NowPlayingInfo> nowPlaying; // set before the server starts
};

class Player : public NowPlayingBackend {
public:
    explicit Player(std::shared_ptr<Media> media) : m_media(std::move(media)) {}
    void nowPlaying(Completion<std::optional<NowPlayingInfo>> done) override
    {
        ++m_media->readings;
        done(m_media->nowPlaying);
    }
    void send(MediaCommand, Completion<void> done) override { done(Result<void>()); }
    void seek(double, Completion<void> done) override { done(Result<void>()); }

private:
    std::shared_ptr<Media> m_media;
};

class Volume : public VolumeBackend {
public:
    explicit Volume(std::shared_ptr<Media> media) : m_media(std::move(media)) {}
    void volume(Completion<double> done) override { done(m_media->volume.load()); }
    void setVolume(double level, Completion<void> done) override
    {
        m_media->volume = level;
        done(Result<void>());
    }
    void isMuted(Completion<bool> done) override { done(false); }
    void setMuted(bool, Completion<void> done) override { done(Result<void>()); }

private:
    std::shared_ptr<Media> m_media;
};

const PairingKey &benchKey()
{
    static const PairingKey key = *PairingKey::fromData(QByteArray(PairingKey::byteCount, '\x24'));
    return key;
}

QByteArray cover()
{
    QImage image(1200, 1200, QImage::Format_RGB32);
    // Each channel wraps at its own pace, which gives the JPEG detail to encode where a flat image
    // would shrink to very little. Pixel (40, 20) gets red 280 % 256 = 24, green 260 % 256 = 4 and
    // blue 40 ^ 20 = 60.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 7 % 256, y * 13 % 256, (x ^ y) % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "jpeg").write(image);
    return bytes;
}

// Runs this thread's event loop until the condition holds. It is tested before the first wait, so
// one that is already true returns at once, and again after each batch of events. The wait sleeps
// until an event arrives, so the condition has to be one that this thread's events make true.
template <typename Condition>
void waitFor(Condition condition)
{
    QEventLoop loop;
    const QDeadlineTimer deadline(30'000);
    while (!condition()) {
        if (deadline.hasExpired())
            qFatal("the receiver did not answer");
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
}

// A started server over the media and `count` controllers that have their first state.
struct Setup {
    std::shared_ptr<Media> media = std::make_shared<Media>();
    std::unique_ptr<RemoteServer> server;
    std::vector<std::unique_ptr<RemoteClient>> clients;
    std::vector<double> lastVolume;
    quint16 port = 0;

    Setup(int count, std::chrono::milliseconds pollInterval, std::optional<NowPlayingInfo> nowPlaying)
    {
        media->nowPlaying = std::move(nowPlaying);
        server = std::make_unique<RemoteServer>(
            [media = media] {
                return std::make_unique<CommandExecutor>(std::make_unique<Player>(media),
                                                         std::make_unique<Volume>(media),
                                                         [] { return QSet<QString>(); },
                                                         [] { return std::optional<QString>(); }, nullptr);
            },
            benchKey(), QStringLiteral("Bench"), MacKind::generic, Advertising::off, pollInterval,
            [](const QString &id) { return std::optional(AppIcon{id, id, QByteArray(2000, 'p')}); });
        std::optional<quint16> port;
        server->start([&](Result<quint16> started) {
            if (!started)
                qFatal("the server did not start: %s", qPrintable(started.error().description()));
            port = started.value();
        });
        waitFor([&] { return port.has_value(); });
        this->port = *port;

        lastVolume.assign(count, -1);
        int connected = 0;
        for (int i = 0; i < count; ++i) {
            auto client = std::make_unique<RemoteClient>(QStringLiteral("127.0.0.1"), *port, benchKey());
            QObject::connect(client.get(), &RemoteClient::received, client.get(), [this, i](const RemoteMessage &m) {
                if (const auto *state = m.as<RemoteState>())
                    lastVolume[i] = state->volume;
            });
            client->connect([&](Result<void> result) {
                if (!result)
                    qFatal("a controller could not connect");
                ++connected;
            });
            clients.push_back(std::move(client));
            // Only so many handshakes may wait at once.
            if ((i + 1) % RemoteServer::pendingLimit == 0)
                waitFor([&] { return connected == i + 1; });
        }
        waitFor([&] { return connected == count && std::count(lastVolume.begin(), lastVolume.end(), -1) == 0; });
    }
};

// The CPU time of the server's thread so far, in seconds (from the
// scheduler's own nanoseconds); 0 when no thread has its name.
double serverThreadCpuSeconds()
{
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "quenlark.server")
            continue;
        QFile schedstat(QStringLiteral("/proc/self/task/%1/schedstat").arg(task));
        if (schedstat.open(QIODevice::ReadOnly))
            return schedstat.readAll().split(' ').value(0).toDouble() / 1e9;
    }
    return 0;
}

// A song with a cover when asked for, else nothing playing.
std::optional<NowPlayingInfo> songWithCover(bool playing)
{
    if (!playing)
        return std::nullopt;
    NowPlayingInfo info;
    info.bundleIdentifier = QStringLiteral("org.example.Music");
    info.title = QStringLiteral("Song");
    info.artworkData = cover();
    return info;
}

// A state as a player gives it, without a cover.
NowPlayingInfo playingInfo()
{
    NowPlayingInfo info;
    info.bundleIdentifier = QStringLiteral("org.example.Music");
    info.title = QStringLiteral("A Song With A Title Of Some Length");
    info.artist = QStringLiteral("The Artist, Another Artist");
    info.playing = true;
    info.elapsedTime = 61.25;
    info.duration = 245.5;
    info.playbackRate = 1;
    info.timestamp = QDateTime::currentDateTimeUtc();
    return info;
}

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// From a command sent by the first controller to the forced broadcast
// reaching the last one; also the server thread's CPU time per controller
// and state (the controllers' own work runs on this thread, not counted),
// and the whole process's, theirs included.
void BM_CommandToBroadcast(benchmark::State &state)
{
    ensureApplication();
    const int controllers = int(state.range(0));
    Setup setup(controllers, std::chrono::hours(1), playingInfo());
    std::vector<double> micros;
    int n = 0;
    const double serverBefore = serverThreadCpuSeconds();
    const double processBefore = processCpuSeconds();
    for (auto _ : state) {
        const double volume = (++n % 1000) / 1000.0 + 0.0001;
        QElapsedTimer timer;
        timer.start();
        setup.clients.front()->send(RemoteCommand::setVolume(volume), [](Result<void>) {});
        waitFor([&] {
            return std::all_of(setup.lastVolume.begin(), setup.lastVolume.end(),
                               [volume](double v) { return v == volume; });
        });
        const double elapsed = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(elapsed);
        micros.push_back(elapsed * 1e6);
    }
    state.counters["median_us"] = percentile(micros, 0.5);
    state.counters["p99_us"] = percentile(micros, 0.99);
    state.counters["server_cpu_us_per_controller_state"] =
        (serverThreadCpuSeconds() - serverBefore) * 1e6 / double(state.iterations()) / controllers;
    // The whole process, kernel time included: the server and the
    // controllers' ends, which decrypt and decode every state.
    state.counters["process_cpu_us_per_controller_state"] =
        (processCpuSeconds() - processBefore) * 1e6 / double(state.iterations()) / controllers;
}
BENCHMARK(BM_CommandToBroadcast)->Arg(1)->Arg(10)->Arg(100)->Arg(500)->UseManualTime()->Unit(benchmark::kMicrosecond)
    ->MinTime(2);

// A plain TLS client connecting: the handshake, then from its end to the
// first state's line (the receiver's connect-time work and the greeting's
// way over the link: artwork and icon first, with a cover for Arg 1); the
// manual time is the whole, what a controller waits for.
void BM_FirstStateAfterHandshake(benchmark::State &state)
{
    ensureApplication();
    const std::optional<NowPlayingInfo> nowPlaying = songWithCover(state.range(0) != 0);
    Setup setup(0, std::chrono::hours(1), nowPlaying);
    std::vector<double> handshakes;
    std::vector<double> firstStates;
    qint64 greetingBytes = 0;
    for (auto _ : state) {
        QSslSocket socket;
        test::usePairingKey(socket, benchKey());
        QElapsedTimer sinceStart;
        qint64 handshake = 0;
        QByteArray received;
        QObject::connect(&socket, &QSslSocket::encrypted, &socket, [&] { handshake = sinceStart.nsecsElapsed(); });
        QObject::connect(&socket, &QSslSocket::readyRead, &socket, [&] { received += socket.readAll(); });
        sinceStart.start();
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), setup.port);
        waitFor([&] { return received.contains("{\"state\""); });
        const qint64 whole = sinceStart.nsecsElapsed();
        state.SetIterationTime(double(whole) / 1e9);
        handshakes.push_back(double(handshake) / 1e3);
        firstStates.push_back(double(whole - handshake) / 1e3);
        greetingBytes = received.size();
    }
    state.counters["handshake_median_us"] = percentile(handshakes, 0.5);
    state.counters["after_handshake_median_us"] = percentile(firstStates, 0.5);
    state.counters["after_handshake_p99_us"] = percentile(firstStates, 0.99);
    state.counters["greeting_bytes"] = double(greetingBytes);
}
BENCHMARK(BM_FirstStateAfterHandshake)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);


// The receiver's CPU per poll cycle with one controller and nothing changing.
// The benchmark's own thread sleeps meanwhile, so the process's CPU time is
// the server's (and the idle controller's, which receives nothing).
void BM_IdlePollCycle(benchmark::State &state)
{
    ensureApplication();
    const std::optional<NowPlayingInfo> nowPlaying = songWithCover(state.range(0) != 0);
    if (nowPlaying)
        state.counters["cover_bytes"] = double(nowPlaying->artworkData->size());
    Setup setup(1, std::chrono::milliseconds(5), nowPlaying);
    // Let the first poll broadcast once; afterwards nothing changes.
    QThread::msleep(100);
    QCoreApplication::processEvents();
    double cpu = 0;
    int cycles = 0;
    for (auto _ : state) {
        const int before = setup.media->readings;
        const double start = processCpuSeconds();
        QThread::msleep(500);
        cpu += processCpuSeconds() - start;
        cycles += setup.media->readings - before;
    }
    state.counters["cycles"] = cycles;
    state.counters["cpu_us_per_cycle"] = cycles ? cpu * 1e6 / cycles : 0;
}
BENCHMARK(BM_IdlePollCycle)->Arg(0)->Arg(1)->Iterations(6)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// The same measurement for a timer on a thread that does nothing when it
// fires: what waking up costs on this machine, to subtract from the above.
void BM_IdleTimerBaseline(benchmark::State &state)
{
    ensureApplication();
    std::atomic<int> ticks = 0;
    QThread thread;
    thread.start();
    auto *timer = new QTimer;
    // The same interval as the server's poll in BM_IdlePollCycle, so that the two costs per cycle
    // can be subtracted.
    timer->setInterval(5);
    timer->moveToThread(&thread);
    QObject::connect(timer, &QTimer::timeout, timer, [&ticks] { ++ticks; });
    QObject::connect(&thread, &QThread::finished, timer, &QObject::deleteLater);
    // A timer can only be started from its own thread, so the start is posted there instead of
    // being called here.
    QMetaObject::invokeMethod(timer, [timer] { timer->start(); });
    QThread::msleep(100);
    double cpu = 0;
    int cycles = 0;
    for (auto _ : state) {
        const int before = ticks;
        const double start = processCpuSeconds();
        QThread::msleep(500);
        cpu += processCpuSeconds() - start;
        cycles += ticks - before;
    }
    // Stopped and joined before ticks goes out of scope, as the timer's slot counts into it by
    // reference.
    thread.quit();
    thread.wait();
    state.counters["cpu_us_per_cycle"] = cycles ? cpu * 1e6 / cycles : 0;
}
BENCHMARK(BM_IdleTimerBaseline)->Iterations(6)->Unit(benchmark::kMillisecond);

} // namespace
