/*
 * Runs a RemoteServer over a scripted media backend, connects controllers to it and checks what
 * each of them receives, in which order, and what the backend was asked to do. A typical test
 * starts a ServedReceiver, sets what is playing, attaches controllers that hold the receiver's key
 * and compares their logs, which show a message as a short line such as "state Song". A wait for
 * an expected message is often followed by a fixed pause, so that a surplus message has time to
 * arrive and spoil the comparison. Polling is put off to an hour unless it is the subject, so that
 * a state can be traced to a connection, a command or a change set by the test.
 */
#include "support/PrivateHostTest.h"
#include "support/ServerHarness.h"
#include "support/TlsPeer.h"
#include "protocol/MessageCodec.h"
#include "protocol/ServiceBrowser.h"
#include "receiver/ArtworkProcessor.h"
#include "receiver/CommandQueue.h"
#include "receiver/ServerConnection.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QSemaphore>
#include <QSslSocket>
#include <QTcpSocket>

#include <ostream>

#include <QDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

using namespace quenlark;
using namespace quenlark::test;

namespace {

// Long enough that no poll happens during a test that is not about polling.
constexpr auto noPolling = std::chrono::hours(1);
// Tests wait in multiples of this: shortPoll * 5 is 500 ms, room for about five readings.
constexpr auto shortPoll = std::chrono::milliseconds(100);

// Encodes a plain 600 x 300 picture. Its 2:1 shape lets a test see that the ratio survives
// scaling. Tests call this again for the same colour and compare ids, so equal colours have to
// give equal bytes.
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

// A failed start is recorded with EXPECT, which does not leave the function, so the caller gets a
// null pointer and has to ASSERT on it before use.
std::unique_ptr<ServedReceiver> serve(std::chrono::milliseconds pollInterval, QSet<QString> ignored = {})
{
    ServedReceiver::Options options;
    options.pollInterval = pollInterval;
    options.ignored = std::move(ignored);
    QString why;
    auto served = ServedReceiver::start(options, &why);
    EXPECT_TRUE(served) << why.toStdString();
    return served;
}

// `firstMessages` is the length of the greeting: 1 for a lone state, 2 when an icon comes before
// it, 3 with artwork as well. Waiting for too few would let the rest arrive after the caller's
// clear() and pass for news. The result is never null, even if connecting failed; the failure is
// only recorded.
std::unique_ptr<Controller> connected(const ServedReceiver &served, qsizetype firstMessages = 1)
{
    auto controller = std::make_unique<Controller>(served.port, served.key);
    const Result<void> result = controller->connect();
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().description().toStdString());
    EXPECT_TRUE(controller->waitForMessages(firstMessages));
    return controller;
}

// A server playing "Song" and two controllers past their greeting, their
// logs cleared: one to send, one to watch.
struct Audience {
    // Declared first and so destroyed last: both controllers go while the server still exists.
    std::unique_ptr<ServedReceiver> served;
    std::unique_ptr<Controller> sender;
    std::unique_ptr<Controller> other;
};

Audience servedToTwo()
{
    Audience audience{serve(noPolling), nullptr, nullptr};
    if (!audience.served)
        return audience;
    // Set before either controller connects, so that both greetings consist of an icon and a
    // state, the two messages waited for below.
    audience.served->media->setNowPlaying(playing("Song", "org.example.Music"));
    audience.sender = connected(*audience.served, 2);
    audience.other = connected(*audience.served, 2);
    audience.sender->clear();
    audience.other->clear();
    return audience;
}

} // namespace

