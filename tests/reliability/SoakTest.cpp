#include "support/MediaAdapterSandbox.h"
#include "support/ProcessFigures.h"
#include "support/PulseAudioServer.h"
#include "support/ScopedEnvironment.h"
#include "support/ServerHarness.h"

#include "desktop/ResourcePaths.h"
#include "receiver/AdapterNowPlayingBackend.h"
#include "receiver/AdapterPaths.h"
#include "receiver/SystemVolumeBackend.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

using namespace quenlark;
using namespace quenlark::test;

namespace {

// SOAK_SECONDS, which `make soak` sets (an hour unless told otherwise); a
// plain ctest run that happens to include the label does not take an hour.
std::optional<std::chrono::seconds> soakPeriod()
{
    // An unset or non-numeric variable reads as 0, so those cases end in nullopt just as zero and
    // negative values do.
    const int seconds = qEnvironmentVariableIntValue("SOAK_SECONDS");
    return seconds > 0 ? std::optional(std::chrono::seconds(seconds)) : std::nullopt;
}

// Draws one of ten equally likely kinds: bounded(10) gives 0 to 9, and 9 falls to the default. The
// arguments are drawn separately, so a skip goes forward or back with even chances.
RemoteCommand randomCommand()
{
    QRandomGenerator &random = *QRandomGenerator::global();
    switch (random.bounded(10)) {
    case 0: return RemoteCommand::play();
    case 1: return RemoteCommand::pause();
    case 2: return RemoteCommand::togglePlayPause();
    case 3: return RemoteCommand::next();
    case 4: return RemoteCommand::previous();
    case 5: return RemoteCommand::skip(random.bounded(2) ? 10 : -10);
    // The floating-point overload of bounded() excludes its upper limit: positions lie in [0,
    // 250), and the volumes below in [0, 1).
    case 6: return RemoteCommand::seek(random.bounded(250.0));
    case 7: return RemoteCommand::setVolume(random.bounded(1.0));
    case 8: return RemoteCommand::adjustVolume(random.bounded(2) ? 0.05 : -0.05);
    default: return RemoteCommand::setMuted(random.bounded(2) == 1);
    }
}

} // namespace

// A receiver with the real adapter, mpv, the sound server and ten
// controllers sending commands at random: what the receiver holds at the
// end is what it held once warmed up.
TEST(Soak, TenControllersForAnHourLeaveMemoryAndDescriptorsFlat)
{
    const std::optional<std::chrono::seconds> soak = soakPeriod();
    if (!soak)
        GTEST_SKIP() << "runs under make soak, which sets SOAK_SECONDS";
    QString why;
    auto sound = PulseAudioServer::start(&why);
    ASSERT_TRUE(sound) << why.toStdString();
    auto media = MediaAdapterSandbox::start(&why);
    ASSERT_TRUE(media) << why.toStdString();
    const ScopedEnvironment runtime("XDG_RUNTIME_DIR", sound->runtimeDirectory());
    const ScopedEnvironment address("PULSE_SERVER", sound->address());
    const std::optional<AdapterPaths> paths = AdapterPaths::located(ResourcePaths::resourcesFolder());
    ASSERT_TRUE(paths) << "the adapter is not in the build's resources folder";
    QStringList tones;
    for (const char *name : {"one", "two", "three"}) {
        tones.append(media->makeTone(QString::fromLatin1(name), QStringLiteral("Tone %1").arg(name),
                                     QStringLiteral("Soak"), 300));
        ASSERT_FALSE(tones.last().isEmpty());
    }
    ASSERT_NE(media->startPlayer(tones, {QStringLiteral("--loop-playlist=inf")}), 0);

    const PairingKey key = keyOf('s');
    RemoteServer server(
        [paths = *paths] {
            return std::make_unique<CommandExecutor>(
                std::make_unique<AdapterNowPlayingBackend>(paths), std::make_unique<SystemVolumeBackend>(),
                [] { return QSet<QString>(); }, [] { return std::optional<QString>(); }, nullptr);
        },
        key, QStringLiteral("Soak"), MacKind::macMini, Advertising::off, std::chrono::seconds(1), namingIconLoader());
    const auto port = awaitResult<quint16>([&](Completion<quint16> done) { server.start(std::move(done)); });
    ASSERT_TRUE(port && port->ok());

    std::vector<std::unique_ptr<Controller>> controllers;
    for (int i = 0; i < 10; ++i) {
        controllers.push_back(std::make_unique<Controller>(port->value(), key));
        ASSERT_TRUE(controllers.back()->connect().ok()) << "controller " << i;
    }
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(controllers.begin(), controllers.end(), [](const auto &c) { return !c->states().isEmpty(); });
    }, 30s));

    const std::chrono::milliseconds period = *soak;
    const std::chrono::milliseconds warmUp = std::min<std::chrono::milliseconds>(period / 10, 60s);
    int sent = 0;
    QObject context;
    QTimer tick;
    // Each controller sends about one command every two seconds.
    QObject::connect(&tick, &QTimer::timeout, &context, [&] {
        controllers[QRandomGenerator::global()->bounded(int(controllers.size()))]->send(randomCommand());
        ++sent;
        // What the controllers received is not kept for an hour.
        for (const auto &controller : controllers)
            if (controller->messages().size() > 100)
                controller->clear();
    });
    tick.start(200);
    QElapsedTimer running;
    running.start();
    runEventsFor(warmUp);
    // The controllers' logs are the test's, not the receiver's.
    const auto clearAll = [&] {
        for (const auto &controller : controllers)
            controller->clear();
    };
    clearAll();
    const int descriptorsStart = openDescriptors();
    const qint64 residentStart = residentKilobytes();
    runEventsFor(period - warmUp);
    tick.stop();
    runEventsFor(2s);
    clearAll();
    const int descriptorsEnd = openDescriptors();
    const qint64 residentEnd = residentKilobytes();

    for (int i = 0; i < int(controllers.size()); ++i)
        EXPECT_FALSE(controllers[i]->ended()) << "controller " << i;
    controllers.front()->send(RemoteCommand::setVolume(0.42));
    EXPECT_TRUE(waitUntil([&] {
        return std::all_of(controllers.begin(), controllers.end(), [](const auto &c) {
            const auto states = c->states();
            return !states.isEmpty() && std::abs(states.last().volume - 0.42) < 0.01;
        });
    }));
    EXPECT_LE(descriptorsEnd, descriptorsStart + 4);
    EXPECT_LE(residentEnd - residentStart, 32 * 1024) << "kilobytes";
    std::cout << "soak: " << running.elapsed() / 1000 << " s, " << sent << " commands; descriptors "
              << descriptorsStart << " -> " << descriptorsEnd << ", VmRSS " << residentStart << " -> "
              << residentEnd << " kB" << std::endl;
    RecordProperty("commands", sent);
    RecordProperty("residentGrowthKilobytes", int(residentEnd - residentStart));
    RecordProperty("descriptorGrowth", descriptorsEnd - descriptorsStart);
}
