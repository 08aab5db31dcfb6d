#pragma once

#include "protocol/NetworkConnection.h"
#include "protocol/RemoteMessage.h"
#include "protocol/SecureChannel.h"
#include "receiver/ClientRegistry.h"
#include "receiver/CommandExecutor.h"
#include "receiver/CommandQueue.h"

#include <QObject>
#include <QUuid>

#include <chrono>

namespace quenlark {

// The receiver's side of one controller connection: its handshake, the queue
// of its commands and the run that executes them in order, answering each
// failure to this controller alone. Lives on the server's thread.
class ServerConnection : public QObject, public ClientRegistry::Channel {
    Q_OBJECT
public:
    // A peer that has not finished its handshake by then is dropped, so that
    // connections without the key cannot pile up.
    static constexpr std::chrono::seconds handshakeTimeout{10};
    // A peer that has sent nothing by then is reset: an honest one speaks
    // within a round trip, and a silent one holds a descriptor for nothing.
    static constexpr std::chrono::seconds firstByteTimeout{2};

    // Takes ownership of the unstarted `connection`; `executor` must outlive
    // this object. A command's completion never finds it gone: it finishes
    // only once no command runs, and otherwise goes only with the server,
    // together with the executor, whose backends then drop what is pending.
    ServerConnection(NetworkConnection *connection, CommandExecutor &executor, qint64 sendBound,
                     QObject *parent = nullptr);

    const QUuid &id() const { return m_id; }
    // The connection under the channel, for admission while it shakes hands.
    const NetworkConnection &connection() const { return m_channel->connection(); }

    // Starts the handshake: `ready` follows once it succeeded, `finished` once
    // the connection is over, whether it became ready or not.
    void serve();

    void send(const RemoteMessage &message);
    void sendLine(const QByteArray &line) override;
    void close() override;
    // Ends the connection at once with a TCP reset; `finished` follows.
    void reset();

signals:
    void ready();
    // A run of commands is over: every controller should see the state now.
    void batchFinished();
    void finished();

private:
    void onReceived(const RemoteMessage &message);
    // Whether the run that pops the next command has run one already; only
    // such a run ends a batch.
    enum class Run { starting, underWay };
    void runNext(Run run);
    void finishWhenIdle();

    QUuid m_id = QUuid::createUuid();
    SecureChannel *m_channel;
    CommandQueue *m_queue;
    CommandExecutor &m_executor;
    bool m_ready = false;
    bool m_running = false;
    bool m_ending = false;
    bool m_finished = false;
};

} // namespace quenlark