TEST(RemoteServer, AConnectingControllerFirstGetsImagesThenTheState)
{
    const QByteArray cover = coverBytes(Qt::red);
    const QString coverId = ArtworkProcessor::id(cover);
    // `log` is the complete greeting, not a part of it, so a missing, additional or misplaced
    // message fails the case.
    struct Case {
        const char *name;
        std::optional<NowPlayingInfo> nowPlaying;
        QStringList log;
        std::optional<QString> artworkID;
        std::optional<QString> ignoredApp;
    };
    // Images precede the state that refers to them. An ignored application still yields its icon,
    // but its cover stays back, the state shows no item ("state -") and the identifier appears in
    // ignoredApp.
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
        // A new server for each case, so that no reading or image of an earlier case carries over.
        auto served = serve(noPolling, {"org.example.Ignored"});
        ASSERT_TRUE(served);
        served->media->setNowPlaying(c.nowPlaying);
        // The number of expected log lines is also the number of messages to wait for; the pause
        // after it gives an unexpected one time to show.
        auto controller = connected(*served, c.log.size());
        runEventsFor(200ms);
        EXPECT_EQ(controller->log(), c.log);
        const QList<RemoteState> states = controller->states();
        ASSERT_EQ(states.size(), 1);
        EXPECT_EQ(states[0].ignoredApp, c.ignoredApp);
        if (states[0].nowPlaying) {
            EXPECT_EQ(states[0].nowPlaying->artworkID, c.artworkID);
            // The state names the cover by its id alone; the picture travels in the separate
            // Artwork message.
            EXPECT_FALSE(states[0].nowPlaying->artworkData);
        }
        if (c.artworkID) {
            const Artwork &artwork = *controller->messages().first().as<Artwork>();
            // The longer side is brought from 600 to 256, and the shorter one follows: 300 * 256 /
            // 600 = 128.
            EXPECT_EQ(QImage::fromData(artwork.jpeg, "jpeg").size(), QSize(256, 128));
        }
    }
}

TEST(RemoteServer, ABatchOfCommandsRunsInOrderThenEveryoneGetsOneState)
{
    auto [served, sender, other] = servedToTwo();
    ASSERT_TRUE(served && sender && other);

    // The first command waits in the backend while the others arrive and queue up behind it.
    served->media->holdCommands(true);
    sender->send(RemoteCommand::play());
    sender->send(RemoteCommand::pause());
    sender->send(RemoteCommand::togglePlayPause());
    // The backend lists a command as soon as it receives it, even while holding it, so a size of 1
    // means that the first one is under way. The pause below lets the other two reach the queue;
    // released too early, the first could finish as a batch of its own and cause an additional
    // state.
    ASSERT_TRUE(waitUntil([&] { return served->media->commands().size() == 1; }));
    runEventsFor(200ms);
    served->media->holdCommands(false);

    // Both controllers are waited for before the pause, which then only has to reveal a second
    // state. Three commands must bring one state, not three.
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
    // Nothing has been set as playing, so the greeting is a single "state -", and the default of
    // one message is enough.
    auto sender = connected(*served);
    auto other = connected(*served);
    sender->clear();
    other->clear();

    sender->send(RemoteCommand::next());
    // The sender is due two messages, the error and then the state after the batch, while the
    // other controller is due the state alone.
    ASSERT_TRUE(sender->waitForMessages(2));
    ASSERT_TRUE(other->waitForMessages(1));
    runEventsFor(200ms);
    EXPECT_EQ(sender->log(), (QStringList{"error Nothing is playing.", "state -"}));
    EXPECT_EQ(other->log(), QStringList{"state -"});
}

// The text a controller shows for a failed command is its error's own: a
// receiver error's description, a failure's description, or else a generic one.
TEST(RemoteServer, AFailedCommandIsAnsweredWithTheTextOfItsError)
{
    auto [served, sender, other] = servedToTwo();
    ASSERT_TRUE(served && sender);
    // The process failures show that only the last part of the path reaches the text, that a
    // negative status is printed as it is, and that a path ending in a slash leaves the name
    // empty.
    const struct {
        Error error;
        const char *text; // null: any text that is not empty
    } cases[] = {
        {RemoteError::processFailed("/usr/bin/perl", 2), "The media helper (perl) failed with status 2."},
        {RemoteError::processFailed("perl", -1), "The media helper (perl) failed with status -1."},
        // The file name is taken as it stands, even when it looks like a placeholder.
        {RemoteError::processFailed("/opt/bin/x%2y%1", 3), "The media helper (x%2y%1) failed with status 3."},
        {RemoteError::processFailed("/usr/bin/", 4), "The media helper () failed with status 4."},
        {Failure{"Disk on fire."}, "Disk on fire."},
        {Cancelled{}, nullptr},
        {NetworkError{NetworkError::Domain::posix, 111, {}}, nullptr},
    };
    for (const auto &c : cases) {
        // qPrintable points into a temporary that lasts until the end of this statement, and
        // SCOPED_TRACE has copied the text by then.
        SCOPED_TRACE(c.text ? c.text : qPrintable(c.error.description()));
        // The server and the sender stay the same for all cases, so each case also shows that the
        // failure before it did not stop later commands from being answered.
        served->media->failCommands(c.error);
        // Drops the error and the state of the case before, so that first() below is this case's
        // own error.
        sender->clear();
        sender->send(RemoteCommand::play());
        // The error, then the state after the batch.
        ASSERT_TRUE(sender->waitForMessages(2));
        const auto *error = sender->messages().first().as<RemoteMessage::ErrorText>();
        // The pointer is null when the first message is of another kind; the log is then printed
        // to show what came instead.
        ASSERT_TRUE(error) << sender->log().join(u'|').toStdString();
        if (c.text)
            EXPECT_EQ(error->text.toStdString(), c.text);
        else
            EXPECT_FALSE(error->text.isEmpty());
    }
}

