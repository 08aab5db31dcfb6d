/*
 * Tracks what each controller has received and sends it only what it lacks, followed by the state.
 * broadcast() compares with the last broadcast state and goes through deliver() for each client;
 * calling deliver() directly leaves that state untouched.
 */
#include "receiver/ClientRegistry.h"

namespace quenlark {

void ClientRegistry::add(const QUuid &id, Channel *channel)
{
    m_clients.insert(id, Client{channel, {}, {}});
}

void ClientRegistry::deliver(const QUuid &id, const Snapshot &snapshot)
{
    const auto found = m_clients.find(id);
    if (found == m_clients.end())
        return;
    Client &client = *found;
    // The sets belong to the connection, so a controller that is added again receives its artwork
    // and icon anew.
    if (snapshot.artwork && !client.sentArtwork.contains(snapshot.artwork->id)) {
        client.sentArtwork.insert(snapshot.artwork->id);
        client.channel->send(RemoteMessage::artwork(*snapshot.artwork));
    }
    if (snapshot.icon && !client.sentIcons.contains(snapshot.icon->bundleIdentifier)) {
        client.sentIcons.insert(snapshot.icon->bundleIdentifier);
        client.channel->send(RemoteMessage::appIcon(*snapshot.icon));
    }
    client.channel->send(RemoteMessage::state(snapshot.state));
}

void ClientRegistry::broadcast(const Snapshot &snapshot, bool force)
{
    if (!force && m_last == snapshot.state)
        return;
    m_last = snapshot.state;
    // The clients of this moment; one removed meanwhile is skipped by deliver.
    const QList<QUuid> ids = m_clients.keys();
    for (const QUuid &id : ids)
        deliver(id, snapshot);
}

bool ClientRegistry::remove(const QUuid &id)
{
    const bool removed = m_clients.remove(id);
    // Without this reset, an unforced broadcast of an unchanged state would skip the next
    // controller to join.
    if (m_clients.isEmpty())
        m_last.reset();
    return removed;
}

void ClientRegistry::closeAll()
{
    // The map is emptied before closing, so a close() that leads to remove() cannot disturb the
    // loop.
    const QHash<QUuid, Client> clients = std::exchange(m_clients, {});
    m_last.reset();
    for (const Client &client : clients)
        client.channel->close();
}

} // namespace quenlark
