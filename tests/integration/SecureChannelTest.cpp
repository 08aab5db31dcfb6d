/*
 * Drives SecureChannel, and the NetworkConnection under it, over real sockets and checks what each
 * end reports. The peer is a second channel where whole messages matter, a raw connection where
 * exact bytes matter, and a plain TCP socket where the handshake has to break off. Logs are
 * attached before a connection starts, so that no early event is missed, and Outcome objects catch
 * the completions of start and send. The tests then wait for a condition instead of a fixed time,
 * and run events a little longer where something must not happen. A failed start is checked twice,
 * as the completion's error and as the channel's ending.
 */
#include "support/ServerHarness.h"
#include "support/TlsPeer.h"

#include "link/ConnectionFailure.h"
#include "protocol/MessageCodec.h"
#include "protocol/TLSConfig.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <ostream>

#include <sys/socket.h>

#include <cerrno>
#include <cmath>
#include <limits>

using namespace quenlark;
using namespace quenlark::test;

namespace {

// Shared by both ends in most tests; those that need differing keys, or a listener of their own,
// make them locally.
const PairingKey key = keyOf('k');

RemoteState sampleState()
{
    RemoteState state;
    state.volume = 0.35;
    state.muted = true;
    state.ignoredApp = QStringLiteral("org.videolan.VLC");
    return state;
}

// The encoded bytes already end in the line's newline: the cases below join two of these with
// nothing between and expect two messages. A message that can't be encoded must not be passed,
// since the result is unwrapped unchecked.
QByteArray lineOf(const RemoteMessage &message)
{
    return MessageCodec::encode(message).value();
}

// A client channel against a peer that writes raw bytes.
struct RawServerSetup {
    // Declared before the client, whose initializer asks the peer for its port.
    TlsPeer peer{key};
    SecureChannel client{new NetworkConnection(QStringLiteral("127.0.0.1"), peer.port(), TLSConfig::parameters(key))};
    // Null until open() has accepted the client; a case may reset it early to make the peer
    // vanish.
    std::unique_ptr<NetworkConnection> server;
    ChannelLog clientLog;
    ByteLog serverBytes;

