// One reading of what plays through the whole adapter chain: the backend
// starts /usr/bin/perl, the launcher execs the MPRIS bridge, the bridge asks
// a player on a private session bus (mpv, or a player of our own for covers
// that mpv cannot give). Reports wall time per reading and the CPU time that
// the children spent (user + system, from RUSAGE_CHILDREN).

#include "BenchMprisPlayer.h"
#include "EnsureApplication.h"

#include "desktop/ResourcePaths.h"
#include "receiver/AdapterNowPlayingBackend.h"
#include "receiver/AdapterPaths.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstring>
#include <memory>

namespace {

using namespace quenlark;

double childCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::optional<NowPlayingInfo> readOnce(AdapterNowPlayingBackend &backend)
{
    std::optional<NowPlayingInfo> info;
    QEventLoop loop;
    backend.nowPlaying([&](Result<std::optional<NowPlayingInfo>> result) {
        if (result.ok())
            info = result.value();
        loop.quit();
    });
    loop.exec();
    return info;
}

// A private session bus for the length of a benchmark; its address is the
// session bus of this process, and so of the adapter it starts.
class PrivateSessionBus {
public:
    PrivateSessionBus()
    {
        const QString address = QStringLiteral("unix:path=") + m_folder.filePath(QStringLiteral("bus"));
        m_bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                    QStringLiteral("--address=") + address,
                                                    QStringLiteral("--print-address=1")});
        m_bus.waitForReadyRead(10'000);
        m_address = m_bus.readLine().trimmed();
        m_savedAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address);
        qputenv("XDG_CACHE_HOME", m_folder.filePath(QStringLiteral("cache")).toUtf8());
    }

    ~PrivateSessionBus()
    {
        m_bus.kill();
        m_bus.waitForFinished();
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_savedAddress);
    }

    const QByteArray &address() const { return m_address; }
    // Makes this the bus of the adapters started from now on.
    void use() const { qputenv("DBUS_SESSION_BUS_ADDRESS", m_address); }
    QString filePath(const QString &name) const { return m_folder.filePath(name); }

private:
    QTemporaryDir m_folder;
    QProcess m_bus;
    QByteArray m_address;
    QByteArray m_savedAddress;
};

// One mpv playing a tagged tone on a private session bus.
class PlayingSession {
public:
    PlayingSession()
    {
        const QString tone = m_bus.filePath(QStringLiteral("tone.ogg"));
        QProcess::execute(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("8000"),
                                                  QStringLiteral("--comment"), QStringLiteral("TITLE=Bench"),
                                                  QStringLiteral("--add-comment"), QStringLiteral("ARTIST=Tone"), tone,
                                                  QStringLiteral("synth"), QStringLiteral("3600"),
                                                  QStringLiteral("sine"), QStringLiteral("440")});
        m_player.setStandardOutputFile(QProcess::nullDevice());
        m_player.setStandardErrorFile(QProcess::nullDevice());
        m_player.start(QStringLiteral("mpv"), {QStringLiteral("--ao=null"), QStringLiteral("--no-video"),
                                               QStringLiteral("--idle=no"), QStringLiteral("--no-terminal"), tone});
    }

    ~PlayingSession()
    {
        m_player.kill();
        m_player.waitForFinished();
    }

private:
    PrivateSessionBus m_bus;
    QProcess m_player;
};

// Reads until the player's title shows; false when it never does within 20 s.
bool waitForTitle(AdapterNowPlayingBackend &backend)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 20'000) {
        const auto info = readOnce(backend);
        if (info && info->title == QLatin1String("Bench"))
            return true;
        QThread::msleep(20);
    }
    return false;
}

void measureReadings(benchmark::State &state, AdapterNowPlayingBackend &backend)
{
    const double cpuBefore = childCpuSeconds();
    for (auto _ : state)
        benchmark::DoNotOptimize(readOnce(backend));
    const double cpuPerGet = (childCpuSeconds() - cpuBefore) / static_cast<double>(state.iterations());
    state.counters["child_cpu_ms"] = cpuPerGet * 1000;
}

