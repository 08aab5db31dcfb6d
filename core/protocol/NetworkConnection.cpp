#include "protocol/NetworkConnection.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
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
    delete m_readable;
    if (m_acceptedDescriptor >= 0)
        ::close(int(m_acceptedDescriptor));
    if (m_socket) {
        // We may be destroyed from inside one of the socket's own signals,
        // where Qt still has work to do on it: it closes once that is over.
        // The TLS state goes now, with this object.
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
        // descriptor and no TLS state, so that peers that open connections
        // and say nothing cost next to nothing while they wait for the time-out.
        m_readable = new QSocketNotifier(m_acceptedDescriptor, QSocketNotifier::Read, this);
        connect(m_readable, &QSocketNotifier::activated, this, &NetworkConnection::readAccepted);
        return;
    }
    setUpSocket();
    if (!m_host.isEmpty()) {
        m_socket->connectToHost(m_host, m_port);
    } else if (m_addresses.isEmpty()) {
        QTimer::singleShot(0, this, [this] {
            fail(NetworkError::dns(NetworkError::dnsNoSuchRecord,
                                   tr("The service has no resolved address.")));
        });
    } else {
        connectToNextAddress();
    }
}

void NetworkConnection::readAccepted()
{
    if (m_state != State::preparing)
        return m_readable->setEnabled(false);
    if (!m_heardFrom) {
        m_heardFrom = true;
        m_sinceProgress.start();
        applySocketOptions();
        startHandshake();
    }
    // A handshake's flights are a few hundred bytes; more than this waits
    // for the next turn, so that a peer that keeps sending cannot hold the thread.
    constexpr qsizetype mostPerTurn = 16 * 1024;
    QByteArray arrived;
    bool closed = false;
    while (arrived.size() < mostPerTurn) {
        char chunk[4096];
        const ssize_t read = ::recv(int(m_acceptedDescriptor), chunk, sizeof chunk, MSG_DONTWAIT);
        if (read > 0) {
            arrived.append(chunk, read);
            continue;
        }
        if (read < 0 && errno == EINTR)
            continue;
        // The end, or an error (a reset): either way the peer is gone.
        closed = read == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        break;
    }
    QPointer<NetworkConnection> self(this);
    if (!arrived.isEmpty())
        pump(arrived);
    if (!self || !closed || m_state != State::preparing || m_socket)
        return;
    fail(SocketErrorTranslator::translate(QAbstractSocket::RemoteHostClosedError,
                                          tr("The remote host closed the connection"), phase(),
                                          alertReceived()));
}

bool NetworkConnection::adoptSocket()
{
    // Not deleted from inside its own signal.
    m_readable->setEnabled(false);
    std::exchange(m_readable, nullptr)->deleteLater();
    setUpSocket();
    const qintptr descriptor = std::exchange(m_acceptedDescriptor, -1);
    if (m_socket->setSocketDescriptor(descriptor))
        return true;
    ::close(int(descriptor));
    fail(SocketErrorTranslator::translate(m_socket->error(), m_socket->errorString(),
                                          SocketErrorTranslator::Phase::connecting));
    return false;
}

void NetworkConnection::startHandshake()
{
    m_handshaking = true;
    m_session = std::make_unique<TlsSession>(*m_parameters.context, m_accepted ? TlsSide::server : TlsSide::client);
}

void NetworkConnection::pump(const QByteArray &arrived)
{
    if (!m_session)
        return;
    m_session->feed(arrived);
    if (m_state == State::preparing && m_handshaking && !m_handshakeDone) {
        if (m_accepted && !arrived.isEmpty())
            m_sinceProgress.start();
        const TlsSession::Step step = m_session->handshake();
        writeOutgoing();
        if (step == TlsSession::Step::failed) {
            fail(SocketErrorTranslator::translate(QAbstractSocket::SslHandshakeFailedError, m_session->failure(),
                                                  phase(), alertReceived()));
            return;
        }
        if (step == TlsSession::Step::done)
            handshakeDone();
        return;
    }
    if (m_state == State::ready)
        drainReceived();
}

