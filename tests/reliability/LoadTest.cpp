#include "support/ProcessFigures.h"
#include "support/ServerHarness.h"

#include "link/RemoteClient.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

using namespace quenlark;
using namespace quenlark::test;

namespace {

constexpr int controllerCount = 200;

// How long every controller sends commands: a short stretch in the regular
// suite, which may run on two cores, and the full minute under `make soak`.
std::chrono::seconds commandPeriod()
{
    const int seconds = qEnvironmentVariableIntValue("QUENLARK_LOAD_SECONDS");
    return std::chrono::seconds(seconds > 0 ? seconds : 8);
}

// The volumes of the states one controller received, as a count, the last
// and a digest of the whole sequence in order: a minute of broadcasts to 200
// controllers kept whole would be megabytes of the test's own, in the very
// memory figure that is to stay flat.
struct Broadcasts {
    qsizetype count = 0;
    std::optional<double> last;
    quint64 digest = 14695981039346656037ull;

    void add(double volume)
    {
        ++count;
        last = volume;
        digest = (digest ^ std::bit_cast<quint64>(volume)) * 1099511628211ull;
    }
    friend bool operator==(const Broadcasts &, const Broadcasts &) = default;
};

// One of many controllers on one computer. The receiver admits a few
// handshakes per address at a time and resets the others at once, so an
// attempt that fails is made again after a short pause, as the controller
// model does after its longer one; a new client for each attempt.
class LoadController {
public:
    LoadController(quint16 port, const PairingKey &key) : m_port(port), m_key(key) {}

    void connect()
    {
        ++m_attempts;
        // The failed client may still be on the stack that retries.
        if (m_client)
            m_client.release()->deleteLater();
        m_client = std::make_unique<RemoteClient>(QStringLiteral("127.0.0.1"), m_port, m_key);
        QObject::connect(m_client.get(), &RemoteClient::received, m_client.get(), [this](const RemoteMessage &m) {
            if (const auto *state = std::get_if<RemoteState>(&m.value))
                m_states.add(state->volume);
        });
        QObject::connect(m_client.get(), &RemoteClient::ended, m_client.get(),
                         [this](const std::optional<Error> &) { m_ended = m_connected; });
        m_client->connect([this](Result<void> connected) {
            if (connected.ok()) {
                m_connected = true;
                return;
            }
            QTimer::singleShot(50, &m_context, [this] { connect(); });
        });
    }

    void send(double volume) { m_client->send(RemoteCommand::setVolume(volume), [](Result<void>) {}); }

    bool connected() const { return m_connected; }
    bool ended() const { return m_ended; }
    int attempts() const { return m_attempts; }
    const Broadcasts &states() const { return m_states; }
    void clear() { m_states = {}; }

private:
    quint16 m_port;
    PairingKey m_key;
    QObject m_context;
    std::unique_ptr<RemoteClient> m_client;
    Broadcasts m_states;
    bool m_connected = false;
    bool m_ended = false;
    int m_attempts = 0;
};

} // namespace

TEST(Load, TwoHundredControllersAtOnceAllGetEveryBroadcastAndTheReceiverStaysFlat)
{
    ServedReceiver::Options options;
    options.pollInterval = std::chrono::hours(1);
    QString why;
    auto served = ServedReceiver::start(options, &why);
    ASSERT_TRUE(served) << why.toStdString();
    served->media->setNowPlaying(playing(QStringLiteral("Song"), QStringLiteral("org.example.Music")));

    std::vector<std::unique_ptr<LoadController>> controllers;
    for (int i = 0; i < controllerCount; ++i)
        controllers.push_back(std::make_unique<LoadController>(served->port, served->key));
    QElapsedTimer connecting;
    connecting.start();
    for (const auto &controller : controllers)
        controller->connect();
    const auto allConnected = [&] {
        return std::all_of(controllers.begin(), controllers.end(),
                           [](const auto &c) { return c->connected() && c->states().last; });
    };
    ASSERT_TRUE(waitUntil(allConnected, 120s));
    const qint64 connectMs = connecting.elapsed();
    int attempts = 0;
    for (const auto &controller : controllers)
        attempts += controller->attempts();
    for (const auto &controller : controllers)
        controller->clear();

    // The controllers send in turn, each about once a second; every volume
    // is a new one, so every broadcast is told apart.
    const std::chrono::seconds period = commandPeriod();
    const auto warmUp = std::max(std::chrono::milliseconds(period) / 4, std::chrono::milliseconds(2000));
    int sent = 0;
    QObject context;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &context, [&] {
        ++sent;
        controllers[sent % controllerCount]->send(sent / 1'000'000.0);
    });
    QElapsedTimer commanding;
    commanding.start();
    tick.start(1000 / controllerCount);
    runEventsFor(std::chrono::duration_cast<std::chrono::milliseconds>(warmUp));
    const int descriptorsWarm = openDescriptors();
    const qint64 residentWarm = residentKilobytes();
    const qint64 heapWarm = heapInUseKilobytes();
    runEventsFor(std::chrono::milliseconds(period) - warmUp);
    tick.stop();
    const qint64 commandMs = commanding.elapsed();

    // Commands from different connections may run in another order than
    // sent: the end is when everyone has what the receiver last set, and
    // nothing more comes.
    const auto everyoneHasTheLast = [&] {
        const double last = served->media->volume();
        return std::all_of(controllers.begin(), controllers.end(),
                           [last](const auto &c) { return c->states().last == last; });
    };
    ASSERT_TRUE(waitUntil(everyoneHasTheLast, 60s));
    runEventsFor(1s);
    ASSERT_TRUE(waitUntil(everyoneHasTheLast, 60s));
    const int descriptorsEnd = openDescriptors();
    const qint64 residentEnd = residentKilobytes();
    const qint64 heapEnd = heapInUseKilobytes();

    // Every controller saw the very same broadcasts, in the same order.
    const Broadcasts broadcasts = controllers.front()->states();
    for (int i = 0; i < controllerCount; ++i) {
        EXPECT_FALSE(controllers[i]->ended()) << "controller " << i;
        EXPECT_EQ(controllers[i]->states().count, broadcasts.count) << "controller " << i;
        EXPECT_TRUE(controllers[i]->states() == broadcasts) << "controller " << i;
    }
    // The controllers' descriptors and memory count too, but they stay as
    // they are; what grows with the commands would be the receiver's.
    EXPECT_LE(descriptorsEnd, descriptorsWarm + 4);
    // Measured on the heap in use: the resident size also keeps what the
    // allocator's per-thread arenas hold on to after a burst, which differs
    // from run to run by up to tens of megabytes and is no leak.
    EXPECT_LE(heapEnd - heapWarm, 16 * 1024) << "kilobytes";

    std::cout << "load: " << controllerCount << " controllers connected in " << connectMs << " ms with "
              << attempts << " attempts; " << sent << " commands in " << commandMs << " ms, "
              << broadcasts.count << " broadcasts to each; descriptors " << descriptorsWarm << " -> "
              << descriptorsEnd << ", VmRSS " << residentWarm << " -> " << residentEnd << " kB, heap in use "
              << heapWarm << " -> " << heapEnd << " kB" << std::endl;
    RecordProperty("connectAttempts", attempts);
    RecordProperty("commands", sent);
    RecordProperty("broadcasts", int(broadcasts.count));
    RecordProperty("residentGrowthKilobytes", int(residentEnd - residentWarm));
    RecordProperty("heapGrowthKilobytes", int(heapEnd - heapWarm));
}
