#include "integration/support/NetworkNamespace.h"
#include "integration/support/TlsPeer.h"

#include "link/ConnectionFailure.h"
#include "protocol/TLSConfig.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace quenlark;
using namespace quenlark::test;

namespace {

const PairingKey key = keyOf('v');

// A peer that vanishes without closing (its host loses power, its cable is
// pulled) is noticed by TCP keep-alive alone: 5 s idle, then 3 probes 3 s apart.
TEST(KeepAlive, NoticesAPeerThatVanishesWithoutClosing)
{
    QString why;
    auto controllerHost = NetworkNamespace::create(&why);
    auto receiverHost = NetworkNamespace::create(&why);
    ASSERT_TRUE(controllerHost && receiverHost) << why.toStdString();
    ASSERT_TRUE(NetworkNamespace::link(*controllerHost, QStringLiteral("169.254.77.1/24"), *receiverHost,
                                       QStringLiteral("169.254.77.2/24")));

    // Sockets belong to the namespace of the thread that makes them.
    ASSERT_TRUE(receiverHost->enter());
    TlsPeer peer(key, QHostAddress(QStringLiteral("169.254.77.2")));
    receiverHost->leave();
    ASSERT_TRUE(controllerHost->enter());

    SecureChannel client(new NetworkConnection(QStringLiteral("169.254.77.2"), peer.port(), TLSConfig::parameters(key)));
    ChannelLog clientLog;
    clientLog.attach(client);
    Outcome<void> clientStarted;
    client.start(clientStarted.completion());
    SecureChannel server(peer.nextConnection());
    Outcome<void> serverStarted;
    server.start(serverStarted.completion());
    ASSERT_TRUE(clientStarted.wait() && serverStarted.wait());
    ASSERT_TRUE(clientStarted->ok() && serverStarted->ok());

    Outcome<void> sent;
    server.send(RemoteMessage::command(RemoteCommand::play()), sent.completion());
    ASSERT_TRUE(waitUntil([&] { return clientLog.messages.size() == 1; }));

    const QString nft = QStringLiteral("nft");
    const QString table = QStringLiteral("quenlark_vanish");
    ASSERT_TRUE(receiverHost->run(nft, {"add", "table", "inet", table}));
    for (const char *hook : {"input", "output"})
        ASSERT_TRUE(receiverHost->run(nft, {"add", "chain", "inet", table, hook, "{", "type", "filter", "hook", hook,
                                            "priority", "0", ";", "policy", "drop", ";", "}"}));

    ASSERT_TRUE(waitUntil([&] { return clientLog.ended.has_value(); }, 30s)) << "keep-alive never gave up";
    ASSERT_TRUE(*clientLog.ended) << "a vanished peer ends the messages with an error";
    const Error &error = **clientLog.ended;
    EXPECT_EQ(ConnectionFailure::classify(error), ConnectionFailure::noAnswer) << error.description().toStdString();
    const auto *network = error.as<NetworkError>();
    ASSERT_TRUE(network) << error.description().toStdString();
    EXPECT_EQ(*network, NetworkError::posix(ETIMEDOUT, network->description));
    controllerHost->leave();
}

} // namespace
