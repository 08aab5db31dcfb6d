/*
 * Tests RemoteClient over real loopback connections, mostly against a TlsPeer that shares its key.
 * A connect completes only after the test has taken the peer's incoming connection and started it,
 * so that order recurs throughout. An Outcome waits for one completion and counts its calls, while
 * ClientLog gathers the messages and endings the client signals. Several tests run the event loop
 * a little longer at the end, to catch anything reported twice.
 */
#include "support/TlsPeer.h"

#include "link/ConnectionFailure.h"
#include "link/RemoteClient.h"

#include <QTcpServer>

#include <gtest/gtest.h>

#include <ostream>

#include <cerrno>

using namespace quenlark;
using namespace quenlark::test;

namespace {

const PairingKey key = keyOf('r');

// What a client reported.
struct ClientLog {
    QList<RemoteMessage> messages;
    // The outer optional is set once the client has ended; the inner one holds the error, or
    // nothing when it ended without one.
    std::optional<std::optional<Error>> ended;
    // Counted separately, because a second ending would just overwrite the first in ended.
    int endings = 0;

    // The handlers capture this, so the log must stay where it is once attached.
    void attach(RemoteClient &client)
    {
        QObject::connect(&client, &RemoteClient::received, &client,
                         [this](const RemoteMessage &message) { messages.append(message); });
        QObject::connect(&client, &RemoteClient::ended, &client, [this](const std::optional<Error> &error) {
            ended = error;
            ++endings;
        });
    }
};

// A client connecting to a loopback peer that has not answered yet.
struct ConnectingClient {
    // Declared before client, whose initialiser reads the peer's port.
    TlsPeer peer{key};
    RemoteClient client{QStringLiteral("127.0.0.1"), peer.port(), key};
    ClientLog log;
    Outcome<void> connected;

    ConnectingClient()
    {
        // Attached before connecting, so that no early signal is missed.
        log.attach(client);
        client.connect(connected.completion());
    }
};

TEST(RemoteClient, SendsCommandsAsExactLinesAndReceivesMessages)
{
    ConnectingClient f;

    std::unique_ptr<NetworkConnection> receiver(f.peer.nextConnection());
    ASSERT_TRUE(receiver);
    ByteLog wire;
    // Listening begins before the connection starts, so the log holds the bytes from the very
    // first one.
    wire.attach(*receiver);
    receiver->start();
    ASSERT_TRUE(f.connected.wait());
    ASSERT_TRUE(f.connected->ok()) << f.connected->error().description().toStdString();

    Outcome<void> sent;
    f.client.send(RemoteCommand::skip(-10), sent.completion());
    ASSERT_TRUE(sent.wait());
    EXPECT_TRUE(sent->ok());
    const QByteArray expected = R"({"command":{"_0":{"skip":{"seconds":-10}}}})"
                                "\n";
    ASSERT_TRUE(waitUntil([&] { return wire.bytes.size() >= expected.size(); }));
    // Extra bytes after the expected line would arrive in this time and fail the exact comparison.
    runEventsFor(50ms);
    EXPECT_EQ(wire.bytes, expected);

    ASSERT_TRUE(sendRaw(*receiver, R"({"error":{"_0":"Nothing is playing."}})"
                                   "\n"));
    ASSERT_TRUE(waitUntil([&] { return !f.log.messages.isEmpty(); }));
    EXPECT_EQ(f.log.messages, QList<RemoteMessage>{RemoteMessage::error(QStringLiteral("Nothing is playing."))});
}

struct EndpointCase {
    const char *name;
    QStringList addresses;
    QHostAddress listenOn;
    // Empty when one of the addresses is expected to answer, otherwise the domain of the error
    // that connect must report.
    std::optional<NetworkError::Domain> failure;