    // Starts both ends before waiting for either, because the handshake needs both to take part:
    // waiting for the client's start first would only run into the timeout. A false return means
    // that no connection was accepted, the client's start failed, or one side was not ready in
    // time.
    bool open()
    {
        clientLog.attach(client);
        Outcome<void> started;
        client.start(started.completion());
        server.reset(peer.nextConnection());
        if (!server)
            return false;
        serverBytes.attach(*server);
        server->start();
        // The two ends finish the handshake separately, so the client's success alone doesn't show
        // that the server can send yet. A failed client start returns at once, without the wait
        // for the server.
        return started.wait() && started->ok()
            && waitUntil([this] { return serverBytes.state == NetworkConnection::State::ready; });
    }
};

TEST(SecureChannel, CarriesMessagesBothWays)
{
    QString why;
    auto pair = ChannelPair::start(key, &why);
    ASSERT_TRUE(pair) << why.toStdString();

    Outcome<void> commandSent, stateSent;
    pair->client->send(RemoteMessage::command(RemoteCommand::skip(15)), commandSent.completion());
    pair->server->send(RemoteMessage::state(sampleState()), stateSent.completion());
    pair->server->send(RemoteMessage::error(QStringLiteral("Nothing is playing.")), stateSent.completion());

    // The exact counts also guard the front() call below, which needs a message to be there.
    ASSERT_TRUE(waitUntil([&] { return pair->serverLog.messages.size() == 1 && pair->clientLog.messages.size() == 2; }));
    EXPECT_TRUE(commandSent->ok());
    EXPECT_TRUE(stateSent->ok());
    EXPECT_EQ(pair->serverLog.messages.front(), RemoteMessage::command(RemoteCommand::skip(15)));
    EXPECT_EQ(pair->clientLog.messages,
              (QList<RemoteMessage>{RemoteMessage::state(sampleState()),
                                    RemoteMessage::error(QStringLiteral("Nothing is playing."))}));
    // The log's ending is an optional within an optional: unset while the channel is open, set but
    // holding nullopt after an ending without error, and set with an Error otherwise.
    EXPECT_FALSE(pair->clientLog.ended);
    EXPECT_FALSE(pair->serverLog.ended);
}

// Lines sent while earlier ones still wait in the socket's buffer, just as
// the peer has read and the kernel has room again: every line arrives whole
// and in order.
TEST(SecureChannel, LinesSentWhileEarlierOnesWaitArriveWholeAndInOrder)
{
    QString why;
    auto pair = ChannelPair::start(key, &why);
    ASSERT_TRUE(pair) << why.toStdString();

    QList<RemoteMessage> sent;
    int rounds = 0;
    // A cover grows by a third in its line, so 700'000 bytes become about 933 KB and one round
    // queues nearly 1.9 MB. The fill letter runs from 'a' to 'h' over the eight rounds, so bytes
    // that stray from one cover into another show up in the comparison.
    const auto sendRound = [&] {
        // Cover lines near the line cap, more than the kernel takes at once.
        const QByteArray cover(700'000, char('a' + rounds));
        RemoteState state = sampleState();
        // Gives each round its own state, 0.00 to 0.07, so that swapped rounds can't compare
        // equal.
        state.volume = rounds / 100.0;
        for (const RemoteMessage &message :
             {RemoteMessage::artwork({QStringLiteral("cover %1a").arg(rounds), cover}),
              RemoteMessage::artwork({QStringLiteral("cover %1b").arg(rounds), cover}), RemoteMessage::state(state)}) {
            // The completions are ignored: what counts here is the order of arrival, compared with
            // the order recorded in the next line.
            pair->server->send(message, [](Result<void>) {});
            sent.append(message);
        }
        ++rounds;
    };
    // Each next round goes out from inside the peer's reading.
    QObject::connect(pair->client.get(), &SecureChannel::received, pair->client.get(), [&] {
        // The first round goes out below, and each of the first seven messages received sends one
        // more. That makes 8 rounds of 3 lines, 24 messages in all.
        if (rounds < 8)
            sendRound();
    });
    sendRound();
    // The list of sent messages grows while the client reads, so its size is final only once all
    // rounds are out. An ended channel stops the wait early, and the checks below then fail
    // without running into the timeout.
    ASSERT_TRUE(waitUntil([&] {
        return (rounds == 8 && pair->clientLog.messages.size() >= sent.size()) || pair->clientLog.ended;
    }));
    EXPECT_EQ(pair->clientLog.messages, sent);
    EXPECT_FALSE(pair->clientLog.ended);
}

// What the raw server does after its writes: closes cancels the connection, vanishes destroys the
// object without cancelling it first.
enum class PeerEnd { staysOpen, closes, vanishes };
// The client's expected condition afterwards; endedWithoutError means an ending that carries
// nullopt.
enum class Expected { open, endedWithoutError, lineTooLong };

// The raw writes go out one by one in order; messages lists exactly what the client may deliver,
// so a dropped line is shown by its absence.
struct ReceiveCase {
    const char *name;
    QList<QByteArray> writes;
    PeerEnd peerEnd;
    QList<RemoteMessage> messages;
    Expected end;

    // GoogleTest finds this by name and prints the case's name in place of a dump of its bytes.
    friend void PrintTo(const ReceiveCase &c, std::ostream *out) { *out << c.name; }
};

// Cuts the bytes into pieces of the given length, the last one shorter if they don't divide
// evenly: 10 bytes by 4 give 4, 4 and 2. Empty input gives an empty list. The piece length must be
// above zero, or the loop would not advance.
QList<QByteArray> cut(const QByteArray &bytes, qsizetype piece)
{
    QList<QByteArray> pieces;
    for (qsizetype at = 0; at < bytes.size(); at += piece)
        pieces.append(bytes.mid(at, piece));
    return pieces;
}

class ChannelReceiving : public testing::TestWithParam<ReceiveCase> {};

TEST_P(ChannelReceiving, TurnsBytesIntoMessages)
{
    const ReceiveCase &c = GetParam();
    RawServerSetup setup;
    ASSERT_TRUE(setup.open());

    for (const QByteArray &bytes : c.writes)
        ASSERT_TRUE(sendRaw(*setup.server, bytes));
    // The server's queue has to be empty before the peer leaves, or lines still waiting there
    // could be lost and the client would seem to have dropped them.
    ASSERT_TRUE(waitUntil([&] { return setup.server->bytesQueued() == 0; }));
    if (c.peerEnd == PeerEnd::closes)
        setup.server->cancel();
    else if (c.peerEnd == PeerEnd::vanishes)
        setup.server.reset();

    // An open channel has no final event to wait for. Once enough messages are in, 100 ms more
    // gives a surplus message or a late ending time to appear before the exact comparison below.
    if (c.end == Expected::open) {
        ASSERT_TRUE(waitUntil([&] { return setup.clientLog.messages.size() >= c.messages.size(); }));
        runEventsFor(100ms);
        EXPECT_FALSE(setup.clientLog.ended);
    } else {
        ASSERT_TRUE(waitUntil([&] { return setup.clientLog.ended.has_value(); }));
        EXPECT_EQ(*setup.clientLog.ended, c.end == Expected::lineTooLong
                                              ? std::optional<Error>(LineFramer::FrameError::lineTooLong)
                                              : std::nullopt);
    }
    EXPECT_EQ(setup.clientLog.messages, c.messages);
    // Zero while the channel stays open, one after an ending; a second report would be an error
    // even if it said the same.
    EXPECT_LE(setup.clientLog.endings, 1);

    // The raw server did nothing to end this connection, so the cancelled state and the close that
    // the peer sees come from the client's side.
    if (c.end == Expected::lineTooLong) {
        EXPECT_EQ(setup.client.connection().state(), NetworkConnection::State::cancelled);
        EXPECT_TRUE(waitUntil([&] { return setup.serverBytes.peerClosed; })) << "the peer sees the channel close";
    }
}

const RemoteMessage play = RemoteMessage::command(RemoteCommand::play());
const RemoteMessage state = RemoteMessage::state(sampleState());

// The last two cases pin the limit from both sides. One byte more than the maximum ends the
// channel even though no newline has come, so the framer doesn't wait for the line to finish.
// Exactly the maximum, with the newline not counted, passes the framer; the blank line is then
// dropped as no message and play still arrives. The garbage case covers both valid JSON that is no
// known message and text that isn't JSON.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChannelReceiving,
    testing::Values(
        ReceiveCase{"TwoMessagesInOneSegment", {lineOf(play) + lineOf(state)}, PeerEnd::staysOpen, {play, state},
                    Expected::open},
        ReceiveCase{"OneMessageSplitOverManySegments", cut(lineOf(state), 7), PeerEnd::staysOpen, {state},
                    Expected::open},
        ReceiveCase{"GarbageLineIsDroppedAndTheNextArrives", {"{\"no\": \"such message\"}\n", "garbage\n" + lineOf(state)},
                    PeerEnd::staysOpen, {state}, Expected::open},
        ReceiveCase{"PeerClosingDiscardsTheUnfinishedTail", {lineOf(play) + "{\"command\":{\"_0\""}, PeerEnd::closes,
                    {play}, Expected::endedWithoutError},
        ReceiveCase{"PeerVanishingWithoutCloseNotifyEndsWithoutError", {lineOf(play)}, PeerEnd::vanishes, {play},
                    Expected::endedWithoutError},
        ReceiveCase{"LineOfOneByteTooManyEndsWithLineTooLong",
                    {lineOf(play), QByteArray(LineFramer::defaultMaxLineLength + 1, 'x')}, PeerEnd::staysOpen, {play},
                    Expected::lineTooLong},
        ReceiveCase{"LineOfExactlyTheLimitArrivesAsOneDroppedLine",
                    {QByteArray(LineFramer::defaultMaxLineLength, ' ') + "\n" + lineOf(play)}, PeerEnd::staysOpen,
                    {play}, Expected::open}),
    [](const auto &info) { return std::string(info.param.name); });

// Neither start is awaited until both sides are running, since each needs the other's handshake
// bytes to find the mismatch.
TEST(SecureChannel, WrongKeyFailsBothSidesAsKeyMismatch)
{
    TlsPeer peer(keyOf('a'));
    SecureChannel client(new NetworkConnection(QStringLiteral("127.0.0.1"), peer.port(), TLSConfig::parameters(keyOf('b'))));
    ChannelLog clientLog;
    clientLog.attach(client);
    Outcome<void> clientStarted;
    client.start(clientStarted.completion());

    SecureChannel server(peer.nextConnection());
    ChannelLog serverLog;
    serverLog.attach(server);
    Outcome<void> serverStarted;
    server.start(serverStarted.completion());

    ASSERT_TRUE(clientStarted.wait());
    ASSERT_TRUE(serverStarted.wait());
    // The code is printed but not compared; both ends only have to agree on the TLS domain and on
    // the classification.
    for (const auto *outcome : {&clientStarted, &serverStarted}) {
        ASSERT_FALSE((*outcome)->ok());
        const auto *network = (*outcome)->error().as<NetworkError>();
        ASSERT_TRUE(network) << (*outcome)->error().description().toStdString();
        EXPECT_EQ(network->domain, NetworkError::Domain::tls) << network->description.toStdString();
        EXPECT_EQ(ConnectionFailure::classify((*outcome)->error()), ConnectionFailure::keyMismatch)
            << network->code << " " << network->description.toStdString();
    }
    // The ending must carry the very error that start reported, so a listener to either one learns
    // the same reason.
    ASSERT_TRUE(waitUntil([&] { return clientLog.ended && serverLog.ended; }));
    EXPECT_EQ(*clientLog.ended, std::optional<Error>(clientStarted->error()));
    EXPECT_EQ(*serverLog.ended, std::optional<Error>(serverStarted->error()));
    EXPECT_EQ(clientStarted.calls(), 1);
    EXPECT_EQ(serverStarted.calls(), 1);
    // After a failed start the connection is left cancelled, not failed.
    EXPECT_EQ(client.connection().state(), NetworkConnection::State::cancelled);
}

// Plain TCP peers that go away in the ways a vanished receiver does.
enum class Target { nothingListens, closesDuringHandshake, resetsDuringHandshake, unknownHost };

// The expected code is read together with the domain: an errno value for posix, a NetworkError
// constant for tls and dns.
struct NoAnswerCase {
    const char *name;
    Target target;
    NetworkError::Domain domain;
    int code;

