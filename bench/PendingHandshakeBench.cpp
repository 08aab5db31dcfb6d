// What one connection costs the receiver while its handshake waits: the heap
// in use with that many strangers that sent a ClientHello and then nothing,
// over what it was before they came. The strangers are in a process of their
// own, so only the receiver's side counts.
#include "EnsureApplication.h"
#include "protocol/NetworkListener.h"
#include "protocol/TLSConfig.h"

#include "support/Flooder.h"
#include "support/ServerHarness.h"
#include "support/TlsPeer.h"
#include "support/Wait.h"

#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace quenlark;
using namespace quenlark::test;
using quenlark::bench::ensureApplication;

namespace {

constexpr int pending = 400;

double heapInUse()
{
    const struct mallinfo2 info = ::mallinfo2();
    return double(info.uordblks + info.hblkhd);
}

void settle(std::chrono::milliseconds time)
{
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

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
            settle(std::chrono::milliseconds(100));
        }
        accepted.clear();
        settle(std::chrono::milliseconds(100));
        const double before = heapInUse();
        const Flooder strangers(
            {.port = listener.port(), .perSecond = 2000, .count = pending, .greeting = hello, .kept = pending});
        if (!waitUntil([&] { return allHeard(pending); }, std::chrono::seconds(30)))
            return state.SkipWithError("the strangers did not all speak");
        settle(std::chrono::milliseconds(300));
        state.counters["bytes_per_pending"] = (heapInUse() - before) / pending;
        accepted.clear();
    }
}
BENCHMARK(BM_PendingHandshakeMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