TEST(RemoteServer, PollingReadsOnlyWhileSomeoneListens)
{
    auto served = serve(shortPoll);
    ASSERT_TRUE(served);
    // Half a second without a controller, in which a poll that ran regardless would have read
    // about five times.
    runEventsFor(shortPoll * 5);
    EXPECT_EQ(served->media->readings(), 0);

    auto controller = connected(*served);
    // The greeting accounts for one reading. No command is sent, so the others must come from
    // polling.
    ASSERT_TRUE(waitUntil([&] { return served->media->readings() >= 3; }));

    controller->close();
    // Gives the server time to notice the closed connection and to finish a reading already under
    // way. If the count were taken at once, such a last reading would look like polling that goes
    // on.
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
    // Three messages make up this greeting: artwork, icon and state.
    auto first = connected(*served, 3);
    auto second = connected(*served, 3);
    // Lets anything left over from the two greetings arrive before the logs are cleared.
    runEventsFor(shortPoll * 3);
    first->clear();
    second->clear();

    runEventsFor(shortPoll * 5);
    EXPECT_EQ(first->log(), QStringList{});
    EXPECT_EQ(second->log(), QStringList{});

    served->media->setVolume(0.8);
    // The wait inside the loop spans two more polls, so a second state for the same volume would
    // make the size 2.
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
    // There is no icon line, because the application is the one from the greeting and its icon has
    // gone out already.
    EXPECT_EQ(first->log(), (QStringList{"artwork " + ArtworkProcessor::id(blue), "state Other"}));
    first->clear();
    served->media->setNowPlaying(playing("Song", "org.example.Music", coverBytes(Qt::red)));
    ASSERT_TRUE(first->waitForMessages(1));
    runEventsFor(shortPoll * 2);
    EXPECT_EQ(first->log(), QStringList{"state Song"});
    // The red cover was encoded again for this change, yet it gets the same id. That is how the
    // server can tell that the picture has been sent, and the state can still name it.
    EXPECT_EQ(first->states()[0].nowPlaying->artworkID, ArtworkProcessor::id(coverBytes(Qt::red)));
}

TEST(RemoteServer, AControllerAloneGetsOneStateUntilSomethingChanges)
{
    auto served = serve(shortPoll);
    ASSERT_TRUE(served);
    auto controller = connected(*served);
    runEventsFor(shortPoll * 5);
    EXPECT_EQ(controller->log(), QStringList{"state -"});

    served->media->setVolume(0.8);
    ASSERT_TRUE(controller->waitForMessages(2));
    runEventsFor(shortPoll * 5);
    // The log line does not show the volume, so both states read alike. The count is what matters:
    // one for the greeting and one for the change, although about ten polls went by.
    EXPECT_EQ(controller->log(), (QStringList{"state -", "state -"}));
}

TEST(RemoteServer, TellsItsOwnerHowManyControllersAreConnected)
{
    auto served = serve(noPolling);
    ASSERT_TRUE(served);
    QList<int> counts;
    QObject::connect(served->server.get(), &RemoteServer::controllersChanged, [&](int count) { counts << count; });
    auto first = connected(*served);
    auto second = connected(*served);
    Controller stranger(served->port, keyOf('x'));
    // The stranger has another key, so its handshake fails. Were it counted all the same, the list
    // would hold an additional entry and the final comparison would fail.
    EXPECT_FALSE(stranger.connect().ok());
    ASSERT_TRUE(waitUntil([&] { return counts.size() == 2; })) << counts.size();
    // Destroying the controller ends its connection, and the count goes from 2 back to 1.
    first.reset();
    ASSERT_TRUE(waitUntil([&] { return counts.size() == 3; })) << counts.size();
    EXPECT_EQ(counts, (QList<int>{1, 2, 1})) << "a stranger never counts";
}

