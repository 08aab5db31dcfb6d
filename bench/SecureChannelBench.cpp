/*
 * Measures a SecureChannel pair over loopback: the handshake alone, and a command with its answer
 * over a channel already set up. Both ends are driven from the benchmark's thread, so the work
 * only moves on while a local event loop runs; handshake() and the round trip start their work,
 * enter such a loop and leave it when the expected callback quits it.
 */
#include "EnsureApplication.h"
#include "Percentiles.h"
#include "protocol/NetworkListener.h"
#include "protocol/SecureChannel.h"
#include "protocol/TLSConfig.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace quenlark;
using quenlark::bench::ensureApplication;
using quenlark::bench::percentile;

namespace {

const PairingKey &benchKey()
{
    static const PairingKey key = *PairingKey::fromData(QByteArray(PairingKey::byteCount, '\x42'));
    return key;
}

// Both ends of one loopback channel, started.
struct Pair {
    std::unique_ptr<SecureChannel> client;
    std::unique_ptr<SecureChannel> server;
};

// Returns once both ends have reported success. The client's connection makes the listener emit
// accepted, the slot then builds and starts the server end, and the second of the two completions,
// in whichever order they come, quits the loop.
Pair handshake(NetworkListener &listener)
{
    Pair pair;
    QEventLoop loop;
    int ready = 0;
    const auto done = [&](Result<void> result) {
        if (!result)
            qFatal("handshake failed: %s", qPrintable(result.error().description()));
        if (++ready == 2)
            loop.quit();
    };
    const auto connection = QObject::connect(&listener, &NetworkListener::accepted, &loop,
                                             [&](NetworkConnection *accepted) {
                                                 pair.server = std::make_unique<SecureChannel>(accepted);
                                                 pair.server->start(done);
                                             });
    pair.client = std::make_unique<SecureChannel>(new NetworkConnection(
        QStringLiteral("127.0.0.1"), listener.port(), TLSConfig::parameters(benchKey())));
    pair.client->start(done);
    loop.exec();
    // The listener serves later handshakes too, and the slot refers to locals of this call.
    QObject::disconnect(connection);
    return pair;
}

std::unique_ptr<NetworkListener> loopbackListener()
{
    ensureApplication();
    auto listener = std::make_unique<NetworkListener>(TLSConfig::parameters(benchKey()), QHostAddress::LocalHost);
    if (!listener->start())
        qFatal("cannot listen");
    return listener;
}

void BM_Handshake(benchmark::State &state)
{
    const auto listener = loopbackListener();
    for (auto _ : state) {
        Pair pair = handshake(*listener);
        benchmark::DoNotOptimize(pair.client.get());
        state.PauseTiming();
        // Torn down with the clock stopped; deferred deletions are delivered here as well, so that
        // they do not fall into the next timed handshake.
        pair = {};
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Handshake)->Unit(benchmark::kMicrosecond);

// One small command to the receiver and one small answer back.
void BM_RoundTrip(benchmark::State &state)
{
    const auto listener = loopbackListener();
    Pair pair = handshake(*listener);
    const RemoteMessage command = RemoteMessage::command(RemoteCommand::skip(15));
    const RemoteMessage answer = RemoteMessage::error(QStringLiteral("Nothing is playing."));
    QObject::connect(pair.server.get(), &SecureChannel::received, pair.server.get(),
                     [&](const RemoteMessage &) { pair.server->send(answer, [](Result<void>) {}); });

    std::vector<double> micros;
    QEventLoop loop;
    // Connected once for all rounds: each answer ends the loop.exec() that follows its command.
    QObject::connect(pair.client.get(), &SecureChannel::received, &loop, &QEventLoop::quit);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        pair.client->send(command, [](Result<void>) {});
        loop.exec();
        // In microseconds, while manual time wants seconds: 150000 ns become 150 here and 0.00015
        // below.
        const double elapsed = double(timer.nsecsElapsed()) / 1000.0;
        micros.push_back(elapsed);
        state.SetIterationTime(elapsed / 1e6);
    }
    state.counters["median_us"] = percentile(micros, 0.5);
    state.counters["p99_us"] = percentile(micros, 0.99);
}
BENCHMARK(BM_RoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
