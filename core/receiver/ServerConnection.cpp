#include "receiver/ServerConnection.h"

#include <QTimer>

namespace quenlark {

ServerConnection::ServerConnection(NetworkConnection *connection, CommandExecutor &executor, qint64 sendBound,
                                   QObject *parent)
    : QObject(parent)
    , m_channel(new SecureChannel(connection, this))
    , m_queue(new CommandQueue(this))
    , m_executor(executor)
{
    m_channel->setSendBound(sendBound);
    connect(m_channel, &SecureChannel::received, this, &ServerConnection::onReceived);
    connect(m_channel, &SecureChannel::ended, m_queue, &CommandQueue::finish);
    connect(m_queue, &CommandQueue::wakeUp, this, [this] {
        // A run in progress pops what arrived meanwhile.
        if (!m_running)
            runNext(Run::starting);
    });
    connect(m_queue, &CommandQueue::finished, this, [this] {
        m_ending = true;
        finishWhenIdle();
    });
}

void ServerConnection::serve()
{
    QTimer::singleShot(firstByteTimeout, this, [this] {
        if (!connection().heardFrom())
            reset();
    });
    QTimer::singleShot(handshakeTimeout, this, [this] {
        if (!m_ready)
            close();
    });
    m_channel->start([this](Result<void> started) {
        if (!started) {
            m_ending = true;
            finishWhenIdle();
            return;
        }
        m_ready = true;
        emit ready();
    });
}

void ServerConnection::send(const RemoteMessage &message)
{
    m_channel->send(message, [](Result<void>) {});
}

void ServerConnection::sendLine(const QByteArray &line)
{
    // A broadcast's lines need no completion: an end is told by the channel.
    m_channel->sendLine(line, {});
}

void ServerConnection::close()
{
    m_channel->connection().cancel();
}

void ServerConnection::reset()
{
    m_channel->connection().reset();
}

void ServerConnection::onReceived(const RemoteMessage &message)
{
    // Controllers send only commands; anything else is ignored. A full queue
    // refuses the command (the peer sends faster than commands can run), and
    // the peer is told, as for any command that was not carried out.
    const auto *command = message.as<RemoteCommand>();
    if (command && m_ready && !m_queue->push(*command))
        send(RemoteMessage::error(tr("Too many commands are waiting.")));
}

void ServerConnection::runNext(Run run)
{
    const std::optional<RemoteCommand> command = m_queue->pop();
    if (!command) {
        m_running = false;
        if (run == Run::underWay)
            emit batchFinished();
        finishWhenIdle();
        return;
    }
    m_running = true;
    m_executor.execute(*command, [this](Result<void> result) {
        if (!result)
            send(RemoteMessage::error(RemoteError::userMessage(result.error())));
        runNext(Run::underWay);
    });
}

// Called wherever the last obstacle to finishing may have gone. m_finished is set before close(),
// so a further call, even one made from within it, cannot emit `finished` twice.
void ServerConnection::finishWhenIdle()
{
    if (!m_ending || m_running || m_finished)
        return;
    m_finished = true;
    close();
    emit finished();
}

} // namespace quenlark