    // GoogleTest calls this to show a case by name instead of dumping its bytes.
    friend void PrintTo(const EndpointCase &c, std::ostream *out) { *out << c.name; }
};

class RemoteClientEndpoint : public testing::TestWithParam<EndpointCase> {};

TEST_P(RemoteClientEndpoint, TriesEachResolvedAddressInTurn)
{
    const EndpointCase &c = GetParam();
    TlsPeer peer(key, c.listenOn);
    ServiceEndpoint endpoint;
    endpoint.name = QStringLiteral("Studio");
    endpoint.port = peer.port();
    for (const QString &address : c.addresses)
        endpoint.addresses.append(QHostAddress(address));

    RemoteClient client(endpoint, key);
    Outcome<void> connected;
    client.connect(connected.completion());

    if (!c.failure) {
        std::unique_ptr<NetworkConnection> receiver(peer.nextConnection());
        ASSERT_TRUE(receiver);
        receiver->start();
        ASSERT_TRUE(connected.wait());
        EXPECT_TRUE(connected->ok()) << connected->error().description().toStdString();
        return;
    }
    ASSERT_TRUE(connected.wait());
    ASSERT_FALSE(connected->ok());
    const auto *network = connected->error().as<NetworkError>();
    ASSERT_TRUE(network);
    EXPECT_EQ(network->domain, *c.failure) << network->description.toStdString();
    // Refused by every address or having none to try, the failure is classified alike, although
    // the error domains differ.
    EXPECT_EQ(ConnectionFailure::classify(connected->error()), ConnectionFailure::noAnswer);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RemoteClientEndpoint,
    testing::Values(
        EndpointCase{"FirstRefusesSecondAnswers", {"127.0.0.2", "127.0.0.1"}, QHostAddress::LocalHost, std::nullopt},
        EndpointCase{"IPv6RefusesIPv4Answers", {"::1", "127.0.0.1"}, QHostAddress::LocalHost, std::nullopt},
        EndpointCase{"IPv4RefusesIPv6Answers", {"127.0.0.2", "::1"}, QHostAddress::LocalHostIPv6, std::nullopt},
        EndpointCase{"EveryAddressRefuses", {"127.0.0.2", "::1"}, QHostAddress::LocalHost,
                     NetworkError::Domain::posix},
        EndpointCase{"NoResolvedAddress", {}, QHostAddress::LocalHost, NetworkError::Domain::dns}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(RemoteClient, CloseBeforeConnectReturnsFailsItAsCancelled)
{
    // Accepts and never answers the handshake.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    RemoteClient client(QStringLiteral("127.0.0.1"), silent.serverPort(), key);
    ClientLog log;
    log.attach(client);
    Outcome<void> connected;
    client.connect(connected.completion());
    // Waits for the TCP connection, so that close arrives in the middle of the handshake and not
    // before it.
    ASSERT_TRUE(waitUntil([&] { return silent.hasPendingConnections(); }));

    client.close();
    // Closing again, here and after the end below, must not produce a second completion or ending.
    client.close();

    ASSERT_TRUE(connected.wait());
    EXPECT_EQ(connected->error(), Error(Cancelled{}));
    ASSERT_TRUE(waitUntil([&] { return log.ended.has_value(); }));
    // A close the client asked for itself ends without an error, although the pending connect
    // fails as cancelled.
    EXPECT_EQ(*log.ended, std::nullopt);
    client.close();
    runEventsFor(50ms);
    EXPECT_EQ(connected.calls(), 1);
    EXPECT_EQ(log.endings, 1);
}

TEST(RemoteClient, CloseBeforeConnectIsCalledFailsTheLaterConnect)
{
    // The test starts no server. Getting Cancelled and not a network error shows that the earlier
    // close is remembered.
    RemoteClient client(QStringLiteral("127.0.0.1"), 9, key);
    client.close();
    Outcome<void> connected;
    client.connect(connected.completion());
    ASSERT_TRUE(connected.wait());
    EXPECT_EQ(connected->error(), Error(Cancelled{}));
}

TEST(RemoteClient, MessagesEndWhenTheReceiverStops)
{
    ConnectingClient f;
    SecureChannel receiver(f.peer.nextConnection());
    Outcome<void> started;
    receiver.start(started.completion());
    ASSERT_TRUE(f.connected.wait());
    ASSERT_TRUE(f.connected->ok());

    // The receiver's side goes away, which the client must report as an end without an error.
    receiver.connection().cancel();

    ASSERT_TRUE(waitUntil([&] { return f.log.ended.has_value(); }));
    EXPECT_EQ(*f.log.ended, std::nullopt);
    Outcome<void> sent;
    f.client.send(RemoteCommand::play(), sent.completion());
    // A send after the end must still complete, with a failure, and not leave its caller waiting.
    ASSERT_TRUE(sent.wait());
    EXPECT_FALSE(sent->ok());
    f.client.close();
    runEventsFor(50ms);
    EXPECT_EQ(f.log.endings, 1);
}

} // namespace
