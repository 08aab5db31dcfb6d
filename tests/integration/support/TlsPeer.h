#pragma once

#include "protocol/Error.h"
#include "protocol/NetworkConnection.h"
#include "protocol/NetworkListener.h"
#include "protocol/PairingKey.h"
#include "protocol/RemoteMessage.h"
#include "protocol/Result.h"
#include "protocol/SecureChannel.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quenlark::test {

using namespace std::chrono_literals;

// Runs the event loop until `condition` holds or `timeout` passes; returns the condition.
bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout = 10s);
// Runs the event loop for `duration`, to show that something does not happen.
void runEventsFor(std::chrono::milliseconds duration);

// A key whose 15 bytes all equal `fill`.
PairingKey keyOf(char fill);
// The key's bytes in hex, as openssl's -psk option takes them.
QString hexOf(const PairingKey &key);

// The single result of a completion, once it arrives.
template <typename T>
class Outcome {
public:
    Completion<T> completion()
    {
        return [state = m_state](Result<T> r) {
            state->result = std::move(r);
            ++state->calls;
        };
    }
    bool arrived() const { return m_state->result.has_value(); }
    int calls() const { return m_state->calls; }
    bool wait(std::chrono::milliseconds timeout = 10s) const
    {
        return waitUntil([this] { return arrived(); }, timeout);
    }
    const Result<T> &operator*() const { return *m_state->result; }
    const Result<T> *operator->() const { return &*m_state->result; }

private:
    struct State {
        std::optional<Result<T>> result;
        int calls = 0;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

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
    NetworkConnection *nextConnection(std::chrono::milliseconds timeout = 10s);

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

    // Null members when either side fails to become ready.
    static std::unique_ptr<ChannelPair> open(const PairingKey &key);
};

// Sends and waits until the connection has taken the bytes.
bool sendRaw(NetworkConnection &connection, const QByteArray &bytes);

} // namespace quenlark::test