    friend void PrintTo(const NoAnswerCase &c, std::ostream *out) { *out << c.name; }
};

class ChannelNoAnswer : public testing::TestWithParam<NoAnswerCase> {};

TEST_P(ChannelNoAnswer, StartFailsAndClassifiesAsNoAnswer)
{
    const NoAnswerCase &c = GetParam();
    QTcpServer tcp;
    // Listening first obtains a free port from the system even for the refused case, which then
    // closes the listener and connects to the port just given up. The port is read before that,
    // because a closed QTcpServer reports 0.
    ASSERT_TRUE(tcp.listen(QHostAddress::LocalHost));
    const quint16 port = tcp.serverPort();
    if (c.target == Target::nothingListens)
        tcp.close();
    // They hang up once the client's hello has arrived.
    QObject::connect(&tcp, &QTcpServer::newConnection, &tcp, [&] {
        QTcpSocket *socket = tcp.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [&c, socket] {
            if (c.target == Target::resetsDuringHandshake) {
                // Lingering switched on with a time of zero makes the close send a reset instead
                // of a FIN. It has to be set before abort(), which closes the socket at once.
                const linger resetOnClose{1, 0};
                ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &resetOnClose,
                             sizeof resetOnClose);
            }
            socket->abort();
        });
    });

    // The .invalid domain is reserved and never resolves, so this case fails in the name lookup
    // and the port plays no part.
    const QString host = c.target == Target::unknownHost ? QStringLiteral("receiver.invalid") : QStringLiteral("127.0.0.1");
    SecureChannel channel(new NetworkConnection(host, port, TLSConfig::parameters(key)));
    ChannelLog log;
    log.attach(channel);
    Outcome<void> started;
    channel.start(started.completion());

    // Longer than the default wait, as the name lookup depends on how quickly the system's
    // resolver answers.
    ASSERT_TRUE(started.wait(30s));
    ASSERT_FALSE(started->ok());
    const auto *network = started->error().as<NetworkError>();
    ASSERT_TRUE(network) << started->error().description().toStdString();
    EXPECT_EQ(network->domain, c.domain) << network->description.toStdString();
    EXPECT_EQ(network->code, c.code) << network->description.toStdString();
    // Four different causes, from a refused connection to a failed lookup, all have to end up in
    // this one class.
    EXPECT_EQ(ConnectionFailure::classify(started->error()), ConnectionFailure::noAnswer);
    ASSERT_TRUE(waitUntil([&] { return log.ended.has_value(); }));
    EXPECT_EQ(*log.ended, std::optional<Error>(started->error()));
}