void NetworkConnection::writeOutgoing()
{
    const QByteArray out = m_session->outgoing();
    if (out.isEmpty())
        return;
    m_bytesSent += out.size();
    qsizetype written = 0;
    if (!m_socket) {
        // A fresh socket's kernel buffer takes a handshake flight whole; what
        // it does not take, or an error, goes on through Qt's socket.
        written = sendNow(int(m_acceptedDescriptor), out.constData(), out.size());
        m_bytesWritten += written;
        if (written == out.size() || !adoptSocket())
            return;
    } else if (m_socket->bytesToWrite() == 0 && m_socket->state() == QAbstractSocket::ConnectedState) {
        // Nothing of ours waits in Qt's buffer, so the bytes may go to the
        // kernel at once: no copy into the buffer, no write notifier to arm
        // (on glib's loop that walks every watched descriptor, hundreds with
        // many controllers) and no turn of the loop before they leave. What
        // the kernel does not take, and any error, goes on through Qt's socket.
        written = sendNow(int(m_socket->socketDescriptor()), out.constData(), out.size());
        m_bytesWritten += written;
        if (written == out.size())
            return;
    }
    m_socket->write(out.constData() + written, out.size() - written);
}

qsizetype NetworkConnection::sendNow(int descriptor, const char *bytes, qsizetype length)
{
    ssize_t sent = -1;
    do
        sent = ::send(descriptor, bytes, size_t(length), MSG_DONTWAIT | MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return std::max<qsizetype>(sent, 0);
}

void NetworkConnection::setUpSocket()
{
    m_socket = new QTcpSocket(this);
    connect(m_socket, &QTcpSocket::connected, this, &NetworkConnection::onConnected);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &NetworkConnection::onSocketError);
    connect(m_socket, &QTcpSocket::disconnected, this, &NetworkConnection::onDisconnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &NetworkConnection::onReadyRead);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &NetworkConnection::onBytesWritten);
}

void NetworkConnection::connectToNextAddress()
{
    m_socket->connectToHost(m_addresses.at(m_nextAddress++), m_port);
}

void NetworkConnection::applySocketOptions()
{
    const int fd = m_socket ? int(m_socket->socketDescriptor()) : int(m_acceptedDescriptor);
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
    startHandshake();
    // The client's first flight.
    pump(m_socket->readAll());
}

