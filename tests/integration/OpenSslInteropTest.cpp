/*
 * Runs the project's pre-shared-key TLS link against the openssl command line tool, once with each
 * side as the client. Where our side connects, openSslServer() starts an s_server and reports its
 * port; where our side listens, a TlsPeer hands over the connection that an s_client opens.
 * Messages are typed into the process and expected in a ChannelLog, or sent through a
 * SecureChannel and looked for in the process's output. The two parameterized suites cover
 * handshakes that must fail, and compare the alert and the error code that the failure carries.
 */
#include "support/TlsPeer.h"

#include "link/ConnectionFailure.h"
#include "protocol/MessageCodec.h"
#include "protocol/TLSConfig.h"

#include <QProcess>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <ostream>

using namespace quenlark;
using namespace quenlark::test;

namespace {

// Both ends use this key unless a case passes another, as the WrongKey cases do.
const PairingKey key = keyOf('\x5a');

// The -psk option takes the key as hex digits, hence hexOf(). The defaults give the offer that is
// accepted; a refusal case overrides the key or the identity and leaves the other as it is.
QStringList pskArguments(const PairingKey &psk = key, const QString &identity = QStringLiteral("quenlark"))
{
    return {QStringLiteral("-psk"), hexOf(psk), QStringLiteral("-psk_identity"), identity};
}

// Goes through the link's own codec, so the same bytes serve as input to openssl and as the text
// expected in its output. The message must be one that encodes, since the result is unwrapped
// unchecked.
QByteArray lineOf(const RemoteMessage &message)
{
    return MessageCodec::encode(message).value();
}

// An openssl command whose standard input stays open for as long as the test writes to it.
struct OpenSsl {
    QProcess process;
    // Standard output and error together, only ever appended to, so saw() also finds text that
    // came before it was called.
    QByteArray output;

    // Ends the process while output still exists: members are destroyed in reverse order, output
    // before process, and the readyRead handler appends to it.
    ~OpenSsl()
    {
        process.kill();
        process.waitForFinished();
    }

    // The handler is connected before the process starts, so no early output is missed. It
    // captures this, so the object must not move while the process lives. A failed start is not
    // reported here but shows as finished().
    void start(const QStringList &arguments)
    {
        process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&process, &QProcess::readyRead, &process, [this] { output += process.readAll(); });
        process.start(QStringLiteral("openssl"), arguments);
        process.waitForStarted();
    }
    bool saw(const QByteArray &text, std::chrono::milliseconds timeout = 10s)
    {
        return waitUntil([&] { return output.contains(text); }, timeout);
    }
    // Also true if the process never started.
    bool finished() const { return process.state() == QProcess::NotRunning; }
};

// Gives equal values on each call, so a test can build the expected message anew instead of
// keeping the one it sent.
RemoteState sampleState()
{
    RemoteState state;
    state.volume = 0.5;
    state.volumeAvailable = true;
    return state;
}

// An s_server on a free port of loopback, once it accepts; null if it never did.
std::unique_ptr<OpenSsl> openSslServer(const QStringList &arguments, quint16 *port)
{
    // A free port may be taken again before s_server binds it; then try another.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Listening without naming a port makes the system pick a free one.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost))
            return nullptr;
        *port = probe.serverPort();
        // The port must be released before s_server can bind it.
        probe.close();
        auto server = std::make_unique<OpenSsl>();
        // PSK cipher suites need no certificate, hence -nocert. With -naccept 1 the server serves
        // a single connection and exits, so a trial connection to see whether it is up would use
        // it up.
        server->start(QStringList{"s_server", "-nocert", "-accept", QString::number(*port), "-naccept", "1"}
                      + arguments);
        // s_server prints ACCEPT once it listens. Watching for its exit as well ends the wait
        // early when the port could not be bound, and the loop moves on to another port.
        if (waitUntil([&] { return server->output.contains("ACCEPT") || server->finished(); }) && !server->finished())
            return server;
    }
    return nullptr;
}

