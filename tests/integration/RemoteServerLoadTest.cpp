/*
 * Puts fifty controllers on one served receiver and checks that broadcasts reach them completely
 * and in order. In each round the first controller sets a new volume and the test waits until all
 * watched controllers have it, so the volume serves as the broadcast's serial number. The second
 * test adds a controller that stops reading, which must be dropped without the others losing
 * anything.
 */
#include "support/ServerHarness.h"
#include "support/TlsPeer.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace quenlark;
using namespace quenlark::test;

namespace {

constexpr int controllerCount = 50;

std::vector<std::unique_ptr<Controller>> connectAll(const ServedReceiver &served, int count)
{
    std::vector<std::unique_ptr<Controller>> controllers;
    for (int i = 0; i < count; ++i) {
        // Connected one after another; the waiting for the first messages comes after, so that a
        // later clear leaves none of them behind.
        controllers.push_back(std::make_unique<Controller>(served.port, served.key));
        EXPECT_TRUE(controllers.back()->connect().ok()) << "controller " << i;
    }
    for (const auto &controller : controllers)
        EXPECT_TRUE(controller->waitForMessages(2)); // icon, state
    return controllers;
}

// The volumes of the states a controller received, in order.
std::vector<double> volumesOf(const Controller &controller)
{
    std::vector<double> volumes;
    for (const RemoteState &state : controller.states())
        volumes.push_back(state.volume);
    return volumes;
}

bool everyoneHas(const std::vector<std::unique_ptr<Controller>> &controllers, double volume)
{
    return std::all_of(controllers.begin(), controllers.end(), [volume](const auto &controller) {
        const auto states = controller->states();
        // An exact comparison, so the volume has to come back from the receiver as the very same
        // double.
        return !states.isEmpty() && states.last().volume == volume;
    });
}

// One command from the first controller, and its broadcast seen by all.
bool round(const std::vector<std::unique_ptr<Controller>> &controllers, double volume)
{
    // The volume must differ from the one before, or the wait would be satisfied by the old state.
    controllers.front()->send(RemoteCommand::setVolume(volume));
    return waitUntil([&] { return everyoneHas(controllers, volume); });
}

std::unique_ptr<ServedReceiver> serve(qint64 sendBound, const QString &title)
{
    ServedReceiver::Options options;
    // An hour between polls keeps polling from adding states during a test.
    options.pollInterval = std::chrono::hours(1);
    options.sendBound = sendBound;
    QString why;
    auto served = ServedReceiver::start(options, &why);
    EXPECT_TRUE(served) << why.toStdString();
    if (served)
        served->media->setNowPlaying(playing(title, "org.example.Music"));
    return served;
}

} // namespace

TEST(RemoteServerLoad, FiftyControllersEachGetEveryBroadcast)
{
    auto served = serve(RemoteServer::defaultSendBound, "Song");
    ASSERT_TRUE(served);
    auto controllers = connectAll(*served, controllerCount);
    for (const auto &controller : controllers)
        controller->clear();

    const std::vector<double> rounds = {0.1, 0.2, 0.3, 0.4, 0.5};
    for (double volume : rounds)
        ASSERT_TRUE(round(controllers, volume)) << volume;
    // Leaves time for a surplus broadcast to arrive, which would make the lists differ.
    runEventsFor(200ms);
    for (const auto &controller : controllers)
        EXPECT_EQ(volumesOf(*controller), rounds);
}

TEST(RemoteServerLoad, AControllerThatStopsReadingIsDisconnectedAndTheOthersGoOn)
{
    // The title alone takes 32,768 bytes of each state, so two unsent states already exceed this
    // bound of 65,536.
    constexpr qint64 bound = 64 * 1024;
    constexpr qsizetype stateSize = 32 * 1024;
    auto served = serve(bound, QString(stateSize, u'x'));
    ASSERT_TRUE(served);
    // One fewer, so that the stalled controller makes up the full count.
    auto readers = connectAll(*served, controllerCount - 1);
    StalledController stalled(served->port, served->key);
    // It must be fully connected before the rounds begin, or it might not be sent their states.
    ASSERT_TRUE(stalled.waitUntilEncrypted());
    for (const auto &reader : readers)
        reader->clear();

    // Enough states to fill the kernel's buffers for the stalled controller
    // and then pass the bound, with room to spare.
    const qint64 roundCount = 2 * (StalledController::kernelBuffering() + bound) / stateSize + 10;
    std::vector<double> rounds;
    for (int i = 1; i <= roundCount; ++i) {
        // Gives each round its own volume: 0.0001, 0.0002 and so on.
        rounds.push_back(i / 10000.0);
        ASSERT_TRUE(round(readers, rounds.back())) << "round " << i;
    }
    runEventsFor(200ms);
    for (const auto &reader : readers) {
        EXPECT_EQ(volumesOf(*reader), rounds);
        EXPECT_FALSE(reader->ended());
    }

    // What had reached the controller's side still arrives, then the end.
    stalled.resumeReading();
    ASSERT_TRUE(waitUntil([&] { return stalled.disconnected(); }));
    // Fewer lines than rounds proves that it was cut off before every state had reached it.
    EXPECT_LT(stalled.linesRead(), qsizetype(rounds.size()));
}