// A reset in mid-handshake is expected with the same code as a plain close: either way the peer
// left without a TLS close notice.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChannelNoAnswer,
    testing::Values(
        NoAnswerCase{"Refused", Target::nothingListens, NetworkError::Domain::posix, ECONNREFUSED},
        NoAnswerCase{"ClosedDuringHandshake", Target::closesDuringHandshake, NetworkError::Domain::tls,
                     NetworkError::tlsClosedNoNotify},
        NoAnswerCase{"ResetDuringHandshake", Target::resetsDuringHandshake, NetworkError::Domain::tls,
                     NetworkError::tlsClosedNoNotify},
        NoAnswerCase{"UnknownHost", Target::unknownHost, NetworkError::Domain::dns, NetworkError::dnsNoSuchName}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SecureChannel, CancellingWhileStartWaitsFailsItAsCancelled)
{
    // A TCP peer that accepts and never answers the handshake.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    SecureChannel channel(new NetworkConnection(QStringLiteral("127.0.0.1"), silent.serverPort(), TLSConfig::parameters(key)));
    ChannelLog log;
    log.attach(channel);
    Outcome<void> started;
    channel.start(started.completion());
    // Once TCP is connected, the extra 50 ms lets the client get into the handshake. The check
    // that start hasn't completed makes sure the cancel below meets a start that is still waiting.
    ASSERT_TRUE(waitUntil([&] { return silent.hasPendingConnections(); }));
    runEventsFor(50ms);
    ASSERT_FALSE(started.arrived());

    // The second call must change nothing; the counts at the end would show a repeated completion
    // or ending.
    channel.connection().cancel();
    channel.connection().cancel();

    ASSERT_TRUE(started.wait());
    EXPECT_EQ(started->error(), Error(Cancelled{}));
    ASSERT_TRUE(waitUntil([&] { return log.ended.has_value(); }));
    // Cancelling is reported as an error to start, but as an ending without error to the log.
    EXPECT_EQ(*log.ended, std::nullopt);
    runEventsFor(50ms);
    EXPECT_EQ(started.calls(), 1);
    EXPECT_EQ(log.endings, 1);
}

