#include "protocol/NetworkConnection.h"

#include <QPointer>
#include <QSslPreSharedKeyAuthenticator>
#include <QSocketNotifier>
#include <QSslSocket>
#include <QTimer>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace quenlark {

namespace {

QHostAddress withScope(QHostAddress address, int interfaceIndex)
{
    // A link-local IPv6 address is only reachable through the interface it was found on.
    if (address.protocol() == QAbstractSocket::IPv6Protocol && address.isLinkLocal()
        && address.scopeId().isEmpty() && interfaceIndex > 0)
        address.setScopeId(QString::number(interfaceIndex));
    return address;
}

} // namespace

// The `self` pointers below are about re-entrancy, not late delivery: a handler
// of a signal emitted here, or a send's completion called here, may destroy
// this connection, and then the rest of the caller must not run.

NetworkConnection::NetworkConnection(const QString &host, quint16 port, const ConnectionParameters &parameters,
                                     QObject *parent)
    : QObject(parent), m_parameters(parameters), m_host(host), m_port(port)
{
}

NetworkConnection::NetworkConnection(const ServiceEndpoint &endpoint, const ConnectionParameters &parameters,
                                     QObject *parent)
    : QObject(parent), m_parameters(parameters), m_port(endpoint.port)
{
    for (const auto &address : endpoint.addresses)
        m_addresses.append(withScope(address, endpoint.interfaceIndex));
}

NetworkConnection::NetworkConnection(qintptr acceptedDescriptor, const QHostAddress &peer,
                                     const ConnectionParameters &parameters, QObject *parent)
    : QObject(parent)
    , m_parameters(parameters)
    , m_accepted(true)
    , m_acceptedDescriptor(acceptedDescriptor)
    , m_acceptedPeer(peer)
{
    m_sinceProgress.start();
}

NetworkConnection::~NetworkConnection()
{
    delete m_firstBytes;
    if (m_acceptedDescriptor >= 0)
        ::close(int(m_acceptedDescriptor));
    if (m_socket) {
        // We may be destroyed from inside one of the socket's own signals,
        // where Qt still has work to do on it: it closes once that is over.
        m_socket->disconnect(this);
        m_socket->setParent(nullptr);
        m_socket->deleteLater();
    }
}

void NetworkConnection::start()
{
    if (m_state != State::setup)
        return;
    m_state = State::preparing;
    QTimer::singleShot(0, this, [this] {
        if (m_state == State::preparing)
            emit stateChanged(State::preparing, std::nullopt);
    });
    if (m_accepted) {
        // The client speaks first. Until it does, the connection holds its
        // descriptor and no TLS state (some 90 KB, and most of the CPU time
        // a connection costs), so that peers that open connections and say
        // nothing cost next to nothing while they wait for the time-out.
        m_firstBytes = new QSocketNotifier(m_acceptedDescriptor, QSocketNotifier::Read, this);
        connect(m_firstBytes, &QSocketNotifier::activated, this, &NetworkConnection::startServerHandshake);
        return;
    }
    setUpSocket();
    if (!m_host.isEmpty()) {
        m_socket->connectToHost(m_host, m_port);
    } else if (m_addresses.isEmpty()) {
        QTimer::singleShot(0, this, [this] {
            fail(NetworkError::dns(NetworkError::dnsNoSuchRecord,
                                   QStringLiteral("The service has no resolved address.")));
        });
    } else {
        connectToNextAddress();
    }
}

void NetworkConnection::startServerHandshake()
{
    // Not deleted from inside its own signal.
    m_firstBytes->setEnabled(false);
    std::exchange(m_firstBytes, nullptr)->deleteLater();
    m_heardFrom = true;
    m_sinceProgress.start();
    setUpSocket();
    const qintptr descriptor = std::exchange(m_acceptedDescriptor, -1);
    if (!m_socket->setSocketDescriptor(descriptor)) {
        ::close(int(descriptor));
        const auto error = SocketErrorTranslator::translate(m_socket->error(), m_socket->errorString(),
                                                            SocketErrorTranslator::Phase::connecting);
        QTimer::singleShot(0, this, [this, error] { fail(error); });
        return;
    }
    applySocketOptions();
    m_handshaking = true;
    m_socket->startServerEncryption();
}

