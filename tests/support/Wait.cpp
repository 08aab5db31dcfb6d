/*
 * Blocking waits for tests. Waits on a condition or a duration spin a nested event loop, so timers
 * and queued calls keep running; the wait for a child's output blocks on the process and spins no
 * loop.
 */
#include "support/Wait.h"

#include <QDeadlineTimer>

namespace quenlark::test {

bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds limit)
{
    if (condition())
        return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    loop.exec();
    return condition();
}

bool waitForOutput(QProcess &process, const QByteArray &marker, QByteArray *seen, std::chrono::milliseconds limit)
{
    const QDeadlineTimer deadline(limit);
    for (;;) {
        // Reading comes before the exit check, so what a child wrote just before ending is still
        // searched.
        seen->append(process.readAll());
        if (seen->contains(marker))
            return true;
        if (process.state() == QProcess::NotRunning || deadline.hasExpired())
            return false;
        process.waitForReadyRead(int(deadline.remainingTime()));
    }
}

void runEventsFor(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace quenlark::test