TEST(SecureChannel, SendOfANonFiniteNumberFailsAndWritesNothing)
{
    RawServerSetup setup;
    ASSERT_TRUE(setup.open());

    Outcome<void> bad, good;
    // NaN has no form in JSON, so the message fails in encoding, with a Failure and not a network
    // error.
    setup.client.send(RemoteMessage::command(RemoteCommand::seek(std::numeric_limits<double>::quiet_NaN())),
                      bad.completion());
    // Sent second as a marker: any bytes of the refused message would reach the server ahead of
    // this line and break the exact comparison.
    setup.client.send(play, good.completion());

    ASSERT_TRUE(bad.wait());
    EXPECT_FALSE(bad->ok());
    EXPECT_TRUE(bad->error().as<Failure>());
    ASSERT_TRUE(good.wait());
    EXPECT_TRUE(good->ok());
    ASSERT_TRUE(waitUntil([&] { return setup.serverBytes.bytes.size() >= lineOf(play).size(); }));
    runEventsFor(50ms);
    EXPECT_EQ(setup.serverBytes.bytes, lineOf(play));
    EXPECT_FALSE(setup.clientLog.ended);
}

TEST(SecureChannel, SendAfterThePeerClosedFails)
{
    RawServerSetup setup;
    ASSERT_TRUE(setup.open());
    setup.server->cancel();
    // Waiting for the ending first means that the send meets a channel that already knows its peer
    // is gone. Its completion must still arrive.
    ASSERT_TRUE(waitUntil([&] { return setup.clientLog.ended.has_value(); }));

    Outcome<void> sent;
    setup.client.send(play, sent.completion());
    ASSERT_TRUE(sent.wait());
    EXPECT_FALSE(sent->ok());
}

