/*
 * Carries messages over a network connection: outgoing ones are encoded to lines, incoming bytes
 * are cut into lines and decoded. Connection state changes answer the pending start and, on
 * failure or cancellation, end the channel. However many paths lead to an end, it is announced
 * once. Errors found while starting or sending are delivered from the event loop, not from inside
 * the call.
 */
#include "protocol/SecureChannel.h"

#include "protocol/MessageCodec.h"

#include <QPointer>
#include <QTimer>

#include <cerrno>

namespace quenlark {

namespace {

Error sendBoundExceeded()
{
    return NetworkError::posix(ENOBUFS, SecureChannel::tr("The peer is not reading what is sent to it."));
}

} // namespace

// The `self` pointers below are about re-entrancy, not late delivery: a handler
// of a signal emitted here, or the start completion called here, may destroy
// this channel, and then the rest of the caller must not run.

SecureChannel::SecureChannel(NetworkConnection *connection, QObject *parent)
    : QObject(parent), m_connection(connection)
{
    // Ownership moves to the channel, so the connection is destroyed with it.
    m_connection->setParent(this);
    connect(m_connection, &NetworkConnection::stateChanged, this, &SecureChannel::onStateChanged);
    connect(m_connection, &NetworkConnection::received, this, &SecureChannel::onReceived);
}

void SecureChannel::start(Completion<void> done)
{
    if (m_started)
        return later(std::move(done), Failure{tr("The channel was already started.")});
    m_started = true;
    if (m_connection->state() == NetworkConnection::State::cancelled)
        return later(std::move(done), Cancelled{});
    // Stored before the connection starts, so that a state change during start() already finds it.
    m_starting.emplace(std::move(done));
    m_connection->start();
}

void SecureChannel::onStateChanged(NetworkConnection::State state, const std::optional<NetworkError> &error)
{
    QPointer<SecureChannel> self(this);
    switch (state) {
    case NetworkConnection::State::ready:
        resumeStart(Result<void>());
        break;
    case NetworkConnection::State::failed: {
        const Error failure(error.value_or(NetworkError{}));
        resumeStart(failure);
        // The waiting starter hears of the failure first, then the listeners of the end.
        // Cancelling comes last: a cancelled state that follows finds the channel already ended
        // and can't replace the error with a plain end.
        if (self)
            end(failure);
        if (self)
            m_connection->cancel();
        break;
    }
    case NetworkConnection::State::cancelled:
        resumeStart(Error(Cancelled{}));
        if (self)
            end(std::nullopt);
        break;
    case NetworkConnection::State::setup:
    case NetworkConnection::State::preparing:
        break;
    }
}

void SecureChannel::resumeStart(const Result<void> &result)
{
    if (!m_starting)
        return;
    // Taking empties the holder, so a failure after ready doesn't answer the start a second time.
    if (auto done = m_starting->take())
        (*done)(result);
}

void SecureChannel::onReceived(const QByteArray &data, bool complete)
{
    if (m_ended)
        return;
    QPointer<SecureChannel> self(this);
    if (!data.isEmpty()) {
        auto lines = m_framer.append(data);
        if (!lines) {
            end(Error(lines.error()));
            if (self)
                m_connection->cancel();
            return;
        }
        for (const QByteArray &line : *lines) {
            // A line that is not a message is dropped; the connection goes on.
            auto message = MessageCodec::decode(line);
            if (message)
                emit received(*message);
            // The handler may have destroyed, ended or closed the channel, in which case the
            // remaining lines are dropped. `self` has to be tested first, since the other tests
            // read members.
            if (!self || m_ended || m_connection->state() != NetworkConnection::State::ready)
                return;
        }
    }
    // Checked after the data, so that lines arriving together with the end of the stream are still
    // delivered.
    if (complete)
        end(std::nullopt);
}

void SecureChannel::send(const RemoteMessage &message, Completion<void> done)
{
    auto line = MessageCodec::encode(message);
    if (!line)
        return later(std::move(done), line.error());
    sendLine(*line, std::move(done));
}

void SecureChannel::sendLine(const QByteArray &line, Completion<void> done)
{
    // A bound of 0 means no limit, and before the connection is ready the limit isn't applied.
    // With a bound of 1000 and 900 bytes queued, a line of 100 still goes out and one of 101
    // doesn't.
    if (m_sendBound > 0 && m_connection->state() == NetworkConnection::State::ready
        && m_connection->bytesQueued() + line.size() > m_sendBound) {
        later(std::move(done), sendBoundExceeded());
        // Reset before the end is told, so that whoever closes in reaction finds it done.
        QTimer::singleShot(0, this, [this] {
            m_connection->reset();
            // Several refused sends may each queue this step, but only the first end is announced.
            end(sendBoundExceeded());
        });
        return;
    }
    m_connection->send(line, std::move(done));
}

void SecureChannel::end(const std::optional<Error> &error)
{
    if (m_ended)
        return;
    // Set before the signal, so that a handler which causes another end doesn't trigger a second
    // announcement. Nothing may follow the emit, as the handler may destroy the channel.
    m_ended = true;
    emit ended(error);
}

void SecureChannel::later(Completion<void> done, Error error)
{
    if (!done)
        return;
    // With the channel as context, the call is dropped if the channel is destroyed first, as the
    // rule for Completion demands.
    QTimer::singleShot(0, this, [done = std::move(done), error = std::move(error)] { done(error); });
}

} // namespace quenlark