void NetworkConnection::handshakeDone()
{
    m_handshakeDone = true;
    if (!m_socket && !adoptSocket())
        return;
    // The last flight (a server's Finished) goes to the kernel before our
    // owner hears of the connection: whatever it does on connecting (a
    // reading, a bus connection) must not keep the peer waiting for it.
    m_socket->flush();
    // Told one turn later, never from inside the socket's own signal.
    QTimer::singleShot(0, this, [this] {
        if (m_state == State::preparing)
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
    fail(SocketErrorTranslator::translate(socketError, m_socket->errorString(), phase(), alertReceived()));
}

std::optional<QSsl::AlertType> NetworkConnection::alertReceived() const
{
    const std::optional<int> alert = m_session ? m_session->alertReceived() : std::nullopt;
    return alert ? std::optional(QSsl::AlertType(*alert)) : std::nullopt;
}

void NetworkConnection::onDisconnected()
{
    QPointer<NetworkConnection> self(this);
    // What came just before the end (an alert, the last lines) counts first.
    if (m_socket->bytesAvailable() > 0)
        pump(m_socket->readAll());
    if (!self)
        return;
    if (m_state == State::preparing) {
        // Closed during the handshake without an error of its own.
        fail(SocketErrorTranslator::translate(QAbstractSocket::RemoteHostClosedError, m_socket->errorString(),
                                              phase(), alertReceived()));
        return;
    }
    if (m_state != State::ready || m_peerClosed)
        return;
    drainReceived();
    if (self && m_state == State::ready)
        peerClosed();
}

void NetworkConnection::peerClosed()
{
    if (m_peerClosed)
        return;
    m_peerClosed = true;
    QPointer<NetworkConnection> self(this);
    emit received({}, true);
    if (self)
        finishSends(Error(NetworkError::posix(EPIPE, tr("The peer closed the connection."))));
}

void NetworkConnection::onReadyRead()
{
    if (m_state == State::preparing || m_state == State::ready)
        pump(m_socket->readAll());
}

void NetworkConnection::drainReceived()
{
    QPointer<NetworkConnection> self(this);
    while (self && m_state == State::ready && !m_peerClosed) {
        bool closed = false;
        const std::optional<QByteArray> data = m_session->decrypt(maxReceiveLength, &closed);
        if (!data) {
            // The alert that says why goes out before the link ends.
            writeOutgoing();
            fail(SocketErrorTranslator::translate(QAbstractSocket::SslInternalError, m_session->failure(),
                                                  SocketErrorTranslator::Phase::established));
            return;
        }
        if (!data->isEmpty())
            emit received(*data, false);
        if (closed && self) {
            peerClosed();
            return;
        }
        if (data->size() < maxReceiveLength)
            return;
    }
}

void NetworkConnection::onBytesWritten(qint64 bytes)
{
    m_bytesWritten += bytes;
    finishWritten();
}

void NetworkConnection::finishWritten()
{
    QPointer<NetworkConnection> self(this);
    while (self && !m_sends.empty() && m_sends.front().end <= m_bytesWritten) {
        auto done = std::move(m_sends.front().done);
        m_sends.pop_front();
        done(Result<void>());
    }
}

SocketErrorTranslator::Phase NetworkConnection::phase() const
{
    using Phase = SocketErrorTranslator::Phase;
    if (m_state == State::ready)
        return Phase::established;
    if (!m_handshaking)
        return Phase::connecting;
    return m_session && m_session->keyOffered() ? Phase::keyOffered : Phase::handshaking;
}

void NetworkConnection::send(const QByteArray &bytes, Completion<void> done)
{
    const auto refuse = [this, &done](NetworkError error) {
        if (done)
            QTimer::singleShot(0, this, [done = std::move(done), error] { done(Error(error)); });
    };
    if (m_state != State::ready || m_peerClosed)
        return refuse(NetworkError::posix(ENOTCONN, tr("The connection is not open.")));
    if (!m_session->encrypt(bytes))
        return refuse(SocketErrorTranslator::translate(QAbstractSocket::SslInternalError, m_session->failure(),
                                                       SocketErrorTranslator::Phase::established));
    writeOutgoing();
    if (!done)
        return;
    m_sends.push_back({m_bytesSent, std::move(done)});
    if (m_bytesWritten < m_bytesSent || m_writtenPosted)
        return;
    // All of it went straight to the kernel: told one turn later, as Qt's
    // bytesWritten would be, once for all that this turn wrote.
    m_writtenPosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_writtenPosted = false;
            finishWritten();
        },
        Qt::QueuedConnection);
}

qint64 NetworkConnection::bytesQueued() const
{
    return m_socket ? m_socket->bytesToWrite() : 0;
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
    const bool established = m_state == State::ready;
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
    delete std::exchange(m_readable, nullptr);
    if (m_acceptedDescriptor >= 0)
        ::close(int(std::exchange(m_acceptedDescriptor, -1)));
    if (m_socket) {
        // Graceful: what was written still goes out, then close_notify (once
        // the handshake is over; a refusal's alert is already written) and
        // FIN. Either way not from inside the socket's own signals.
        m_socket->disconnect(this);
        // A socket that Qt already closed for the peer has nowhere to write to.
        if (graceful && established && m_socket->isValid()) {
            m_session->closeNotify();
            writeOutgoing();
        }
        if (graceful)
            QMetaObject::invokeMethod(m_socket, &QTcpSocket::disconnectFromHost, Qt::QueuedConnection);
        else
            QMetaObject::invokeMethod(m_socket, &QTcpSocket::abort, Qt::QueuedConnection);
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
    // A descriptor at its end stays readable.
    if (m_readable)
        m_readable->setEnabled(false);
    // Reported one event-loop turn later: an owner that cancels or destroys
    // us in reaction must not do so inside the socket's own error signal,
    // where Qt is still working on the socket.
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
