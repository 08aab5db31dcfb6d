#pragma once

#include "protocol/Error.h"
#include "protocol/LineFramer.h"
#include "protocol/NetworkConnection.h"
#include "protocol/Once.h"
#include "protocol/RemoteMessage.h"
#include "protocol/Result.h"

#include <QObject>

#include <optional>

namespace quenlark {

// One TLS-PSK connection carrying one JSON message per line.
//
// Closing is cancelling the connection (connection().cancel()): a waiting
// start() then fails as Cancelled and the incoming messages end without
// error. A channel is never restarted; a new connection needs a new channel.
class SecureChannel : public QObject {
    Q_OBJECT

public:
    // Takes ownership of a connection that has not been started.
    explicit SecureChannel(NetworkConnection *connection, QObject *parent = nullptr);

    NetworkConnection &connection() const { return *m_connection; }

    // Succeeds once the handshake is done; fails with the connection's error, or as Cancelled.
    void start(Completion<void> done);
    // Writes the message as one line; done once the socket has taken all of it.
    // Fails, writing nothing, when the message cannot be encoded.
    void send(const RemoteMessage &message, Completion<void> done);
    // Writes a line that MessageCodec::encode made, so that one encoding can
    // go to many channels. An empty `done` is told nothing.
    void sendLine(const QByteArray &line, Completion<void> done);
    // More than `bytes` waiting to be written ends the channel with an error
    // and the connection with a reset, so that a peer that stops reading
    // cannot make us, or our kernel, buffer without bound. 0, the default,
    // means no bound.
    void setSendBound(qint64 bytes) { m_sendBound = bytes; }

signals:
    // The messages received, in order.
    void received(const quenlark::RemoteMessage &message);
    // Emitted at most once: without error when the peer closed or the
    // connection was cancelled, with the error otherwise.
    void ended(const std::optional<quenlark::Error> &error);

private:
    void onStateChanged(NetworkConnection::State state, const std::optional<NetworkError> &error);
    void onReceived(const QByteArray &data, bool complete);
    void resumeStart(const Result<void> &result);
    void end(const std::optional<Error> &error);
    void later(Completion<void> done, Error error);

    NetworkConnection *m_connection;
    LineFramer m_framer;
    std::optional<Once<Completion<void>>> m_starting;
    bool m_started = false;
    bool m_ended = false;
    qint64 m_sendBound = 0;
};

} // namespace quenlark
