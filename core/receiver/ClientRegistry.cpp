#include "receiver/ClientRegistry.h"

#include "protocol/MessageCodec.h"

#include <optional>

namespace quenlark {

class ClientRegistry::Lines {
public:
    explicit Lines(const Snapshot &snapshot) : m_snapshot(snapshot) {}

    const QByteArray &artwork() { return line(m_artwork, [&] { return RemoteMessage::artwork(*m_snapshot.artwork); }); }
    const QByteArray &icon() { return line(m_icon, [&] { return RemoteMessage::appIcon(*m_snapshot.icon); }); }
    const QByteArray &state() { return line(m_state, [&] { return RemoteMessage::state(m_snapshot.state); }); }

private:
    // Empty when the message cannot be encoded: nothing is sent for it.
    template <typename Make>
    const QByteArray &line(std::optional<QByteArray> &slot, Make make)
    {
        if (!slot) {
            Result<QByteArray> encoded = MessageCodec::encode(make());
            slot = encoded ? std::move(encoded).value() : QByteArray();
        }
        return *slot;
    }

    const Snapshot &m_snapshot;
    std::optional<QByteArray> m_artwork;
    std::optional<QByteArray> m_icon;
    std::optional<QByteArray> m_state;
};

void ClientRegistry::add(const QUuid &id, Channel *channel)
{
    m_clients.insert(id, Client{channel, {}, {}});
}

void ClientRegistry::deliver(const QUuid &id, const Snapshot &snapshot)
{
    Lines lines(snapshot);
    deliver(id, snapshot, lines);
}

void ClientRegistry::deliver(const QUuid &id, const Snapshot &snapshot, Lines &lines)
{
    const auto found = m_clients.find(id);
    if (found == m_clients.end())
        return;
    Client &client = *found;
    auto send = [&client](const QByteArray &line) {
        if (!line.isEmpty())
            client.channel->sendLine(line);
    };
    if (snapshot.artwork && !client.sentArtwork.contains(snapshot.artwork->id)) {
        client.sentArtwork.insert(snapshot.artwork->id);
        send(lines.artwork());
    }
    if (snapshot.icon && !client.sentIcons.contains(snapshot.icon->bundleIdentifier)) {
        client.sentIcons.insert(snapshot.icon->bundleIdentifier);
        send(lines.icon());
    }
    send(lines.state());
}

void ClientRegistry::broadcast(const Snapshot &snapshot, bool force)
{
    if (!force && m_last == snapshot.state)
        return;
    m_last = snapshot.state;
    // The clients of this moment; one removed meanwhile is skipped by deliver.
    const QList<QUuid> ids = m_clients.keys();
    Lines lines(snapshot);
    for (const QUuid &id : ids)
        deliver(id, snapshot, lines);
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