// The bound is in bytes waiting to be sent, with 0 for no bound; sends is how many equal artwork
// lines go out in a row.
struct SendBoundCase {
    const char *name;
    qint64 bound;
    int sends;
    bool overflows;

    friend void PrintTo(const SendBoundCase &c, std::ostream *out) { *out << c.name; }
};

class ChannelSendBound : public testing::TestWithParam<SendBoundCase> {};

TEST_P(ChannelSendBound, EndsTheChannelWhenTooMuchWaitsToBeSent)
{
    const SendBoundCase &c = GetParam();
    QString why;
    auto pair = ChannelPair::start(key, &why);
    ASSERT_TRUE(pair) << why.toStdString();
    pair->server->setSendBound(c.bound);

    // Sent in one go, before the event loop can write anything out; what the
    // kernel takes at once does not wait.
    const RemoteMessage artwork = RemoteMessage::artwork({QStringLiteral("cover"), QByteArray(600'000, '\x7f')});
    QList<Outcome<void>> sends(c.sends);
    for (auto &sent : sends)
        pair->server->send(artwork, sent.completion());

    // Every send has to be answered, also those given up when the channel overflows.
    ASSERT_TRUE(waitUntil([&] { return std::all_of(sends.begin(), sends.end(), [](const auto &s) { return s.arrived(); }); }));
    if (c.overflows) {
        // Only the last send is certain to fail, since the kernel may already have taken earlier
        // lines.
        EXPECT_FALSE(sends.back()->ok());
        ASSERT_TRUE(waitUntil([&] { return pair->serverLog.ended.has_value(); }));
        ASSERT_TRUE(*pair->serverLog.ended);
        // The outer optional says that the channel ended, the inner one holds the error, which
        // must be the one the last send got.
        EXPECT_EQ(**pair->serverLog.ended, sends.back()->error());
        EXPECT_EQ(pair->server->connection().state(), NetworkConnection::State::cancelled);
    } else {
        for (const auto &sent : sends)
            EXPECT_TRUE(sent->ok());
        ASSERT_TRUE(waitUntil([&] { return pair->clientLog.messages.size() == c.sends; }));
        EXPECT_FALSE(pair->serverLog.ended);
    }
}

// 600'000 bytes of artwork make a line of about 800 KB. Three of them, 2.4 MB, fit in 4 << 20
// (4'194'304 bytes), while 1 << 20 (1'048'576) has room for one but not for two.
INSTANTIATE_TEST_SUITE_P(Cases, ChannelSendBound,
                         // 16 lines of 800 KB: more than the bound and what the
                         // kernel holds for the link (a few MB at each end).
                         testing::Values(SendBoundCase{"Unbounded", 0, 3, false},
                                         SendBoundCase{"RoomForAll", 4 << 20, 3, false},
                                         SendBoundCase{"RoomForOne", 1 << 20, 16, true}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace

namespace {

// Without a hello the peer leaves before sending any TLS byte; resets chooses a reset over an
// ordinary close.
struct LeavingPeer {
    const char *name;
    bool sendsHello;
    bool resets;
};

class HandshakeLeft : public testing::TestWithParam<LeavingPeer> {};

// A plain socket to a listener of `key`, and the connection the listener
// accepted from it, started, with what it reports.
struct Stranger {
    TlsPeer peer;
    QTcpSocket socket;
    std::unique_ptr<NetworkConnection> accepted;
    ByteLog log;

    explicit Stranger(const PairingKey &key) : peer(key) {}
    // Waiting for the connection works before the listener has accepted it, because the kernel
    // completes the TCP connection from the listen queue. False means that one of the two steps
    // failed and accepted is null, so callers must check before using it.
    bool connect()
    {
        socket.connectToHost(QHostAddress::LocalHost, peer.port());
        if (!socket.waitForConnected(5000))
            return false;
        accepted.reset(peer.nextConnection());
        if (!accepted)
            return false;
        log.attach(*accepted);
        accepted->start();
        return true;
    }
};

} // namespace

// The receiver's side of a handshake that its peer leaves, at once or after
// its ClientHello, with a FIN or a reset: it fails as closed without notice.
TEST_P(HandshakeLeft, AnAcceptedConnectionFailsAsClosedWithoutNotice)
{
    const PairingKey key = keyOf('h');
    Stranger connection(key);
    ASSERT_TRUE(connection.connect());
    QTcpSocket &stranger = connection.socket;
    const std::unique_ptr<NetworkConnection> &accepted = connection.accepted;
    const ByteLog &log = connection.log;
    if (GetParam().sendsHello) {
        stranger.write(clientHello(key));
        ASSERT_TRUE(stranger.waitForBytesWritten(5000));
        // The hello must have been read before the peer leaves. A reset can discard bytes still
        // under way, and the case would then test a silent peer again.
        ASSERT_TRUE(waitUntil([&] { return accepted->heardFrom(); }));
    }
    if (GetParam().resets) {
        const linger resetOnClose{1, 0};
        ::setsockopt(int(stranger.socketDescriptor()), SOL_SOCKET, SO_LINGER, &resetOnClose, sizeof resetOnClose);
    }
    stranger.abort();

    // The failure is set only once the connection has failed, so its fields are read after this
    // wait.
    ASSERT_TRUE(waitUntil([&] { return log.state == NetworkConnection::State::failed; }));
    ASSERT_TRUE(log.failure);
    EXPECT_EQ(log.failure->domain, NetworkError::Domain::tls) << log.failure->description.toStdString();
    EXPECT_EQ(log.failure->code, NetworkError::tlsClosedNoNotify) << log.failure->description.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Peers, HandshakeLeft,
                         testing::Values(LeavingPeer{"SilentThenCloses", false, false},
                                         LeavingPeer{"HelloThenCloses", true, false},
                                         LeavingPeer{"HelloThenResets", true, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// A stranger's ClientHello that says it is 16 MB long and keeps coming, in
// records of 16 KB: the listener refuses it with an alert once more than any
// peer's handshake has come, instead of holding it all (GnuTLS checks a
// message's length only once it is whole) until the handshake's time is up.
TEST(SecureChannel, AHandshakeMessageBeyondAnyPeersIsRefusedWithAnAlert)
{
    Stranger connection(keyOf('g'));
    ASSERT_TRUE(connection.connect());
    QTcpSocket &stranger = connection.socket;
    const ByteLog &log = connection.log;

    // One MB is only a sixteenth of the announced length, so the message never becomes whole and a
    // refusal can't come from the finished message.
    constexpr int sent = 1 << 20;
    // Six bytes of header: type 01 for ClientHello, the three-byte length ffffff (16'777'215), and
    // the version 0303. Zeros follow as the body.
    const QByteArray hello = QByteArray::fromHex("01ffffff0303") + QByteArray(sent, '\0');
    QByteArray answer;
    QObject::connect(&stranger, &QTcpSocket::readyRead, [&] { answer += stranger.readAll(); });
    // Stops as soon as the listener answers or fails. If it did neither, 65 records would go out:
    // 64 full ones and a last one of 6 bytes.
    for (qsizetype at = 0; at < hello.size() && answer.isEmpty() && !log.failure; at += 16384) {
        const QByteArray fragment = hello.mid(at, 16384);
        // The record header is type 16 (handshake), version 0301 and the length with its high byte
        // first: 16384 gives 40 00.
        stranger.write(QByteArray::fromHex("160301") + char(fragment.size() >> 8) + char(fragment.size() & 0xff)
                       + fragment);
        // Lets the listener read between records, so that its refusal can stop the loop. The
        // result is ignored, because a listener that has closed may leave bytes unsent.
        waitUntil([&] { return stranger.bytesToWrite() == 0; });
    }

    ASSERT_TRUE(waitUntil([&] { return log.state == NetworkConnection::State::failed; }));
    EXPECT_EQ(log.failure->domain, NetworkError::Domain::tls) << log.failure->description.toStdString();
    EXPECT_TRUE(log.failure->description.contains(QLatin1String("excessive message size")))
        << log.failure->description.toStdString();
    // The alert travels back over the socket and may arrive after the listener's own failure is
    // logged.
    ASSERT_TRUE(waitUntil([&] { return !answer.isEmpty(); })) << "no alert";
    // 15 in hex is the TLS record type for alerts, so the first byte alone tells a refusal from a
    // handshake reply.
    EXPECT_EQ(answer.left(1), QByteArray::fromHex("15")) << answer.toHex().toStdString();
}
