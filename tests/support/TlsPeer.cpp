/*
 * Provides both ends of a TLS connection within one process, and logs that record what each end
 * signals. TlsPeer queues the connections it accepts, and ChannelPair::start() joins one of them
 * to a client under the same key. The logs are filled by signal handlers that point back at them,
 * so a log must stay in place as long as its channel or connection can signal.
 */
#include "support/TlsPeer.h"

#include "protocol/TLSConfig.h"

#include "support/StartFailure.h"

namespace quenlark::test {

PairingKey keyOf(char fill)
{
    // The array has exactly the length of a key, so the result is used without a check. The same
    // character gives the same key, another one a key that does not match.
    return *PairingKey::fromData(QByteArray(PairingKey::byteCount, fill));
}

QString hexOf(const PairingKey &key)
{
    return QString::fromLatin1(key.data().toHex());
}

void ChannelLog::attach(SecureChannel &channel)
{
    QObject::connect(&channel, &SecureChannel::received, &channel,
                     [this](const RemoteMessage &message) { messages.append(message); });
    QObject::connect(&channel, &SecureChannel::ended, &channel, [this](const std::optional<Error> &error) {
        ended = error;
        ++endings;
    });
}

void ByteLog::attach(NetworkConnection &connection)
{
    QObject::connect(&connection, &NetworkConnection::received, &connection,
                     [this](const QByteArray &data, bool complete) {
                         bytes += data;
                         // Once the peer has closed, this stays true.
                         peerClosed = peerClosed || complete;
                     });
    QObject::connect(&connection, &NetworkConnection::stateChanged, &connection,
                     [this](NetworkConnection::State s, const std::optional<NetworkError> &error) {
                         state = s;
                         // A later state without an error leaves the recorded failure in place.
                         if (error)
                             failure = error;
                     });
}

TlsPeer::TlsPeer(const PairingKey &key, const QHostAddress &address)
    : m_listener(TLSConfig::parameters(key), address)
{
    QObject::connect(&m_listener, &NetworkListener::accepted, &m_listener,
                     [this](NetworkConnection *connection) { m_accepted.append(connection); });
    // Ends the whole test program, since a constructor has no result to report this with.
    if (!m_listener.start())
        qFatal("cannot listen on %s", qPrintable(address.toString()));
}

NetworkConnection *TlsPeer::nextConnection(std::chrono::milliseconds timeout)
{
    if (!waitUntil([this] { return !m_accepted.isEmpty(); }, timeout))
        return nullptr;
    NetworkConnection *connection = m_accepted.takeFirst();
    // Takes the connection from its parent, so that it can outlive this peer; the caller then owns
    // it.
    connection->setParent(nullptr);
    return connection;
}

std::unique_ptr<ChannelPair> ChannelPair::start(const PairingKey &key, QString *why)
{
    auto pair = std::make_unique<ChannelPair>();
    pair->peer = std::make_unique<TlsPeer>(key);
    pair->client = std::make_unique<SecureChannel>(
        new NetworkConnection(QStringLiteral("127.0.0.1"), pair->peer->port(), TLSConfig::parameters(key)));
    // Attached before start(), so that an early end is recorded too.
    pair->clientLog.attach(*pair->client);
    Outcome<void> clientStarted;
    pair->client->start(clientStarted.completion());

    NetworkConnection *accepted = pair->peer->nextConnection();
    if (!accepted)
        return startFailure(why, QStringLiteral("the peer accepted no connection"));
    pair->server = std::make_unique<SecureChannel>(accepted);
    pair->serverLog.attach(*pair->server);
    Outcome<void> serverStarted;
    pair->server->start(serverStarted.completion());

    // Waited for only after both ends have started, because a handshake needs the two sides to
    // take part.
    for (const Outcome<void> *started : {&clientStarted, &serverStarted}) {
        if (!started->wait())
            return startFailure(why, QStringLiteral("the handshake did not end"));
        if (!(*started)->ok())
            return startFailure(why, (*started)->error().description());
    }
    return pair;
}

// Sends the bytes as they are, without a SecureChannel to form a message. True means that the send
// completed, not that the peer has read them.
bool sendRaw(NetworkConnection &connection, const QByteArray &bytes)
{
    Outcome<void> sent;
    connection.send(bytes, sent.completion());
    return sent.wait() && sent->ok();
}

} // namespace quenlark::test