// The reading that greets a newcomer is also the latest news for the others.
TEST(RemoteServer, AChangeSeenFirstByAGreetingReachesEveryoneOnce)
{
    auto served = serve(noPolling);
    ASSERT_TRUE(served);
    auto first = connected(*served);
    first->clear();

    // With polling put off, nothing reads the new volume until the second controller connects. The
    // reading for its greeting is what brings the news to the first one.
    served->media->setVolume(0.8);
    auto second = connected(*served);
    ASSERT_TRUE(first->waitForMessages(1));
    // This connection causes a look at values that are known by now, which must not send the first
    // two another state.
    auto third = connected(*served);
    runEventsFor(200ms);
    for (Controller *controller : {first.get(), second.get(), third.get()}) {
        // One state each: for the first controller it is the news, for the other two their
        // greeting.
        ASSERT_EQ(controller->states().size(), 1);
        EXPECT_EQ(controller->states()[0].volume, 0.8);
    }
}

// A newcomer registered while the first reading runs is in that reading's
// broadcast; its own greeting must not repeat the state. Twice a large state
// back to back in the send queue could pass the send bound, and the reset
// drops both.
TEST(RemoteServer, ANewcomerDuringTheFirstReadingGetsTheStateOnce)
{
    // Declared before the server and so destroyed after it, because the icon loader keeps a
    // reference to it.
    QSemaphore release;
    ServedReceiver::Options options;
    options.pollInterval = noPolling;
    // The loader blocks until the test lets it go. This keeps the first reading unfinished for as
    // long as the test needs to bring in the second controller.
    options.iconLoader = [&release](const QString &bundleIdentifier) {
        release.acquire();
        return std::optional(AppIcon{bundleIdentifier, "Name of " + bundleIdentifier, "png"});
    };
    QString why;
    auto served = ServedReceiver::start(options, &why);
    ASSERT_TRUE(served) << why.toStdString();
    served->media->setNowPlaying(playing("Song", "org.example.Music"));

    Controller first(served->port, served->key);
    ASSERT_TRUE(first.connect().ok());
    // The reading has begun and cannot end, as it needs the icon that the loader holds back.
    ASSERT_TRUE(waitUntil([&] { return served->media->readings() == 1; }));
    Controller second(served->port, served->key);
    // This handshake has to succeed while the reading is still blocked; otherwise the newcomer
    // could not join during it.
    ASSERT_TRUE(second.connect().ok());
    // Two permits, one for each controller's possible icon lookup. With a single one, a second
    // lookup would wait without end.
    release.release(2);

    ASSERT_TRUE(first.waitForMessages(2));
    ASSERT_TRUE(second.waitForMessages(2));
    runEventsFor(200ms);
    const QStringList greeting{"icon org.example.Music", "state Song"};
    EXPECT_EQ(first.log(), greeting);
    EXPECT_EQ(second.log(), greeting);
}

namespace {

// Whether Nagle's algorithm is off on each TCP socket of this process that
// is one end of a connection to `port`: the receiver's ends (local port) and
// the controllers' (peer port).
struct NoDelayEnds {
    QList<bool> receiver;
    QList<bool> controller;
};

// The port sits at the same place in IPv4 and IPv6 addresses.
quint16 portOf(const sockaddr_storage &address)
{
    // Ports are stored in network byte order. Port 8080 is 0x1F90; read without ntohs on a
    // little-endian machine it would be 0x901F, which is 36895.
    return ntohs(reinterpret_cast<const sockaddr_in &>(address).sin_port);
}

// Finds the sockets in the process's own descriptor table. This works because both ends of the
// connection live in this process, and it needs the /proc of Linux.
NoDelayEnds noDelayEnds(quint16 port)
{
    NoDelayEnds ends;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // QDir::System is needed besides Files, since Qt leaves sockets out of a listing without it.
    // The entry names are the descriptor numbers.
    for (const QString &name : fds.entryList(QDir::Files | QDir::System)) {
        const int fd = name.toInt();
        sockaddr_storage local{}, peer{};
        socklen_t localLength = sizeof local, peerLength = sizeof peer;
        // getsockname fails for a descriptor that is not a socket, getpeername for a socket
        // without a peer. The second keeps out the listening socket, which has the same local port
        // as the receiver's end.
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localLength) != 0
            || ::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerLength) != 0)
            continue;
        // Starts at 0, which is not SOCK_STREAM, so a failed query skips the descriptor.
        int type = 0;
        socklen_t typeLength = sizeof type;
        ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength);
        // The family is checked before portOf looks at an address, because a Unix socket's address
        // holds part of a path where the port would be.
        if (type != SOCK_STREAM || (local.ss_family != AF_INET && local.ss_family != AF_INET6))
            continue;
        // Starts at 0, so a failed query counts as a delayed socket and fails the test instead of
        // passing unseen.
        int noDelay = 0;
        socklen_t length = sizeof noDelay;
        ::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length);
        // One connection shows up twice in the table: the receiver's end has the port as its local
        // port, the controller's end as its peer port.
        if (portOf(local) == port)
            ends.receiver.append(noDelay != 0);
        else if (portOf(peer) == port)
            ends.controller.append(noDelay != 0);
    }
    return ends;
}

} // namespace

