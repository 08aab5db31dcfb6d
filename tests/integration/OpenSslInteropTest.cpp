#include "support/TlsPeer.h"

#include "protocol/MessageCodec.h"
#include "protocol/TLSConfig.h"

#include <QProcess>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <ostream>

using namespace quenlark;
using namespace quenlark::test;

namespace {

const PairingKey key = keyOf('\x5a');

QStringList pskArguments(const PairingKey &psk = key, const QString &identity = QStringLiteral("quenlark"))
{
    return {QStringLiteral("-psk"), hexOf(psk), QStringLiteral("-psk_identity"), identity};
}

QByteArray lineOf(const RemoteMessage &message)
{
    return MessageCodec::encode(message).value();
}

// An openssl command whose standard input stays open for as long as the test writes to it.
struct OpenSsl {
    QProcess process;
    QByteArray output;

    ~OpenSsl()
    {
        process.kill();
        process.waitForFinished();
    }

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
    bool finished() const { return process.state() == QProcess::NotRunning; }
};

RemoteState sampleState()
{
    RemoteState state;
    state.volume = 0.5;
    state.volumeAvailable = true;
    return state;
}

TEST(OpenSslInterop, OurClientTalksToOpenSslServer)
{
    // A free port may be taken again before s_server binds it; then try another.
    std::unique_ptr<OpenSsl> server;
    quint16 port = 0;
    for (int attempt = 0; attempt < 5 && !server; ++attempt) {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
        probe.close();
        server = std::make_unique<OpenSsl>();
        server->start(QStringList{"s_server", "-tls1_2", "-cipher", "PSK-AES128-GCM-SHA256", "-nocert", "-accept",
                                  QString::number(port), "-naccept", "1"}
                      + pskArguments());
        if (!waitUntil([&] { return server->output.contains("ACCEPT") || server->finished(); }) || server->finished())
            server.reset();
    }
    ASSERT_TRUE(server) << "openssl s_server did not start";

    SecureChannel channel(new NetworkConnection(QStringLiteral("127.0.0.1"), port, TLSConfig::parameters(key)));
    ChannelLog log;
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

    server->process.write(lineOf(RemoteMessage::state(sampleState())));
    ASSERT_TRUE(waitUntil([&] { return !log.messages.isEmpty(); })) << server->output.toStdString();
    EXPECT_EQ(log.messages, QList<RemoteMessage>{RemoteMessage::state(sampleState())});
}

TEST(OpenSslInterop, OpenSslClientTalksToOurListener)
{
    TlsPeer peer(key);
    OpenSsl client;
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

struct RefusedOffer {
    const char *name;
    QStringList arguments;
    // What s_client says of the receiver's alert.
    QByteArray alert;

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
        started.emplace(std::move(result));
        channel->connection().cancel();
        channel.reset();
    });
    ASSERT_TRUE(waitUntil([&] { return started.has_value(); }));
    ASSERT_FALSE(started->ok()) << client.output.toStdString();
    const auto *network = started->error().as<NetworkError>();
    ASSERT_TRUE(network);
    EXPECT_EQ(network->domain, NetworkError::Domain::tls) << network->description.toStdString();

    ASSERT_TRUE(waitUntil([&] { return client.finished(); })) << client.output.toStdString();
    EXPECT_NE(client.process.exitCode(), 0) << client.output.toStdString();
    EXPECT_TRUE(client.output.contains(GetParam().alert)) << client.output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Offers, OpenSslRefused,
    testing::Values(
        RefusedOffer{"OnlyTls13", QStringList{"-tls1_3"} + pskArguments(), "tlsv1 alert protocol version"},
        RefusedOffer{"AnotherPskCipher", QStringList{"-tls1_2", "-cipher", "PSK-AES256-GCM-SHA384"} + pskArguments(),
                     "sslv3 alert handshake failure"},
        RefusedOffer{"OlderTlsVersion",
                     QStringList{"-tls1_1", "-cipher", "PSK-AES128-CBC-SHA:@SECLEVEL=0"} + pskArguments(),
                     "tlsv1 alert protocol version"},
        RefusedOffer{"AnotherIdentity",
                     QStringList{"-tls1_2", "-cipher", "PSK-AES128-GCM-SHA256"}
                         + pskArguments(key, QStringLiteral("someone")),
                     "tlsv1 alert unknown psk identity"},
        RefusedOffer{"WrongKey",
                     QStringList{"-tls1_2", "-cipher", "PSK-AES128-GCM-SHA256"} + pskArguments(keyOf('\x11')),
                     "sslv3 alert bad record mac"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
