#pragma once

#include "protocol/RemoteCommand.h"

#include <QList>
#include <QMutex>
#include <QObject>

#include <cstddef>
#include <optional>

namespace quenlark {

// The commands of one controller connection that are not yet executed, oldest
// first. Bursts of seek and volume commands collapse into their newest effect.
//
// Consumer pattern: on each wakeUp, pop() and execute until pop() gives
// nothing. With an asynchronous executor keep one such drain running at a
// time; a wakeUp that arrives during a drain needs no action, because the
// drain pops what was pushed meanwhile. At worst a wakeUp finds the queue empty.
//
// The object lives on the consumer's thread; push() may be called from any thread.
class CommandQueue : public QObject {
    Q_OBJECT
public:
    // Commands waiting beyond this mean the peer sends faster than commands
    // run; further ones are refused so that a flooding peer cannot grow memory.
    static constexpr std::size_t capacity = 256;

    explicit CommandQueue(QObject *parent = nullptr);

    // Merges into the last item (seek after seek and setVolume after
    // setVolume replace it, adjustVolume after adjustVolume adds up) or
    // appends, then schedules a wakeUp unless one is pending already. False,
    // with nothing queued, after finish() or when `capacity` items wait.
    bool push(const RemoteCommand &command);

    // The oldest item, removed; absent when empty.
    std::optional<RemoteCommand> pop();

    // Ends the stream: `finished` follows any pending wakeUp, nothing follows
    // `finished`. Items pushed before stay poppable.
    void finish();

signals:
    // Commands are waiting. Delivered from the event loop, never inside push().
    void wakeUp();
    void finished();

private:
    void deliverWakeUp();

    QMutex m_lock; // guards everything below
    QList<RemoteCommand> m_items;
    bool m_wakeUpPending = false;
    bool m_finished = false;
};

} // namespace quenlark