// Each message is one line written at once: held back for the peer's
// delayed ACK it would arrive some 40 ms late, the greeting above all.
TEST(RemoteServer, BothEndsOfTheLinkSendAtOnce)
{
    auto served = serve(noPolling);
    ASSERT_TRUE(served);
    auto controller = connected(*served);
    // Taken while the controller is still connected. Comparing whole lists also checks that there
    // is exactly one end on each side.
    const NoDelayEnds ends = noDelayEnds(served->port);
    EXPECT_EQ(ends.receiver, QList<bool>{true});
    EXPECT_EQ(ends.controller, QList<bool>{true});
}

TEST(RemoteServer, AControllerWithAnotherKeyIsNeverServed)
{
    auto served = serve(shortPoll);
    ASSERT_TRUE(served);
    Controller stranger(served->port, keyOf('x'));
    EXPECT_FALSE(stranger.connect().ok());
    // The failure seen by the stranger says nothing about what the server did with the connection,
    // so the server gets five polls' time to betray that it registered it.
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

    // Port and key are right, so only the stop can explain the failure.
    Controller late(served->port, served->key);
    EXPECT_FALSE(late.connect().ok());
}

TEST(RemoteServer, StartsOnceAndNeverAfterStop)
{
    auto served = serve(noPolling);
    ASSERT_TRUE(served);
    // The second start must still call its completion, with an error, and not leave the caller
    // waiting.
    Outcome<quint16> again;
    served->server->start(again.completion());
    ASSERT_TRUE(again.wait());
    EXPECT_FALSE(again->ok());

    // This server is stopped without ever having been started. A later start() must fail, and it
    // must say so through its completion.
    RemoteServer stopped(fakeExecutor(std::make_shared<FakeMedia>()), keyOf('s'), "Stopped", MacKind::generic,
                         Advertising::off, noPolling);
    stopped.stop();
    Outcome<quint16> afterStop;
    stopped.start(afterStop.completion());
    ASSERT_TRUE(afterStop.wait());
    EXPECT_FALSE(afterStop->ok());
}

// On a host of its own with a bus and avahi-daemon; the servers' threads start
// in its namespace too, so everything stays on its loopback.
class RemoteServerAdvertising : public PrivateHostTest {};

TEST_F(RemoteServerAdvertising, OnlyAnAdvertisingServerCanBeFound)
{
    {
        // Advertising keeps its default for the first server, which therefore has to mean off. The
        // same options are then changed for the second one, so the two differ in name and
        // advertising alone.
        ServedReceiver::Options options;
        options.pollInterval = noPolling;
        options.serviceName = "Hidden";
        QString why;
        auto hidden = ServedReceiver::start(options, &why);
        ASSERT_TRUE(hidden) << why.toStdString();
        options.advertising = Advertising::on;
        options.serviceName = "Advertised";
        auto advertised = ServedReceiver::start(options, &why);
        ASSERT_TRUE(advertised) << why.toStdString();

        ServiceBrowser browser(RemoteServer::serviceType);
        // `seen` collects the names of each list, even of services that have gone again, while
        // `last` keeps the newest list only. The one shows that "Hidden" never turned up, the
        // other that a single service is left.
        QStringList seen;
        QList<ServiceBrowser::Service> last;
        QObject::connect(&browser, &ServiceBrowser::servicesChanged, [&](const QList<ServiceBrowser::Service> &list) {
            last = list;
            for (const ServiceBrowser::Service &service : list)
                seen.append(service.endpoint.name);
        });
        ASSERT_TRUE(waitUntil([&] { return seen.contains("Advertised"); }));
        // Another second for a late announcement of the hidden server.
        runEventsFor(1s);
        EXPECT_FALSE(seen.contains("Hidden"));
        ASSERT_EQ(last.size(), 1);
        const ServiceBrowser::Service &found = last.first();
        EXPECT_EQ(found.endpoint.port, advertised->port);
        EXPECT_EQ(found.txt.value("kind"), "macMini");

        // Not advertised does not mean out of reach: with its port and key the hidden server still
        // greets a controller.
        Controller controller(hidden->port, hidden->key);
        ASSERT_TRUE(controller.connect().ok());
        EXPECT_TRUE(controller.waitForMessages(1));
    }
}