TEST(OpenSslInterop, OurClientTalksToOpenSslServer)
{
    quint16 port = 0;
    const std::unique_ptr<OpenSsl> server =
        openSslServer(QStringList{"-tls1_2", "-cipher", "PSK-AES128-GCM-SHA256"} + pskArguments(), &port);
    ASSERT_TRUE(server) << "openssl s_server did not start";

    SecureChannel channel(new NetworkConnection(QStringLiteral("127.0.0.1"), port, TLSConfig::parameters(key)));
    ChannelLog log;
    // Attached before start(), so that no message can arrive unlogged.
    log.attach(channel);
    Outcome<void> started;
    channel.start(started.completion());
    ASSERT_TRUE(started.wait());
    ASSERT_TRUE(started->ok()) << started->error().description().toStdString();

    const RemoteMessage command = RemoteMessage::command(RemoteCommand::setVolume(0.25));
    Outcome<void> sent;
    channel.send(command, sent.completion());
    ASSERT_TRUE(sent.wait());
    EXPECT_TRUE(sent->ok());
    EXPECT_TRUE(server->saw(lineOf(command))) << server->output.toStdString();

    // s_server sends on what it reads from its standard input, encrypted, to the connected client.
    server->process.write(lineOf(RemoteMessage::state(sampleState())));
    ASSERT_TRUE(waitUntil([&] { return !log.messages.isEmpty(); })) << server->output.toStdString();
    // Comparing whole lists also catches a duplicate or an extra message.
    EXPECT_EQ(log.messages, QList<RemoteMessage>{RemoteMessage::state(sampleState())});
}

TEST(OpenSslInterop, OpenSslClientTalksToOurListener)
{
    TlsPeer peer(key);
    OpenSsl client;
    // With -quiet, s_client passes input through as data and does not read commands from it.
    client.start(QStringList{"s_client", "-tls1_2", "-cipher", "PSK-AES128-GCM-SHA256", "-quiet", "-connect",
                             QStringLiteral("127.0.0.1:%1").arg(peer.port())}
                 + pskArguments());

    SecureChannel channel(peer.nextConnection());
    ChannelLog log;
    log.attach(channel);
    Outcome<void> started;
    channel.start(started.completion());
    ASSERT_TRUE(started.wait());
    ASSERT_TRUE(started->ok()) << started->error().description().toStdString() << client.output.toStdString();

    const RemoteMessage command = RemoteMessage::command(RemoteCommand::togglePlayPause());
    client.process.write(lineOf(command));
    ASSERT_TRUE(waitUntil([&] { return !log.messages.isEmpty(); })) << client.output.toStdString();
    EXPECT_EQ(log.messages, QList<RemoteMessage>{command});

    Outcome<void> sent;
    channel.send(RemoteMessage::state(sampleState()), sent.completion());
    EXPECT_TRUE(client.saw(lineOf(RemoteMessage::state(sampleState())))) << client.output.toStdString();
    ASSERT_TRUE(sent.arrived());
    EXPECT_TRUE(sent->ok());
}

// A ClientHello may come in several records, here four of at most 512 bytes
// in one segment (a long ALPN list makes it some 1.7 KB): the listener reads
// them all, with no further bytes to prompt it.
TEST(OpenSslInterop, OurListenerTakesAClientHelloInSeveralRecords)
{
    TlsPeer peer(key);
    OpenSsl client;
    // Six names of 250 characters, each within the 255 bytes ALPN allows a name. With a length
    // byte each they take 6 * 251 = 1506 bytes, which alone exceeds two records of 512.
    const QString protocols = QStringList(6, QString(250, u'p')).join(u',');
    client.start(QStringList{"s_client", "-tls1_2", "-cipher", "PSK-AES128-GCM-SHA256", "-quiet", "-max_send_frag",
                             "512", "-alpn", protocols, "-connect", QStringLiteral("127.0.0.1:%1").arg(peer.port())}
                 + pskArguments());

    SecureChannel channel(peer.nextConnection());
    Outcome<void> started;
    channel.start(started.completion());
    ASSERT_TRUE(started.wait());
    ASSERT_TRUE(started->ok()) << started->error().description().toStdString() << client.output.toStdString();
}

