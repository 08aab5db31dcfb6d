#include "receiver/CommandQueue.h"

#include <QMutexLocker>

namespace quenlark {

namespace {

// Folds `next` into `last` when a run of like commands has a single effect.
bool merge(RemoteCommand &last, const RemoteCommand &next)
{
    if (auto *seek = std::get_if<RemoteCommand::Seek>(&last.value); seek && next.as<RemoteCommand::Seek>()) {
        *seek = *next.as<RemoteCommand::Seek>();
        return true;
    }
    if (auto *set = std::get_if<RemoteCommand::SetVolume>(&last.value);
        set && next.as<RemoteCommand::SetVolume>()) {
        *set = *next.as<RemoteCommand::SetVolume>();
        return true;
    }
    if (auto *adjust = std::get_if<RemoteCommand::AdjustVolume>(&last.value);
        adjust && next.as<RemoteCommand::AdjustVolume>()) {
        adjust->delta += next.as<RemoteCommand::AdjustVolume>()->delta;
        return true;
    }
    return false;
}

} // namespace

CommandQueue::CommandQueue(QObject *parent) : QObject(parent) {}

bool CommandQueue::push(const RemoteCommand &command)
{
    QMutexLocker locker(&m_lock);
    if (m_finished)
        return false;
    if (m_items.isEmpty() || !merge(m_items.last(), command)) {
        if (std::size_t(m_items.size()) >= capacity)
            return false;
        m_items.append(command);
    }
    if (!m_wakeUpPending) {
        m_wakeUpPending = true;
        // Posted to this object's thread, so the pushes of one event-loop turn
        // share it. Posting under the lock keeps it ahead of a concurrent finish().
        QMetaObject::invokeMethod(this, &CommandQueue::deliverWakeUp, Qt::QueuedConnection);
    }
    return true;
}

std::optional<RemoteCommand> CommandQueue::pop()
{
    QMutexLocker locker(&m_lock);
    if (m_items.isEmpty())
        return std::nullopt;
    return m_items.takeFirst();
}

void CommandQueue::finish()
{
    QMutexLocker locker(&m_lock);
    if (m_finished)
        return;
    m_finished = true;
    // Queued behind a pending wakeUp, which is still delivered.
    QMetaObject::invokeMethod(this, &CommandQueue::finished, Qt::QueuedConnection);
}

void CommandQueue::deliverWakeUp()
{
    {
        QMutexLocker locker(&m_lock);
        // Cleared before emitting: a push made by the consumer's drain schedules a new one.
        m_wakeUpPending = false;
    }
    emit wakeUp();
}

} // namespace quenlark