TEST(RemoteServer, ACommandTheFullQueueRefusesIsAnsweredWithAnError)
{
    auto [served, sender, other] = servedToTwo();
    ASSERT_TRUE(served && sender && other);

    // The first command waits in the backend; plays never merge, so the rest
    // fill the queue and the last ones find it full.
    constexpr int sent = int(CommandQueue::capacity) + 50;
    // (capacity + 50) - 1 - capacity = 49, as one command is in the backend and the queue is full.
    // This is a lower bound: if the first command leaves the queue only after it has filled up, 50
    // are refused.
    constexpr int leastRefused = sent - 1 - int(CommandQueue::capacity);
    const QString refusal = QStringLiteral("error Too many commands are waiting.");
    served->media->holdCommands(true);
    for (int i = 0; i < sent; ++i)
        sender->send(RemoteCommand::play());
    ASSERT_TRUE(waitUntil([&] { return sender->log().count(refusal) >= leastRefused; }));
    runEventsFor(200ms);
    served->media->holdCommands(false);

    // Waits for a state on both sides and not for a number of messages, because the exact count of
    // refusals is not known beforehand.
    ASSERT_TRUE(waitUntil([&] { return !sender->states().isEmpty() && !other->states().isEmpty(); }));
    runEventsFor(200ms);
    const qsizetype refused = sender->log().count(refusal);
    // The sum holds however the two share the commands: with 49 refused, capacity + 1 have run.
    EXPECT_EQ(qsizetype(served->media->commands().size()) + refused, sent) << "every command ran or was refused";
    // The refusals and one state make up the whole log. The state comes last, since it follows the
    // batch that was held up.
    EXPECT_EQ(sender->log().size(), refused + 1);
    EXPECT_EQ(sender->log().last(), "state Song");
    EXPECT_EQ(other->log(), QStringList{"state Song"});
}

namespace {

// How a controller that holds the key hands over one command line.
enum class Delivery { oneByteRecords, thenHalfCloses, halfLineThenReset };

// `commands` is what the backend must have run in the end, and `stays` tells whether the server
// must go on polling for this peer afterwards.
struct DeliveryCase {
    const char *name;
    Delivery delivery;
    std::vector<MediaCommand> commands;
    bool stays;

    // GoogleTest finds this through argument-dependent lookup and prints the name where it would
    // otherwise dump the bytes of the object.
    friend void PrintTo(const DeliveryCase &c, std::ostream *out) { *out << c.name; }
};

// A controller that writes raw bytes over TLS, one record per write.
class RawController {
public:
    RawController(quint16 port, const PairingKey &key)
    {
        // The key has to be in place before the connection starts its handshake.
        usePairingKey(m_socket, key);
        QObject::connect(&m_socket, &QSslSocket::readyRead, &m_socket, [this] { m_read += m_socket.readAll(); });
        m_socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    }

    bool waitUntilEncrypted() { return waitUntil([this] { return m_socket.isEncrypted(); }); }
    // Waits until TLS has sealed the bytes and the kernel has them, so the next write is a record of its own.
    bool write(const QByteArray &bytes)
    {
        m_socket.write(bytes);
        // bytesToWrite counts what is not yet encrypted, encryptedBytesToWrite what is encrypted
        // but not yet handed to the kernel. Both must reach 0 before the next write or a shutdown.
        return waitUntil([this] { return m_socket.bytesToWrite() == 0 && m_socket.encryptedBytesToWrite() == 0; });
    }
    // For the plain socket calls with which the test half-closes the connection or makes it end in
    // a reset.
    int fd() const { return int(m_socket.socketDescriptor()); }
    void abort() { m_socket.abort(); }
    // Counts the text that opens a state on the wire, without decoding anything. All input stays
    // in one buffer, so an opening split between two reads is still found.
    qsizetype statesRead() const { return m_read.count("{\"state\""); }

private:
    QSslSocket m_socket;
    QByteArray m_read;
};

class ServerReceiving : public testing::TestWithParam<DeliveryCase> {};

} // namespace