void NetworkConnection::setUpSocket()
{
    m_socket = new QSslSocket(this);
    m_socket->setSslConfiguration(m_parameters.tls);
    connect(m_socket, &QSslSocket::connected, this, &NetworkConnection::onConnected);
    connect(m_socket, &QSslSocket::encrypted, this, &NetworkConnection::onEncrypted);
    connect(m_socket, &QSslSocket::errorOccurred, this, &NetworkConnection::onSocketError);
    connect(m_socket, &QSslSocket::disconnected, this, &NetworkConnection::onDisconnected);
    connect(m_socket, &QSslSocket::readyRead, this, &NetworkConnection::onReadyRead);
    connect(m_socket, &QSslSocket::bytesWritten, this, &NetworkConnection::onBytesWritten);
    connect(m_socket, &QSslSocket::preSharedKeyAuthenticationRequired, this,
            &NetworkConnection::onPreSharedKeyRequired);
    connect(m_socket, &QSslSocket::alertReceived, this,
            [this](QSsl::AlertLevel, QSsl::AlertType type, const QString &) { m_alertReceived = type; });
}

void NetworkConnection::connectToNextAddress()
{
    m_socket->connectToHost(m_addresses.at(m_nextAddress++), m_port);
}

void NetworkConnection::applySocketOptions()
{
    const int fd = int(m_socket->socketDescriptor());
    if (fd < 0)
        return;
    // Every message is one complete line written at once: waiting to merge it
    // with a next one only holds it back until the peer's delayed ACK, some 40 ms.
    const int noDelay = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    const auto &keepAlive = m_parameters.keepAlive;
    if (keepAlive.idleSeconds <= 0)
        return;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &keepAlive.idleSeconds, sizeof keepAlive.idleSeconds);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &keepAlive.intervalSeconds, sizeof keepAlive.intervalSeconds);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &keepAlive.probeCount, sizeof keepAlive.probeCount);
}

void NetworkConnection::onConnected()
{
    applySocketOptions();
    m_handshaking = true;
    m_socket->startClientEncryption();
}

void NetworkConnection::onEncrypted()
{
    if (m_state != State::preparing)
        return;
    if (!m_accepted)
        return becomeReady();
    // Qt reports the handshake done before it has written our last flight
    // (the server's Finished) to the socket: told now, whatever our owner
    // does on connecting (a reading, a bus connection) would keep the peer
    // waiting for it. One turn later the flight is on its way.
    QTimer::singleShot(0, this, [this] {
        if (m_state != State::preparing)
            return;
        m_socket->flush();
        becomeReady();
    });
}

void NetworkConnection::becomeReady()
{
    m_handshaking = false;
    QPointer<NetworkConnection> self(this);
    changeState(State::ready);
    if (self)
        drainReceived();
}

void NetworkConnection::onSocketError()
{
    const auto socketError = m_socket->error();
    if (m_state == State::ready) {
        if (socketError == QAbstractSocket::RemoteHostClosedError)
            onDisconnected();
        else
            fail(SocketErrorTranslator::translate(socketError, m_socket->errorString(),
                                                 SocketErrorTranslator::Phase::established));
        return;
    }
    if (m_state != State::preparing)
        return;
    if (!m_handshaking && m_nextAddress < m_addresses.size()) {
        // Not from inside the socket's own signal: it is still busy with the failed attempt.
        QTimer::singleShot(0, this, [this] {
            if (m_state != State::preparing)
                return;
            m_socket->abort();
            connectToNextAddress();
        });
        return;
    }
    fail(SocketErrorTranslator::translate(socketError, m_socket->errorString(), phase(), m_alertReceived));
}

void NetworkConnection::onDisconnected()
{
    if (m_state == State::preparing) {
        // Closed during the handshake without an error of its own.
        fail(SocketErrorTranslator::translate(QAbstractSocket::RemoteHostClosedError, m_socket->errorString(),
                                              phase(), m_alertReceived));
        return;
    }
    if (m_state != State::ready || m_peerClosed)
        return;
    QPointer<NetworkConnection> self(this);
    drainReceived();
    if (!self || m_state != State::ready)
        return;
    m_peerClosed = true;
    emit received({}, true);
    if (self)
        finishSends(Error(NetworkError::posix(EPIPE, QStringLiteral("The peer closed the connection."))));
}

void NetworkConnection::onReadyRead()
{
    if (m_state == State::ready)
        drainReceived();
}

void NetworkConnection::drainReceived()
{
    QPointer<NetworkConnection> self(this);
    while (self && m_state == State::ready && !m_peerClosed && m_socket->bytesAvailable() > 0) {
        const QByteArray data = m_socket->read(maxReceiveLength);
        emit received(data, false);
    }
}

void NetworkConnection::onBytesWritten(qint64 bytes)
{
    m_bytesWritten += bytes;
    QPointer<NetworkConnection> self(this);
    while (self && !m_sends.empty() && m_sends.front().end <= m_bytesWritten) {
        auto done = std::move(m_sends.front().done);
        m_sends.pop_front();
        done(Result<void>());
    }
}

