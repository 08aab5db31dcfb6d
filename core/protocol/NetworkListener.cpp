#include "protocol/NetworkListener.h"

#include "protocol/SocketErrorTranslator.h"

#include <QTcpServer>

#include <functional>

namespace quenlark {

// QTcpServer would wrap each descriptor in a plain QTcpSocket; we want the
// descriptor itself so that TLS can start on it later.
class NetworkListener::Acceptor : public QTcpServer {
public:
    explicit Acceptor(std::function<void(qintptr)> onAccepted) : m_onAccepted(std::move(onAccepted)) {}

protected:
    void incomingConnection(qintptr descriptor) override { m_onAccepted(descriptor); }

private:
    std::function<void(qintptr)> m_onAccepted;
};

NetworkListener::NetworkListener(const ConnectionParameters &parameters, QHostAddress address, QObject *parent)
    : QObject(parent), m_parameters(parameters), m_address(std::move(address))
{
}

NetworkListener::~NetworkListener() = default;

Result<void> NetworkListener::start()
{
    if (m_acceptor)
        return Error(Failure{QStringLiteral("The listener was already started.")});
    m_acceptor = std::make_unique<Acceptor>([this](qintptr descriptor) {
        emit accepted(new NetworkConnection(descriptor, m_parameters, this));
    });
    if (!m_acceptor->listen(m_address, 0))
        return Error(SocketErrorTranslator::translate(m_acceptor->serverError(), m_acceptor->errorString(),
                                                      SocketErrorTranslator::Phase::connecting));
    return {};
}

void NetworkListener::cancel()
{
    if (m_acceptor)
        m_acceptor->close();
}

quint16 NetworkListener::port() const
{
    return m_acceptor && m_acceptor->isListening() ? m_acceptor->serverPort() : 0;
}

} // namespace quenlark