// Renegotiation is no part of the protocol. Asked for, it ends the link: a
// receiver that let it be would leave the peer waiting for an answer.
TEST(OpenSslInterop, APeerAskingToRenegotiateLosesItsLink)
{
    TlsPeer peer(key);
    OpenSsl client;
    // Without -quiet, s_client renegotiates on a line "R".
    client.start(QStringList{"s_client", "-tls1_2", "-cipher", "PSK-AES128-GCM-SHA256", "-connect",
                             QStringLiteral("127.0.0.1:%1").arg(peer.port())}
                 + pskArguments());
    SecureChannel channel(peer.nextConnection());
    ChannelLog log;
    log.attach(channel);
    Outcome<void> started;
    channel.start(started.completion());
    ASSERT_TRUE(started.wait());
    ASSERT_TRUE(started->ok()) << started->error().description().toStdString() << client.output.toStdString();
    // This line belongs to the session summary s_client prints after its handshake, so the client
    // is done with that before it is given the command.
    ASSERT_TRUE(client.saw("Extended master secret")) << client.output.toStdString();

    client.process.write("R\n");
    ASSERT_TRUE(waitUntil([&] { return log.ended.has_value(); })) << client.output.toStdString();
    // The outer optional tells that the link ended, this inner one that it ended with an error.
    ASSERT_TRUE(log.ended->has_value());
    const auto *network = (*log.ended)->as<NetworkError>();
    ASSERT_TRUE(network);
    EXPECT_EQ(network->domain, NetworkError::Domain::tls) << network->description.toStdString();
    EXPECT_TRUE(waitUntil([&] { return client.finished(); })) << client.output.toStdString();
    EXPECT_TRUE(client.saw("no renegotiation")) << "the peer hears why: " << client.output.toStdString();
}

struct RefusedOffer {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char *name;
    QStringList arguments;
    // What s_client says of the receiver's alert.
    QByteArray alert;
    // The OpenSSL reason the listener's own failure carries, whichever
    // library runs it: the logs and the error classification read it.
    int reason;

    // Lets GoogleTest show the case by name instead of dumping the bytes of the struct.
    friend void PrintTo(const RefusedOffer &c, std::ostream *out) { *out << c.name; }
};

class OpenSslRefused : public testing::TestWithParam<RefusedOffer> {};

TEST_P(OpenSslRefused, ListenerRefusesAnyOtherVersionCipherIdentityOrKeyWithItsAlert)
{
    TlsPeer peer(key);
    OpenSsl client;
    client.start(QStringList{"s_client", "-connect", QStringLiteral("127.0.0.1:%1").arg(peer.port())}
                 + GetParam().arguments);

    // Like a receiver, the owner cancels and drops the channel as soon as the
    // handshake fails: a hostile offer must not crash it that way.
    auto channel = std::make_unique<SecureChannel>(peer.nextConnection());
    std::optional<Result<void>> started;
    channel->start([&](Result<void> result) {
        // Stored first, because the reset() below destroys the channel that is reporting this
        // result; nothing may use the channel after that.
        started.emplace(std::move(result));
        channel->connection().cancel();
        channel.reset();
    });
    ASSERT_TRUE(waitUntil([&] { return started.has_value(); }));
    ASSERT_FALSE(started->ok()) << client.output.toStdString();
    const auto *network = started->error().as<NetworkError>();
    ASSERT_TRUE(network);
    EXPECT_EQ(network->domain, NetworkError::Domain::tls) << network->description.toStdString();
    EXPECT_EQ(network->code, GetParam().reason) << network->description.toStdString();

    // Once the process has exited its output is complete, so the alert can be looked up below
    // without waiting.
    ASSERT_TRUE(waitUntil([&] { return client.finished(); })) << client.output.toStdString();
    EXPECT_NE(client.process.exitCode(), 0) << client.output.toStdString();
    EXPECT_TRUE(client.output.contains(GetParam().alert)) << client.output.toStdString();
}