void NetworkConnection::onPreSharedKeyRequired(QSslPreSharedKeyAuthenticator *authenticator)
{
    if (m_accepted) {
        m_sinceProgress.start();
        // A client naming another identity gets no key, and so no handshake.
        if (authenticator->identity() == m_parameters.pskIdentity)
            authenticator->setPreSharedKey(m_parameters.preSharedKey);
        return;
    }
    authenticator->setIdentity(m_parameters.pskIdentity);
    authenticator->setPreSharedKey(m_parameters.preSharedKey);
    m_keyOffered = true;
}

SocketErrorTranslator::Phase NetworkConnection::phase() const
{
    using Phase = SocketErrorTranslator::Phase;
    if (m_state == State::ready)
        return Phase::established;
    if (!m_handshaking)
        return Phase::connecting;
    return m_keyOffered ? Phase::keyOffered : Phase::handshaking;
}

void NetworkConnection::send(const QByteArray &bytes, Completion<void> done)
{
    const auto refuse = [this, &done](NetworkError error) {
        QTimer::singleShot(0, this, [done = std::move(done), error] { done(Error(error)); });
    };
    if (m_state != State::ready || m_peerClosed)
        return refuse(NetworkError::posix(ENOTCONN, QStringLiteral("The connection is not open.")));
    if (m_socket->write(bytes) != bytes.size())
        return refuse(SocketErrorTranslator::translate(m_socket->error(), m_socket->errorString(),
                                                       SocketErrorTranslator::Phase::established));
    m_bytesSent += bytes.size();
    m_sends.push_back({m_bytesSent, std::move(done)});
}

qint64 NetworkConnection::bytesQueued() const
{
    return m_socket ? m_socket->bytesToWrite() + m_socket->encryptedBytesToWrite() : 0;
}

QHostAddress NetworkConnection::peerAddress() const
{
    if (m_accepted)
        return m_acceptedPeer;
    return m_socket ? m_socket->peerAddress() : QHostAddress();
}

void NetworkConnection::cancel()
{
    close(true);
}

void NetworkConnection::reset()
{
    close(false);
}

void NetworkConnection::close(bool graceful)
{
    if (m_state == State::cancelled)
        return;
    m_state = State::cancelled;
    const int fd = m_acceptedDescriptor >= 0 ? int(m_acceptedDescriptor)
                   : m_socket                ? int(m_socket->socketDescriptor())
                                             : -1;
    if (!graceful && fd >= 0) {
        // Closing the descriptor now sends a reset and frees what the kernel still holds for the peer.
        const linger resetOnClose{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &resetOnClose, sizeof resetOnClose);
    }
    // No watch may stay on a descriptor that is closed (and may be reused).
    delete std::exchange(m_firstBytes, nullptr);
    if (m_acceptedDescriptor >= 0)
        ::close(int(std::exchange(m_acceptedDescriptor, -1)));
    if (m_socket) {
        // Graceful: what was written still goes out, then close_notify and
        // FIN. Either way not from inside the socket's own signals (Qt's
        // OpenSSL backend crashes when a failing handshake is shut down under
        // its feet).
        m_socket->disconnect(this);
        if (graceful)
            QMetaObject::invokeMethod(m_socket, &QSslSocket::disconnectFromHost, Qt::QueuedConnection);
        else
            QMetaObject::invokeMethod(m_socket, &QSslSocket::abort, Qt::QueuedConnection);
    }
    QTimer::singleShot(0, this, [this] {
        QPointer<NetworkConnection> self(this);
        finishSends(Error(Cancelled{}));
        if (self)
            emit stateChanged(State::cancelled, std::nullopt);
    });
}

void NetworkConnection::fail(const NetworkError &error)
{
    if (m_state == State::failed || m_state == State::cancelled)
        return;
    m_handshaking = false;
    m_state = State::failed;
    // Reported one event-loop turn later: an owner that cancels or destroys
    // us in reaction must not do so inside the socket's own error signal,
    // where Qt's OpenSSL backend is still working on the socket.
    QTimer::singleShot(0, this, [this, error] {
        QPointer<NetworkConnection> self(this);
        finishSends(Error(error));
        if (self)
            emit stateChanged(State::failed, error);
    });
}

void NetworkConnection::finishSends(const Result<void> &result)
{
    auto sends = std::move(m_sends);
    m_sends.clear();
    QPointer<NetworkConnection> self(this);
    for (auto &send : sends) {
        if (!self)
            return;
        send.done(result);
    }
}

void NetworkConnection::changeState(State state, const std::optional<NetworkError> &error)
{
    m_state = state;
    emit stateChanged(state, error);
}

} // namespace quenlark