TEST_P(ServerReceiving, RunsAWholeLineAndDropsAnUnfinishedOne)
{
    const DeliveryCase &c = GetParam();
    auto served = serve(shortPoll);
    ASSERT_TRUE(served);
    served->media->setNowPlaying(playing("Song", "org.example.Music"));
    RawController peer(served->port, served->key);
    ASSERT_TRUE(peer.waitUntilEncrypted());
    // Being encrypted on this side does not tell whether the server has registered the peer. A
    // reading does, as the server reads for listeners only.
    ASSERT_TRUE(waitUntil([&] { return served->media->readings() > 0; })) << "the peer is registered";

    const QByteArray line = MessageCodec::encode(RemoteMessage::command(RemoteCommand::play())).value();
    switch (c.delivery) {
    case Delivery::oneByteRecords:
        for (char byte : line)
            ASSERT_TRUE(peer.write(QByteArray(1, byte)));
        break;
    case Delivery::thenHalfCloses:
        // write() returns once the kernel has the line, so the shutdown cannot cut it off. The
        // shutdown closes the sending direction alone and goes past TLS, which sends no closing
        // notice.
        ASSERT_TRUE(peer.write(line));
        ::shutdown(peer.fd(), SHUT_WR);
        break;
    case Delivery::halfLineThenReset: {
        ASSERT_TRUE(peer.write(line.left(line.size() / 2)));
        // Lingering switched on with a time of 0 makes the close send a reset in place of an
        // orderly end. It has to be set before abort() closes the descriptor.
        const linger resetOnClose{1, 0};
        ::setsockopt(peer.fd(), SOL_SOCKET, SO_LINGER, &resetOnClose, sizeof resetOnClose);
        peer.abort();
        break;
    }
    }

    // Where no command is expected there is nothing to wait for; the pause below then gives half a
    // line the time to be run by mistake.
    if (!c.commands.empty()) {
        ASSERT_TRUE(waitUntil([&] { return served->media->commands().size() == c.commands.size(); }));
    }
    runEventsFor(shortPoll * 3);
    EXPECT_EQ(served->media->commands(), c.commands);
    // Counted after the pause, so that the server has noticed a peer that left and a last reading
    // is over.
    const int readings = served->media->readings();
    runEventsFor(shortPoll * 5);
    if (c.stays) {
        EXPECT_GT(served->media->readings(), readings) << "still polled for";
        EXPECT_GE(peer.statesRead(), 2) << "the state at connect and after the command";
    } else {
        EXPECT_EQ(served->media->readings(), readings) << "the client is gone from the registry";
    }
    // Whatever the peer did to its own connection, the server must still greet a new controller.
    auto next = connected(*served);
    EXPECT_FALSE(next->ended());
}

// The last argument turns the case names into test names, so they must be unique and free of
// spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServerReceiving,
    testing::Values(DeliveryCase{"OneByteRecords", Delivery::oneByteRecords, {MediaCommand::play}, true},
                    DeliveryCase{"LineThenHalfClose", Delivery::thenHalfCloses, {MediaCommand::play}, false},
                    DeliveryCase{"HalfALineThenReset", Delivery::halfLineThenReset, {}, false}),
    [](const auto &info) { return std::string(info.param.name); });

namespace {

// Where the server is when its owner ends it.
enum class Moment { rightAfterStart, midHandshake, midCommand };

// `moment` sets how far things have come and `destroy` how the server is ended; the six cases
// below are all the combinations.
struct EndingCase {
    const char *name;
    Moment moment;
    bool destroy; // else stop()

    friend void PrintTo(const EndingCase &c, std::ostream *out) { *out << c.name; }
};

class ServerEnding : public testing::TestWithParam<EndingCase> {};

} // namespace

