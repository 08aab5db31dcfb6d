#pragma once

#include "protocol/RemoteMessage.h"
#include "protocol/RemoteState.h"
#include "receiver/Snapshot.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace quenlark {

// The connected controllers and what each has been sent: every delivery
// sends the state, but an artwork or an icon only once per connection, and
// always before the first state that names it.
//
// Sends do not wait for the peer: a connection writes what it is handed in
// order, so handing over artwork, icon and state one after the other keeps
// their order, and a controller that reads slowly never holds up the others.
// Each message of a delivery is encoded once, however many controllers get it.
class ClientRegistry {
public:
    // Where the messages for one controller go.
    class Channel {
    public:
        virtual ~Channel() = default;
        // Queues a line that MessageCodec::encode made; a failure is the
        // connection's business, not the sender's.
        virtual void sendLine(const QByteArray &line) = 0;
        // Ends the connection; its owner removes the client once it has ended.
        virtual void close() = 0;
    };

    // Registers `channel` (not owned) with nothing sent yet; an id already present is replaced.
    void add(const QUuid &id, Channel *channel);
    // Artwork and icon unless this client had them, then the state. Unknown ids get nothing.
    void deliver(const QUuid &id, const Snapshot &snapshot);
    // Delivers to every client, unless `force` is false and the state equals
    // the last one broadcast.
    void broadcast(const Snapshot &snapshot, bool force);
    // Forgets the client, false when it was not there; once nobody is left
    // the next broadcast is sent whatever it holds.
    bool remove(const QUuid &id);
    // Closes every connection and forgets every client.
    void closeAll();

    qsizetype count() const { return m_clients.size(); }
    const std::optional<RemoteState> &last() const { return m_last; }

private:
    // A snapshot's messages, each encoded when first needed.
    class Lines;

    void deliver(const QUuid &id, const Snapshot &snapshot, Lines &lines);

    struct Client {
        Channel *channel = nullptr;
        QSet<QString> sentArtwork;
        QSet<QString> sentIcons;
    };

    QHash<QUuid, Client> m_clients;
    std::optional<RemoteState> m_last;
};

} // namespace quenlark
