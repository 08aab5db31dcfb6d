#include "support/PrivateHostTest.h"
#include "support/TlsPeer.h"

#include "link/ConnectionFailure.h"
#include "protocol/TLSConfig.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace quenlark;
using namespace quenlark::test;

namespace {

const PairingKey key = keyOf('v');

// The controller on the first host, the receiver on the second.
class KeepAlive : public PrivateHostTest {
protected:
    KeepAlive() : PrivateHostTest({.hosts = 2, .avahi = false}) {}

    NetworkNamespace &receiverHost() const { return host(1); }
};

// A peer that vanishes without closing (its host loses power, its cable is
// pulled) is noticed by TCP keep-alive alone: 5 s idle, then 3 probes 3 s apart.
TEST_F(KeepAlive, NoticesAPeerThatVanishesWithoutClosing)
{
    // Sockets belong to the namespace of the thread that makes them.
    ASSERT_TRUE(receiverHost().enter());
    TlsPeer peer(key, QHostAddress(secondAddress));
    receiverHost().leave();

    SecureChannel client(new NetworkConnection(secondAddress, peer.port(), TLSConfig::parameters(key)));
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
    ASSERT_TRUE(receiverHost().run(nft, {"add", "table", "inet", table}));
    for (const char *hook : {"input", "output"})
        ASSERT_TRUE(receiverHost().run(nft, {"add", "chain", "inet", table, hook, "{", "type", "filter", "hook", hook,
                                            "priority", "0", ";", "policy", "drop", ";", "}"}));

    ASSERT_TRUE(waitUntil([&] { return clientLog.ended.has_value(); }, 30s)) << "keep-alive never gave up";
    ASSERT_TRUE(*clientLog.ended) << "a vanished peer ends the messages with an error";
    const Error &error = **clientLog.ended;
    EXPECT_EQ(ConnectionFailure::classify(error), ConnectionFailure::noAnswer) << error.description().toStdString();
    const auto *network = error.as<NetworkError>();
    ASSERT_TRUE(network) << error.description().toStdString();
    EXPECT_EQ(*network, NetworkError::posix(ETIMEDOUT, network->description));
}

} // namespace
