#pragma once

#include "protocol/ConnectionParameters.h"
#include "protocol/NetworkConnection.h"
#include "protocol/Result.h"

#include <QHostAddress>
#include <QObject>

#include <chrono>
#include <memory>

class QSocketNotifier;
class QTcpServer;

namespace quenlark {

// Accepts TCP connections on a port the caller prefers, else one the system
// chooses, and hands each one
// over unstarted, with the listener's parameters; its TLS handshake begins
// when its owner starts it. Advertising the service is the caller's business.
//
// When the process has no descriptor left, the kernel keeps completing
// connections in the listen queue and accepting fails; the listener then
// pauses instead of trying again on every turn of the event loop.
class NetworkListener : public QObject {
    Q_OBJECT

public:
    // Connections the kernel completes while nobody accepts (the thread is
    // busy, or accepting pauses) wait in a queue this long; beyond it new
    // ones are dropped and their peers try again a second later. Twice the
    // thousand controllers a receiver is tested with, all connecting at once,
    // which would otherwise wait a second or three for their SYN to be sent again.
    static constexpr int listenBacklog = 2048;
    // How long accepting pauses after it failed for want of descriptors or memory.
    static constexpr std::chrono::milliseconds acceptRetryDelay{100};

    explicit NetworkListener(const ConnectionParameters &parameters, QHostAddress address = QHostAddress::Any,
                             QObject *parent = nullptr);
    ~NetworkListener() override;

    // Listens on `preferredPort` (0: none), or on a port the system chooses
    // when that one is taken or cannot be had.
    Result<void> start(quint16 preferredPort = 0);
    void cancel();
    // The port listened on once started, else 0.
    quint16 port() const;

signals:
    // The connection is a child of the listener until its new owner takes it.
    void accepted(quenlark::NetworkConnection *connection);

private:
    void acceptWaiting();

    ConnectionParameters m_parameters;
    QHostAddress m_address;
    std::unique_ptr<QTcpServer> m_server;
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace quenlark
