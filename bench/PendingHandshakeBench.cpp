// What one connection costs the receiver while its handshake waits: the heap
// in use with that many strangers that sent a ClientHello and then nothing,
// over what it was before they came. The strangers are in a process of their
// own, so only the receiver's side counts.
#include "EnsureApplication.h"
#include "protocol/NetworkListener.h"
#include "protocol/TLSConfig.h"

#include "support/Flooder.h"
#include "support/ProcessFigures.h"
#include "support/ServerHarness.h"
#include "support/TlsPeer.h"
#include "support/Wait.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace quenlark;
using namespace quenlark::test;
using quenlark::bench::ensureApplication;

namespace {

constexpr int pending = 400;

void BM_PendingHandshakeMemory(benchmark::State &state)
{
    ensureApplication();
    const PairingKey key = keyOf('p');
    const QByteArray hello = clientHello(key);
    NetworkListener listener(TLSConfig::parameters(key), QHostAddress::LocalHost);
    if (!listener.start() || hello.isEmpty())
        return state.SkipWithError("cannot listen");
    std::vector<std::unique_ptr<NetworkConnection>> accepted;
    QObject::connect(&listener, &NetworkListener::accepted, [&accepted](NetworkConnection *connection) {
        connection->setParent(nullptr);
        accepted.emplace_back(connection);
        connection->start();
    });
    const auto allHeard = [&accepted](int count) {
        return int(accepted.size()) == count && std::all_of(accepted.begin(), accepted.end(), [](const auto &c) {
                   return c->heardFrom();
               });
    };
    for (auto _ : state) {
        {
            // The context and Qt's own first-use state are made once, not per connection.
            const Flooder warmUp({.port = listener.port(), .perSecond = 100, .count = 1, .greeting = hello});
            waitUntil([&] { return allHeard(1); });
            runEventsFor(std::chrono::milliseconds(100));
        }
        accepted.clear();
        runEventsFor(std::chrono::milliseconds(100));
        const double before = double(heapInUseKilobytes()) * 1024;
        const Flooder strangers(
            {.port = listener.port(), .perSecond = 2000, .count = pending, .greeting = hello, .kept = pending});
        if (!waitUntil([&] { return allHeard(pending); }, std::chrono::seconds(30)))
            return state.SkipWithError("the strangers did not all speak");
        runEventsFor(std::chrono::milliseconds(300));
        state.counters["bytes_per_pending"] = (double(heapInUseKilobytes()) * 1024 - before) / pending;
        accepted.clear();
    }
}
BENCHMARK(BM_PendingHandshakeMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
