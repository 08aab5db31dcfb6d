#include "protocol/NetworkListener.h"

#include "protocol/SocketErrorTranslator.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTimer>

#include <sys/socket.h>

#include <cerrno>

namespace quenlark {

namespace {

// IPv4 peers of a dual-stack socket come as IPv4-mapped IPv6 addresses.
QHostAddress plainAddress(const sockaddr_storage &peer)
{
    const QHostAddress address(reinterpret_cast<const sockaddr *>(&peer));
    bool isIPv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIPv4);
    return isIPv4 ? QHostAddress(ipv4) : address;
}

// Errors that end one waiting connection, not accepting: the next may be fine.
bool concernsOneConnection(int error)
{
    switch (error) {
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    // Linux passes on the pending network errors of the new connection.
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
    // A firewall rule refused this one.
    case EPERM:
        return true;
    default:
        return false;
    }
}

} // namespace

NetworkListener::NetworkListener(const ConnectionParameters &parameters, QHostAddress address, QObject *parent)
    : QObject(parent), m_parameters(parameters), m_address(std::move(address))
{
}

NetworkListener::~NetworkListener()
{
    // The watch goes before the descriptor it watches.
    cancel();
}

Result<void> NetworkListener::start(quint16 preferredPort)
{
    if (m_server)
        return Error(Failure{tr("The listener was already started.")});
    m_server = std::make_unique<QTcpServer>();
    m_server->setListenBacklogSize(listenBacklog);
    // A port kept from before keeps controllers' addresses and firewall rules true.
    const bool preferred = preferredPort != 0 && m_server->listen(m_address, preferredPort);
    if (!preferred && !m_server->listen(m_address, 0))
        return Error(SocketErrorTranslator::translate(m_server->serverError(), m_server->errorString(),
                                                      SocketErrorTranslator::Phase::connecting));
    // QTcpServer only binds and listens here. Its own accepting keeps the
    // first error it saw, so once the queue has run empty it takes running
    // out of descriptors for an empty queue and tries again at once, for ever.
    m_server->pauseAccepting();
    m_notifier = new QSocketNotifier(m_server->socketDescriptor(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &NetworkListener::acceptWaiting);
    return {};
}

void NetworkListener::acceptWaiting()
{
    QPointer<NetworkListener> self(this);
    while (self && m_notifier && m_notifier->isEnabled()) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        const int descriptor =
            ::accept4(int(m_server->socketDescriptor()), reinterpret_cast<sockaddr *>(&peer), &length, SOCK_CLOEXEC);
        if (descriptor >= 0) {
            emit accepted(new NetworkConnection(descriptor, plainAddress(peer), m_parameters, this));
            continue;
        }
        const int error = errno;
        if (error == EAGAIN || error == EWOULDBLOCK)
            return;
        if (concernsOneConnection(error))
            continue;
        // Out of descriptors or memory: the socket stays readable, so waiting
        // for it again would spin. Those who wait meanwhile stay queued.
        m_notifier->setEnabled(false);
        QTimer::singleShot(acceptRetryDelay, m_notifier, [notifier = m_notifier] { notifier->setEnabled(true); });
        return;
    }
}

void NetworkListener::cancel()
{
    delete std::exchange(m_notifier, nullptr);
    if (m_server)
        m_server->close();
}

quint16 NetworkListener::port() const
{
    return m_server && m_server->isListening() ? m_server->serverPort() : 0;
}

} // namespace quenlark