// Arg 0: a one-shot adapter run per reading; 1: the resident helper.
AdapterNowPlayingBackend::Mode modeOf(const benchmark::State &state)
{
    return state.range(0) ? AdapterNowPlayingBackend::Mode::resident : AdapterNowPlayingBackend::Mode::oneShot;
}

void BM_AdapterGetWithMpvPlaying(benchmark::State &state)
{
    bench::ensureApplication();

    const auto paths = AdapterPaths::located(ResourcePaths::resourcesFolder());
    if (!paths) {
        state.SkipWithError("the adapter is not in the build's resources folder");
        return;
    }
    PlayingSession session;
    AdapterNowPlayingBackend backend(*paths, AdapterNowPlayingBackend::defaultTimeout, nullptr, modeOf(state));
    if (!waitForTitle(backend)) {
        state.SkipWithError("mpv did not appear on the private bus");
        return;
    }
    measureReadings(state, backend);
}

BENCHMARK(BM_AdapterGetWithMpvPlaying)
    ->ArgName("resident")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(50)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);


// A data: cover address of about `size` bytes: Base64 of random bytes, which
// do not compress or decode any faster than a real cover.
std::string dataCoverAddress(std::size_t size)
{
    const std::string prefix = "data:image/jpeg;base64,";
    QByteArray cover((size - prefix.size()) / 4 * 3, Qt::Uninitialized);
    QRandomGenerator generator(7);
    for (char &byte : cover)
        byte = static_cast<char>(generator.bounded(256));
    return prefix + cover.toBase64().toStdString();
}

// Readings of a player of our own whose cover is a data: address of about
// 500 KB, side by side with readings of the same player without a cover, and
// with an address of the same size that names no cover (what carrying it over
// D-Bus costs alone): each player on a private bus of its own, read in turn,
// so that all three see the same machine. The counters give each kind's mean
// reading and the ratio of the cover's to the plain one. Each player has a
// backend of its own, as a resident helper stays on the bus it started on.
void BM_AdapterGetWithDataCover(benchmark::State &state)
{
    bench::ensureApplication();
    const auto paths = AdapterPaths::located(ResourcePaths::resourcesFolder());
    if (!paths) {
        state.SkipWithError("the adapter is not in the build's resources folder");
        return;
    }
    struct Player {
        PrivateSessionBus bus;
        bench::BenchMprisPlayer player{bus.address().toStdString()};
        std::unique_ptr<AdapterNowPlayingBackend> backend;
        std::chrono::steady_clock::duration total{};
    };
    Player plain;
    Player cover;
    Player foreign;
    const std::string address = dataCoverAddress(500 * 1024);
    cover.player.setArtUrl(address);
    foreign.player.setArtUrl("x-none" + address.substr(std::strlen("data")));
    for (Player *p : {&plain, &cover, &foreign}) {
        p->bus.use();
        p->backend = std::make_unique<AdapterNowPlayingBackend>(*paths, AdapterNowPlayingBackend::defaultTimeout,
                                                                nullptr, modeOf(state));
        if (!p->player.started() || !waitForTitle(*p->backend)) {
            state.SkipWithError("a bench player did not answer on its private bus");
            return;
        }
    }
    cover.bus.use();
    if (!readOnce(*cover.backend).value_or(NowPlayingInfo{}).artworkData) {
        state.SkipWithError("the reading carried no cover");
        return;
    }

    for (auto _ : state) {
        for (Player *p : {&plain, &cover, &foreign}) {
            p->bus.use();
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(readOnce(*p->backend));
            p->total += std::chrono::steady_clock::now() - start;
        }
    }
    const auto milliseconds = [&](const Player &p) {
        return std::chrono::duration<double, std::milli>(p.total).count() / static_cast<double>(state.iterations());
    };
    state.counters["no_cover_ms"] = milliseconds(plain);
    state.counters["cover_ms"] = milliseconds(cover);
    state.counters["foreign_address_ms"] = milliseconds(foreign);
    state.counters["ratio"] = milliseconds(cover) / milliseconds(plain);
}

BENCHMARK(BM_AdapterGetWithDataCover)
    ->ArgName("resident")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(50)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
