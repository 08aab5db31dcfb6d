#pragma once

#include "protocol/ConnectionParameters.h"
#include "protocol/Error.h"
#include "protocol/NetworkError.h"
#include "protocol/Result.h"
#include "protocol/ServiceEndpoint.h"
#include "protocol/SocketErrorTranslator.h"
#include "protocol/TlsSession.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSsl>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>

class QSocketNotifier;
class QTcpSocket;

namespace quenlark {

// One TCP + TLS-PSK connection, to a host and port, to a resolved service,
// or accepted by a NetworkListener: a GnuTLS session under a plain socket,
// with the TLS context of its parameters, which all their connections share.
// Nothing happens before start(); the
// outcome and everything after it is reported by signals, never from inside
// a call of the owner.
class NetworkConnection : public QObject {
    Q_OBJECT

public:
    enum class State { setup, preparing, ready, failed, cancelled };
    Q_ENUM(State)

    // Received bytes are delivered in pieces of at most this size.
    static constexpr qint64 maxReceiveLength = 65'536;

    NetworkConnection(const QString &host, quint16 port, const ConnectionParameters &parameters,
                      QObject *parent = nullptr);
    // Tries the endpoint's addresses in order until one accepts the TCP connection.
    NetworkConnection(const ServiceEndpoint &endpoint, const ConnectionParameters &parameters,
                      QObject *parent = nullptr);
    ~NetworkConnection() override;

    State state() const { return m_state; }

    void start();
    // Final: closes gracefully and fails every unfinished send as Cancelled.
    // Destroying the connection closes it at once.
    void cancel();
    // Final, as cancel(), but drops what waits to be sent and ends with a TCP
    // reset, so that a peer that stopped reading cannot keep our queued bytes
    // in the kernel after we have given up on it.
    void reset();

    // For an accepted connection, the peer's address from the start;
    // otherwise once connected.
    QHostAddress peerAddress() const;
    // For an accepted connection: whether the peer has sent anything yet,
    // and how long ago its handshake last moved on (its first bytes, its key
    // exchange), so that its owner can tell a stalled one from a slow one.
    bool heardFrom() const { return m_heardFrom; }
    std::chrono::milliseconds sinceProgress() const { return std::chrono::milliseconds(m_sinceProgress.elapsed()); }

    // Hands the whole buffer to TLS in one write. `done` once the socket has
    // encrypted all of it and passed it on towards the network; an empty
    // `done` is told nothing, which saves a broadcast a completion per peer.
    void send(const QByteArray &bytes, Completion<void> done);
    // Bytes handed to send() that the socket has not yet written to the kernel.
    qint64 bytesQueued() const;

signals:
    // `error` is set for failed.
    void stateChanged(quenlark::NetworkConnection::State state,
                      const std::optional<quenlark::NetworkError> &error);
    // Up to maxReceiveLength bytes in arrival order; `complete` when the peer
    // has closed its side after them (data may then be empty).
    void received(const QByteArray &data, bool complete);

private:
    friend class NetworkListener;

    // A connection the listener accepted: descriptor only, TLS starts with start().
    NetworkConnection(qintptr acceptedDescriptor, const QHostAddress &peer, const ConnectionParameters &parameters,
                      QObject *parent);

    void readAccepted();
    // Puts an accepted connection's descriptor under a QTcpSocket from here on.
    bool adoptSocket();
    void setUpSocket();
    void connectToNextAddress();
    void applySocketOptions();
    void startHandshake();
    // Hands what arrived to TLS and moves the handshake, or the reading, on.
    void pump(const QByteArray &arrived);
    void writeOutgoing();
    void handshakeDone();
    void becomeReady();
    void onConnected();
    void onSocketError();
    void onDisconnected();
    void peerClosed();
    void onReadyRead();
    void onBytesWritten(qint64 bytes);
    // Writes to the descriptor without waiting; what it took, 0 on an error.
    static qsizetype sendNow(int descriptor, const char *bytes, qsizetype length);
    // Completes the sends whose bytes are all written.
    void finishWritten();
    std::optional<QSsl::AlertType> alertReceived() const;
    void drainReceived();
    SocketErrorTranslator::Phase phase() const;
    void fail(const NetworkError &error);
    void finishSends(const Result<void> &result);
    void changeState(State state, const std::optional<NetworkError> &error = std::nullopt);
    void close(bool graceful);

    struct PendingSend {
        qint64 end = 0;
        Completion<void> done;
    };

    ConnectionParameters m_parameters;
    QTcpSocket *m_socket = nullptr;
    std::unique_ptr<TlsSession> m_session;
    State m_state = State::setup;
    bool m_accepted = false;
    qintptr m_acceptedDescriptor = -1;
    QHostAddress m_acceptedPeer;
    // An accepted connection reads and writes its descriptor itself until the
    // handshake is over, and only then makes its QTcpSocket: the socket's
    // buffers (some 48 KB once used) would more than double what a stranger's
    // pending handshake costs the receiver.
    QSocketNotifier *m_readable = nullptr;
    bool m_heardFrom = false;
    QElapsedTimer m_sinceProgress;
    QString m_host;
    QList<QHostAddress> m_addresses;
    qsizetype m_nextAddress = 0;
    quint16 m_port = 0;
    bool m_handshaking = false;
    bool m_handshakeDone = false;
    bool m_peerClosed = false;
    std::deque<PendingSend> m_sends;
    qint64 m_bytesSent = 0;
    qint64 m_bytesWritten = 0;
    bool m_writtenPosted = false; // finishWritten() is due
};

} // namespace quenlark
