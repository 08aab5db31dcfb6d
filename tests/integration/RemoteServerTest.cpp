#include "integration/support/AvahiSandbox.h"
#include "integration/support/NetworkNamespace.h"
#include "integration/support/ServerHarness.h"
#include "integration/support/TlsPeer.h"
#include "protocol/ServiceBrowser.h"
#include "receiver/ArtworkProcessor.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <unistd.h>

using namespace quenlark;
using namespace quenlark::test;

namespace {

// Long enough that no poll happens during a test that is not about polling.
constexpr auto noPolling = std::chrono::hours(1);
constexpr auto shortPoll = std::chrono::milliseconds(100);

QByteArray coverBytes(QColor colour)
{
    QImage image(600, 300, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

std::unique_ptr<ServedReceiver> serve(std::chrono::milliseconds pollInterval, QSet<QString> ignored = {})
{
    ServedReceiver::Options options;
    options.pollInterval = pollInterval;
    options.ignored = std::move(ignored);
    auto served = ServedReceiver::start(options);
    EXPECT_TRUE(served) << "the server did not start";
    return served;
}

std::unique_ptr<Controller> connected(const ServedReceiver &served, qsizetype firstMessages = 1)
{
    auto controller = std::make_unique<Controller>(served.port, served.key);
    const Result<void> result = controller->connect();
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().description().toStdString());
    EXPECT_TRUE(controller->waitForMessages(firstMessages));
    return controller;
}

} // namespace

TEST(RemoteServer, AConnectingControllerFirstGetsImagesThenTheState)
{
    const QByteArray cover = coverBytes(Qt::red);
    const QString coverId = ArtworkProcessor::id(cover);
    struct Case {
        const char *name;
        std::optional<NowPlayingInfo> nowPlaying;
        QStringList log;
        std::optional<QString> artworkID;
        std::optional<QString> ignoredApp;
    };
    const Case cases[] = {
        {"nothing plays", std::nullopt, {"state -"}, std::nullopt, std::nullopt},
        {"an item with artwork", playing("Song", "org.example.Music", cover),
         {"artwork " + coverId, "icon org.example.Music", "state Song"}, coverId, std::nullopt},
        {"an item without artwork", playing("Song", "org.example.Music"), {"icon org.example.Music", "state Song"},
         std::nullopt, std::nullopt},
        {"undecodable artwork", playing("Song", "org.example.Music", QByteArray("not a picture")),
         {"icon org.example.Music", "state Song"}, std::nullopt, std::nullopt},
        {"an ignored application", playing("Hidden", "org.example.Ignored", cover),
         {"icon org.example.Ignored", "state -"}, std::nullopt, "org.example.Ignored"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto served = serve(noPolling, {"org.example.Ignored"});
        ASSERT_TRUE(served);
        served->media->setNowPlaying(c.nowPlaying);
        auto controller = connected(*served, c.log.size());
        runEventsFor(200ms);
        EXPECT_EQ(controller->log(), c.log);
        const QList<RemoteState> states = controller->states();
        ASSERT_EQ(states.size(), 1);
        EXPECT_EQ(states[0].ignoredApp, c.ignoredApp);
        if (states[0].nowPlaying) {
            EXPECT_EQ(states[0].nowPlaying->artworkID, c.artworkID);
            EXPECT_FALSE(states[0].nowPlaying->artworkData);
        }
        if (c.artworkID) {
            const Artwork &artwork = *controller->messages().first().as<Artwork>();
            EXPECT_EQ(QImage::fromData(artwork.jpeg, "jpeg").size(), QSize(256, 128));
        }
    }
}

TEST(RemoteServer, ABatchOfCommandsRunsInOrderThenEveryoneGetsOneState)
{
    auto served = serve(noPolling);
    ASSERT_TRUE(served);
    served->media->setNowPlaying(playing("Song", "org.example.Music"));
    auto sender = connected(*served, 2);
    auto other = connected(*served, 2);
    sender->clear();
    other->clear();

    // The first command waits in the backend while the others arrive and queue up behind it.
    served->media->holdCommands(true);
    sender->send(RemoteCommand::play());
    sender->send(RemoteCommand::pause());
    sender->send(RemoteCommand::togglePlayPause());
    ASSERT_TRUE(waitUntil([&] { return served->media->commands().size() == 1; }));
    runEventsFor(200ms);
    served->media->holdCommands(false);

    ASSERT_TRUE(sender->waitForMessages(1));
    ASSERT_TRUE(other->waitForMessages(1));
    runEventsFor(200ms);
    EXPECT_EQ(served->media->commands(),
              (std::vector<MediaCommand>{MediaCommand::play, MediaCommand::pause, MediaCommand::togglePlayPause}));
    EXPECT_EQ(sender->log(), QStringList{"state Song"});
    EXPECT_EQ(other->log(), QStringList{"state Song"});
}

TEST(RemoteServer, AFailedCommandIsAnsweredToItsSenderAlone)
{
    auto served = serve(noPolling);
    ASSERT_TRUE(served);
    auto sender = connected(*served);
    auto other = connected(*served);
    sender->clear();
    other->clear();

    sender->send(RemoteCommand::next());
    ASSERT_TRUE(sender->waitForMessages(2));
    ASSERT_TRUE(other->waitForMessages(1));
    runEventsFor(200ms);
    EXPECT_EQ(sender->log(), (QStringList{"error Nothing is playing.", "state -"}));
    EXPECT_EQ(other->log(), QStringList{"state -"});
}

TEST(RemoteServer, PollingReadsOnlyWhileSomeoneListens)
{
    auto served = serve(shortPoll);
    ASSERT_TRUE(served);
    runEventsFor(shortPoll * 5);
    EXPECT_EQ(served->media->readings(), 0);

    auto controller = connected(*served);
    ASSERT_TRUE(waitUntil([&] { return served->media->readings() >= 3; }));

    controller->close();
    runEventsFor(shortPoll * 3);
    const int afterLeaving = served->media->readings();
    runEventsFor(shortPoll * 5);
    EXPECT_EQ(served->media->readings(), afterLeaving);
}

TEST(RemoteServer, PollingSendsChangesOnly)
{
    auto served = serve(shortPoll);
    ASSERT_TRUE(served);
    served->media->setNowPlaying(playing("Song", "org.example.Music", coverBytes(Qt::red)));
    auto first = connected(*served, 3);
    auto second = connected(*served, 3);
    // The first poll after connecting repeats the state once: nothing was broadcast before.
    runEventsFor(shortPoll * 3);
    first->clear();
    second->clear();

    runEventsFor(shortPoll * 5);
    EXPECT_EQ(first->log(), QStringList{});
    EXPECT_EQ(second->log(), QStringList{});

    served->media->setVolume(0.8);
    for (Controller *controller : {first.get(), second.get()}) {
        ASSERT_TRUE(controller->waitForMessages(1));
        runEventsFor(shortPoll * 2);
        ASSERT_EQ(controller->states().size(), 1);
        EXPECT_EQ(controller->states()[0].volume, 0.8);
        controller->clear();
    }

    // A new cover comes before the state that names it; going back to a cover already sent sends none.
    const QByteArray blue = coverBytes(Qt::blue);
    served->media->setNowPlaying(playing("Other", "org.example.Music", blue));
    ASSERT_TRUE(first->waitForMessages(2));
    EXPECT_EQ(first->log(), (QStringList{"artwork " + ArtworkProcessor::id(blue), "state Other"}));
    first->clear();
    served->media->setNowPlaying(playing("Song", "org.example.Music", coverBytes(Qt::red)));
    ASSERT_TRUE(first->waitForMessages(1));
    runEventsFor(shortPoll * 2);
    EXPECT_EQ(first->log(), QStringList{"state Song"});
    EXPECT_EQ(first->states()[0].nowPlaying->artworkID, ArtworkProcessor::id(coverBytes(Qt::red)));
}

TEST(RemoteServer, AControllerWithAnotherKeyIsNeverServed)
{
    auto served = serve(shortPoll);
    ASSERT_TRUE(served);
    Controller stranger(served->port, keyOf('x'));
    EXPECT_FALSE(stranger.connect().ok());
    runEventsFor(shortPoll * 5);
    EXPECT_EQ(stranger.messages().size(), 0);
    // Had it been registered, the connect delivery and polling would have read the state.
    EXPECT_EQ(served->media->readings(), 0);
}

TEST(RemoteServer, StopClosesEveryConnectionAndAcceptsNoMore)
{
    auto served = serve(noPolling);
    ASSERT_TRUE(served);
    auto first = connected(*served);
    auto second = connected(*served);

    served->server->stop();
    EXPECT_TRUE(waitUntil([&] { return first->ended() && second->ended(); }));

    Controller late(served->port, served->key);
    EXPECT_FALSE(late.connect().ok());
}

TEST(RemoteServer, StartsOnceAndNeverAfterStop)
{
    auto served = serve(noPolling);
    ASSERT_TRUE(served);
    Outcome<quint16> again;
    served->server->start(again.completion());
    ASSERT_TRUE(again.wait());
    EXPECT_FALSE(again->ok());

    RemoteServer stopped(fakeExecutor(std::make_shared<FakeMedia>()), keyOf('s'), "Stopped", MacKind::generic, false,
                         noPolling);
    stopped.stop();
    Outcome<quint16> afterStop;
    stopped.start(afterStop.completion());
    ASSERT_TRUE(afterStop.wait());
    EXPECT_FALSE(afterStop->ok());
}

TEST(RemoteServer, OnlyAnAdvertisingServerCanBeFound)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for a network namespace";
    QString problem;
    auto ns = NetworkNamespace::create(&problem);
    ASSERT_TRUE(ns) << problem.toStdString();
    // The servers' threads start in the namespace too, so everything stays on its loopback.
    ASSERT_TRUE(ns->enter());
    auto avahi = AvahiSandbox::start(*ns, {QStringLiteral("quenlark-server-%1").arg(getpid()), {"lo"}, {}}, &problem);
    ASSERT_TRUE(avahi) << problem.toStdString();
    {
        ServedReceiver::Options options;
        options.pollInterval = noPolling;
        options.serviceName = "Hidden";
        auto hidden = ServedReceiver::start(options);
        ASSERT_TRUE(hidden);
        options.advertise = true;
        options.serviceName = "Advertised";
        auto advertised = ServedReceiver::start(options);
        ASSERT_TRUE(advertised);

        ServiceBrowser browser(RemoteServer::serviceType);
        QStringList seen;
        QList<ServiceBrowser::Service> last;
        QObject::connect(&browser, &ServiceBrowser::servicesChanged, [&](const QList<ServiceBrowser::Service> &list) {
            last = list;
            for (const ServiceBrowser::Service &service : list)
                seen.append(service.endpoint.name);
        });
        ASSERT_TRUE(waitUntil([&] { return seen.contains("Advertised"); }));
        runEventsFor(1s);
        EXPECT_FALSE(seen.contains("Hidden"));
        ASSERT_EQ(last.size(), 1);
        const ServiceBrowser::Service &found = last.first();
        EXPECT_EQ(found.endpoint.port, advertised->port);
        EXPECT_EQ(found.txt.value("kind"), "macMini");

        Controller controller(hidden->port, hidden->key);
        ASSERT_TRUE(controller.connect().ok());
        EXPECT_TRUE(controller.waitForMessages(1));
    }
    ns->leave();
}
