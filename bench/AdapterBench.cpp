// One reading of what plays through the whole adapter chain: the backend
// starts /usr/bin/perl, the launcher execs the MPRIS bridge, the bridge asks
// mpv on a private session bus. Reports wall time per reading and the CPU
// time that the children spent (user + system, from RUSAGE_CHILDREN).

#include "receiver/AdapterNowPlayingBackend.h"
#include "receiver/AdapterPaths.h"
#include "receiver/ResourcePaths.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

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

// A private session bus with one mpv playing a tagged tone, for the length of the benchmark.
class PlayingSession {
public:
    PlayingSession()
    {
        const QString address = QStringLiteral("unix:path=") + m_folder.filePath(QStringLiteral("bus"));
        m_bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                    QStringLiteral("--address=") + address,
                                                    QStringLiteral("--print-address=1")});
        m_bus.waitForReadyRead(10'000);
        m_savedAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.readLine().trimmed());
        qputenv("XDG_CACHE_HOME", m_folder.filePath(QStringLiteral("cache")).toUtf8());

        const QString tone = m_folder.filePath(QStringLiteral("tone.ogg"));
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
        m_bus.kill();
        m_bus.waitForFinished();
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_savedAddress);
    }

private:
    QTemporaryDir m_folder;
    QProcess m_bus;
    QProcess m_player;
    QByteArray m_savedAddress;
};

void BM_AdapterGetWithMpvPlaying(benchmark::State &state)
{
    static int argc = 1;
    static char name[] = "quenlark_bench";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);

    const auto paths = AdapterPaths::located(ResourcePaths::resourcesFolder());
    if (!paths) {
        state.SkipWithError("the adapter is not in the build's resources folder");
        return;
    }
    PlayingSession session;
    AdapterNowPlayingBackend backend(*paths);
    std::optional<NowPlayingInfo> info;
    for (int attempt = 0; attempt < 200 && !(info && info->title == QLatin1String("Bench")); ++attempt)
        info = readOnce(backend);
    if (!info) {
        state.SkipWithError("mpv did not appear on the private bus");
        return;
    }

    const double cpuBefore = childCpuSeconds();
    for (auto _ : state)
        benchmark::DoNotOptimize(readOnce(backend));
    const double cpuPerGet = (childCpuSeconds() - cpuBefore) / static_cast<double>(state.iterations());
    state.counters["child_cpu_ms"] = cpuPerGet * 1000;
}

BENCHMARK(BM_AdapterGetWithMpvPlaying)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(50)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
