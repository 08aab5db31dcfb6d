#pragma once

#include "protocol/ConnectionParameters.h"
#include "protocol/NetworkConnection.h"
#include "protocol/Result.h"

#include <QHostAddress>
#include <QObject>

#include <memory>

class QTcpServer;

namespace quenlark {

// Accepts TCP connections on a port the system chooses and hands each one
// over unstarted, with the listener's parameters; its TLS handshake begins
// when its owner starts it. Advertising the service is the caller's business.
class NetworkListener : public QObject {
    Q_OBJECT

public:
    explicit NetworkListener(const ConnectionParameters &parameters, QHostAddress address = QHostAddress::Any,
                             QObject *parent = nullptr);
    ~NetworkListener() override;

    Result<void> start();
    void cancel();
    // The chosen port once started, else 0.
    quint16 port() const;

signals:
    // The connection is a child of the listener until its new owner takes it.
    void accepted(quenlark::NetworkConnection *connection);

private:
    class Acceptor;

    ConnectionParameters m_parameters;
    QHostAddress m_address;
    std::unique_ptr<Acceptor> m_acceptor;
};

} // namespace quenlark
