#pragma once

#include "protocol/Error.h"
#include "protocol/PairingKey.h"
#include "protocol/RemoteCommand.h"
#include "protocol/RemoteMessage.h"
#include "protocol/Result.h"
#include "protocol/ServiceEndpoint.h"

#include <QObject>

#include <optional>

namespace quenlark {

class SecureChannel;

// The controller's end of one connection to a receiver. Holds no state of its
// own: reconnecting means making a new client, so its owner holds it in a
// std::unique_ptr and it takes no parent.
class RemoteClient : public QObject {
    Q_OBJECT

public:
    // Tries the endpoint's resolved addresses in turn until one connects.
    RemoteClient(const ServiceEndpoint &endpoint, const PairingKey &key);
    RemoteClient(const QString &host, quint16 port, const PairingKey &key);
    ~RemoteClient() override;

    // Succeeds once the secure channel is up; fails with the channel's error.
    void connect(Completion<void> done);
    void send(const RemoteCommand &command, Completion<void> done);
    // Safe at any time and more than once: a pending connect() fails as
    // Cancelled and the messages end.
    void close();

signals:
    // The receiver's messages, in order.
    void received(const quenlark::RemoteMessage &message);
    // At most once: without error when either side closed, with the error otherwise.
    void ended(const std::optional<quenlark::Error> &error);

private:
    void forwardSignals();

    // A child: it lives exactly as long as the client.
    SecureChannel *m_channel;
};

} // namespace quenlark
