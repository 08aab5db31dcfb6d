#include "link/RemoteClient.h"

#include "protocol/SecureChannel.h"
#include "protocol/TLSConfig.h"

namespace quenlark {

RemoteClient::RemoteClient(const ServiceEndpoint &endpoint, const PairingKey &key)
    : m_channel(new SecureChannel(new NetworkConnection(endpoint, TLSConfig::parameters(key)), this))
{
    forwardSignals();
}

RemoteClient::RemoteClient(const QString &host, quint16 port, const PairingKey &key)
    : m_channel(new SecureChannel(new NetworkConnection(host, port, TLSConfig::parameters(key)), this))
{
    forwardSignals();
}

RemoteClient::~RemoteClient() = default;

void RemoteClient::forwardSignals()
{
    QObject::connect(m_channel, &SecureChannel::received, this, &RemoteClient::received);
    QObject::connect(m_channel, &SecureChannel::ended, this, &RemoteClient::ended);
}

void RemoteClient::connect(Completion<void> done)
{
    m_channel->start(std::move(done));
}

void RemoteClient::send(const RemoteCommand &command, Completion<void> done)
{
    m_channel->send(RemoteMessage::command(command), std::move(done));
}

void RemoteClient::close()
{
    m_channel->connection().cancel();
}

} // namespace quenlark