TEST_P(ServerEnding, ClosesEverythingAndCompletesStartAtMostOnce)
{
    const EndingCase &c = GetParam();
    auto media = std::make_shared<FakeMedia>();
    const PairingKey key = keyOf('e');
    // Built directly and not by serve(), so that the test can end the server before start() has
    // completed.
    auto server = std::make_unique<RemoteServer>(fakeExecutor(media), key, "Ending", MacKind::generic, Advertising::off,
                                                 noPolling, namingIconLoader());
    media->setNowPlaying(playing("Song", "org.example.Music"));
    Outcome<quint16> started;
    server->start(started.completion());

    QTcpSocket silent;
    std::unique_ptr<Controller> controller;
    if (c.moment != Moment::rightAfterStart) {
        ASSERT_TRUE(started.wait());
        ASSERT_TRUE(started->ok());
        const quint16 port = started->value();
        if (c.moment == Moment::midHandshake) {
            // A plain TCP connection that never sends a TLS greeting, which leaves the server's
            // side of the handshake open.
            silent.connectToHost(QStringLiteral("127.0.0.1"), port);
            ASSERT_TRUE(waitUntil([&] { return silent.state() == QAbstractSocket::ConnectedState; }));
            // The kernel reports the connection as made before the server has accepted it; the
            // pause lets the server take it up.
            runEventsFor(100ms);
        } else {
            controller = std::make_unique<Controller>(port, key);
            ASSERT_TRUE(controller->connect().ok());
            ASSERT_TRUE(controller->waitForMessages(1));
            // Held before the command is sent, so that the command is still running when the
            // server ends.
            media->holdCommands(true);
            controller->send(RemoteCommand::play());
            ASSERT_TRUE(waitUntil([&] { return media->commands().size() == 1; }));
        }
    }

    if (c.destroy)
        server.reset();
    else
        server->stop();

    if (c.moment == Moment::midHandshake) {
        // Well before the handshake time-out would have dropped it.
        EXPECT_TRUE(waitUntil([&] { return silent.state() == QAbstractSocket::UnconnectedState; },
                              ServerConnection::handshakeTimeout / 2));
    } else if (c.moment == Moment::midCommand) {
        // Checked before the backend is let go, so the connection has to close without waiting for
        // the command in progress.
        EXPECT_TRUE(waitUntil([&] { return controller->ended(); }));
        media->holdCommands(false);
    }
    // A stopped server answers when its thread gets to it, which may take long on a loaded machine.
    if (!c.destroy) {
        EXPECT_TRUE(started.wait());
    }
    // Time for a forbidden or repeated call of the completion to show itself in the count below.
    runEventsFor(200ms);
    // A destroyed server never calls back; a stopped one has answered, and only once.
    EXPECT_EQ(started.calls(), c.destroy && c.moment == Moment::rightAfterStart ? 0 : 1);
    // The held command is still listed exactly once, and no other moment leads to a command.
    EXPECT_EQ(media->commands().size(), c.moment == Moment::midCommand ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ServerEnding,
                         testing::Values(EndingCase{"StopRightAfterStart", Moment::rightAfterStart, false},
                                         EndingCase{"DestroyRightAfterStart", Moment::rightAfterStart, true},
                                         EndingCase{"StopMidHandshake", Moment::midHandshake, false},
                                         EndingCase{"DestroyMidHandshake", Moment::midHandshake, true},
                                         EndingCase{"StopMidCommand", Moment::midCommand, false},
                                         EndingCase{"DestroyMidCommand", Moment::midCommand, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(RemoteServerAdvertising, StoppingOrDestroyingWhileAvahiPublishesEndsTheWait)
{
    // With advertising on, start() is still waiting for the service to be published when the next
    // statement ends the server.
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "stopped");
        auto server = std::make_unique<RemoteServer>(fakeExecutor(std::make_shared<FakeMedia>()), keyOf('a'),
                                                     "Publishing", MacKind::generic, Advertising::on, noPolling,
                                                     namingIconLoader());
        Outcome<quint16> started;
        server->start(started.completion());
        if (destroy) {
            server.reset();
            runEventsFor(200ms);
            EXPECT_EQ(started.calls(), 0);
        } else {
            server->stop();
            ASSERT_TRUE(started.wait());
            // Stopping completes the pending start with Cancelled. Success here would mean that
            // publishing had finished before the stop.
            EXPECT_EQ(started->error(), Error(Cancelled{}));
            runEventsFor(200ms);
            EXPECT_EQ(started.calls(), 1);
        }
    }
}
