#pragma once

#include "protocol/Error.h"
#include "protocol/NetworkConnection.h"
#include "protocol/NetworkListener.h"
#include "protocol/PairingKey.h"
#include "protocol/RemoteMessage.h"
#include "protocol/Result.h"
#include "protocol/SecureChannel.h"

#include "support/Wait.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>

#include <chrono>
#include <memory>
#include <optional>

namespace quenlark::test {

// A key whose 15 bytes all equal `fill`.
PairingKey keyOf(char fill);
// The key's bytes in hex, as openssl's -psk option takes them.
QString hexOf(const PairingKey &key);

// Everything a channel reported, as it happened.
struct ChannelLog {
    QList<RemoteMessage> messages;
    std::optional<std::optional<Error>> ended;
    int endings = 0;

    void attach(SecureChannel &channel);
};

// What one connection received as raw bytes, for peers that write bytes of
// their own choosing or check exactly what arrived.
struct ByteLog {
    QByteArray bytes;
    bool peerClosed = false;
    std::optional<NetworkConnection::State> state;
    std::optional<NetworkError> failure;

    void attach(NetworkConnection &connection);
};

// A listener on a loopback address with the key's parameters, keeping every
// connection it accepts until the test takes it.
class TlsPeer {
public:
    explicit TlsPeer(const PairingKey &key, const QHostAddress &address = QHostAddress::LocalHost);

    quint16 port() const { return m_listener.port(); }
    // The next accepted connection, unstarted; null if none comes in time.
    NetworkConnection *nextConnection(std::chrono::milliseconds timeout = waitLimit);

private:
    NetworkListener m_listener;
    QList<NetworkConnection *> m_accepted;
};

// A client and a server channel over loopback, both started and ready.
struct ChannelPair {
    std::unique_ptr<TlsPeer> peer;
    std::unique_ptr<SecureChannel> client;
    std::unique_ptr<SecureChannel> server;
    ChannelLog clientLog;
    ChannelLog serverLog;

    // Null, with the reason in `why`, when either side fails to become ready.
    static std::unique_ptr<ChannelPair> start(const PairingKey &key, QString *why);
};

// Sends and waits until the connection has taken the bytes.
bool sendRaw(NetworkConnection &connection, const QByteArray &bytes);

} // namespace quenlark::test