// The prefixes sslv3 and tlsv1 are part of OpenSSL's wording for an alert, not the version in use.
// The TLS 1.1 case lowers the security level so that the client is willing to make the offer at
// all. With a wrong key the identity still matches, so the mismatch shows only when the listener
// cannot decrypt the client's first encrypted record.
INSTANTIATE_TEST_SUITE_P(
    Offers, OpenSslRefused,
    testing::Values(
        RefusedOffer{"OnlyTls13", QStringList{"-tls1_3"} + pskArguments(), "tlsv1 alert protocol version",
                     SSL_R_UNSUPPORTED_PROTOCOL},
        RefusedOffer{"AnotherPskCipher", QStringList{"-tls1_2", "-cipher", "PSK-AES256-GCM-SHA384"} + pskArguments(),
                     "sslv3 alert handshake failure", SSL_R_NO_SHARED_CIPHER},
        RefusedOffer{"OlderTlsVersion",
                     QStringList{"-tls1_1", "-cipher", "PSK-AES128-CBC-SHA:@SECLEVEL=0"} + pskArguments(),
                     "tlsv1 alert protocol version", SSL_R_UNSUPPORTED_PROTOCOL},
        RefusedOffer{"AnotherIdentity",
                     QStringList{"-tls1_2", "-cipher", "PSK-AES128-GCM-SHA256"}
                         + pskArguments(key, QStringLiteral("someone")),
                     "tlsv1 alert unknown psk identity", SSL_R_PSK_IDENTITY_NOT_FOUND},
        RefusedOffer{"WrongKey",
                     QStringList{"-tls1_2", "-cipher", "PSK-AES128-GCM-SHA256"} + pskArguments(keyOf('\x11')),
                     "sslv3 alert bad record mac", SSL_R_DECRYPTION_FAILED_OR_BAD_RECORD_MAC}),
    [](const auto &info) { return std::string(info.param.name); });

struct RefusingServer {
    const char *name;
    QStringList arguments;
    // The alert the server sends, as the client's failure carries it: 1000 + the alert.
    int reason;

    friend void PrintTo(const RefusingServer &c, std::ostream *out) { *out << c.name; }
};

class OpenSslRefuses : public testing::TestWithParam<RefusingServer> {};

// The server detects the mismatch in each case, so our client learns of it only through the alert.
// Three different alerts must all be classified as a key mismatch.
TEST_P(OpenSslRefuses, OurClientFailsWithTheServersAlertAsAKeyMismatch)
{
    quint16 port = 0;
    const std::unique_ptr<OpenSsl> server = openSslServer(GetParam().arguments, &port);
    ASSERT_TRUE(server) << "openssl s_server did not start";

    SecureChannel channel(new NetworkConnection(QStringLiteral("127.0.0.1"), port, TLSConfig::parameters(key)));
    Outcome<void> started;
    channel.start(started.completion());
    ASSERT_TRUE(started.wait());
    ASSERT_FALSE(started->ok()) << server->output.toStdString();
    const auto *network = started->error().as<NetworkError>();
    ASSERT_TRUE(network);
    EXPECT_EQ(network->domain, NetworkError::Domain::tls) << network->description.toStdString();
    EXPECT_EQ(network->code, GetParam().reason) << network->description.toStdString();
    EXPECT_EQ(ConnectionFailure::classify(started->error()), ConnectionFailure::keyMismatch);
}

// The expected codes work out as 1000 + 20 = 1020 for a bad record MAC, 1070 for the protocol
// version and 1040 for a handshake failure. In TLS 1.2 with a PSK suite the client's Finished goes
// first, so a wrong key is noticed by the server.
INSTANTIATE_TEST_SUITE_P(
    Servers, OpenSslRefuses,
    testing::Values(
        RefusingServer{"WrongKey", QStringList{"-tls1_2", "-cipher", "PSK-AES128-GCM-SHA256"} + pskArguments(keyOf('\x11')),
                       SSL_AD_REASON_OFFSET + SSL_AD_BAD_RECORD_MAC},
        RefusingServer{"OnlyTls13", QStringList{"-tls1_3"} + pskArguments(), SSL_AD_REASON_OFFSET + SSL_AD_PROTOCOL_VERSION},
        RefusingServer{"AnotherPskCipher", QStringList{"-tls1_2", "-cipher", "PSK-AES256-GCM-SHA384"} + pskArguments(),
                       SSL_AD_REASON_OFFSET + SSL_AD_HANDSHAKE_FAILURE}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
