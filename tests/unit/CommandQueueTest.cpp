/*
 * Exercises CommandQueue from both ends: producers push commands, some of which merge into the
 * last item, and a consumer pops them when wakeUp arrives. The signals are delivered through the
 * event loop, so the tests push first and process events afterwards. The last test moves the
 * producer to a second thread and relies on finished arriving after the final wakeUp.
 */
#include "receiver/CommandQueue.h"

#include "support/Wait.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <vector>

using namespace quenlark;
using namespace quenlark::test;

namespace {

// Pops until the queue reports empty, as a consumer does on a wake-up; an empty queue gives an
// empty vector.
std::vector<RemoteCommand> drain(CommandQueue &queue)
{
    std::vector<RemoteCommand> items;
    while (std::optional<RemoteCommand> item = queue.pop())
        items.push_back(*item);
    return items;
}

} // namespace

// A command can merge only with the item directly before it, and only if both are of the same
// mergeable kind. Seeks and volume levels keep the newest value, and volume deltas are summed.
// Merging across a command in between would change the order in which effects happen.
TEST(CommandQueue, MergesOnlyIntoTheLastItem)
{
    using C = RemoteCommand;
    const struct {
        const char *name;
        std::vector<RemoteCommand> pushed;
        // The mixed-sign sum is written as 0.5 - 0.2 + 0.1, in push order, so that its
        // floating-point rounding matches a running sum.
        std::vector<RemoteCommand> left;
    } cases[] = {
        {"seeks replace", {C::seek(10), C::seek(20), C::seek(30)}, {C::seek(30)}},
        {"volume levels replace", {C::setVolume(0.3), C::setVolume(0.6)}, {C::setVolume(0.6)}},
        {"volume deltas add up", {C::adjustVolume(0.1), C::adjustVolume(0.1)}, {C::adjustVolume(0.2)}},
        {"deltas of both signs", {C::adjustVolume(0.5), C::adjustVolume(-0.2), C::adjustVolume(0.1)},
         {C::adjustVolume(0.5 - 0.2 + 0.1)}},
        {"another kind in between keeps order", {C::setVolume(0.3), C::setMuted(true), C::setVolume(0.4)},
         {C::setVolume(0.3), C::setMuted(true), C::setVolume(0.4)}},
        {"skips stay apart", {C::skip(10), C::skip(10)}, {C::skip(10), C::skip(10)}},
        {"mutes stay apart", {C::setMuted(true), C::setMuted(true)}, {C::setMuted(true), C::setMuted(true)}},
        {"level then delta stay apart", {C::setVolume(0.3), C::adjustVolume(0.1)},
         {C::setVolume(0.3), C::adjustVolume(0.1)}},
        {"seek then skip stay apart", {C::seek(10), C::skip(5), C::seek(20)}, {C::seek(10), C::skip(5), C::seek(20)}},
        {"transport never merges", {C::pause(), C::pause(), C::next()}, {C::pause(), C::pause(), C::next()}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CommandQueue queue;
        for (const RemoteCommand &command : c.pushed)
            EXPECT_TRUE(queue.push(command));
        EXPECT_EQ(drain(queue), c.left);
        EXPECT_EQ(queue.pop(), std::nullopt);
    }
}

TEST(CommandQueue, WakesOncePerBurstAndAgainAfterADrain)
{
    CommandQueue queue;
    std::vector<std::vector<RemoteCommand>> runs;
    QObject::connect(&queue, &CommandQueue::wakeUp, [&] {
        runs.push_back(drain(queue));
        // Limited to the first run, since a push on each wake-up would keep the cycle going. The
        // new command needs a wake-up of its own, or it would sit in the queue unnoticed.
        if (runs.size() == 1)
            queue.push(RemoteCommand::next()); // arrives during the consumer's drain
    });

    queue.push(RemoteCommand::play());
    queue.push(RemoteCommand::skip(5));
    queue.push(RemoteCommand::skip(5));
    EXPECT_TRUE(runs.empty()); // never woken inside push()

    // The first pass delivers the wake-up for the three pushes, the second the one requested
    // during that drain.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    const std::vector<std::vector<RemoteCommand>> expected = {
        {RemoteCommand::play(), RemoteCommand::skip(5), RemoteCommand::skip(5)},
        {RemoteCommand::next()},
    };
    EXPECT_EQ(runs, expected);
}

// After finish() pushes are refused and a second finish() emits nothing more. The handlers do not
// drain, which shows that a command accepted earlier can still be popped after the end.
TEST(CommandQueue, FinishComesAfterThePendingWakeUpAndEndsTheStream)
{
    CommandQueue queue;
    std::vector<QString> events;
    QObject::connect(&queue, &CommandQueue::wakeUp, [&] { events.push_back(QStringLiteral("wakeUp")); });
    QObject::connect(&queue, &CommandQueue::finished, [&] { events.push_back(QStringLiteral("finished")); });

    EXPECT_TRUE(queue.push(RemoteCommand::pause()));
    queue.finish();
    EXPECT_FALSE(queue.push(RemoteCommand::play()));
    queue.finish();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();

    EXPECT_EQ(events, (std::vector<QString>{QStringLiteral("wakeUp"), QStringLiteral("finished")}));
    EXPECT_EQ(drain(queue), std::vector{RemoteCommand::pause()});
}

TEST(CommandQueue, RefusesCommandsBeyondItsCapacity)
{
    CommandQueue queue;
    // Fills all places but one; a capacity of 4 would take skips 0, 1 and 2. Skips are used
    // because they never merge, so each takes a place.
    for (std::size_t i = 0; i + 1 < CommandQueue::capacity; ++i)
        ASSERT_TRUE(queue.push(RemoteCommand::skip(double(i))));
    EXPECT_TRUE(queue.push(RemoteCommand::seek(1)));
    EXPECT_TRUE(queue.push(RemoteCommand::seek(2))); // merges, so it needs no room
    EXPECT_FALSE(queue.push(RemoteCommand::play()));

    const std::vector<RemoteCommand> items = drain(queue);
    ASSERT_EQ(items.size(), CommandQueue::capacity);
    EXPECT_EQ(items.front(), RemoteCommand::skip(0));
    EXPECT_EQ(items.back(), RemoteCommand::seek(2));
    EXPECT_TRUE(queue.push(RemoteCommand::play())); // room again once drained
}

TEST(CommandQueue, TakesPushesFromAnotherThreadWithoutLosingAny)
{
    constexpr int count = 5000;
    CommandQueue queue;
    std::vector<RemoteCommand> received;
    bool wokenOnOwnThread = true;
    bool finished = false;
    // Connected without a context object, the lambda runs in whichever thread emits the signal, so
    // the thread check tests the queue itself and not Qt's delivery between threads.
    QObject::connect(&queue, &CommandQueue::wakeUp, [&] {
        wokenOnOwnThread = wokenOnOwnThread && QThread::currentThread() == queue.thread();
        for (const RemoteCommand &command : drain(queue))
            received.push_back(command);
    });
    // The queue as context makes this run in the queue's thread, the same one that polls the flag
    // below.
    QObject::connect(&queue, &CommandQueue::finished, &queue, [&] { finished = true; });

    std::unique_ptr<QThread> producer(QThread::create([&] {
        for (int i = 0; i < count; ++i) {
            // Alternating kinds never merge; a full queue is retried once the consumer drains.
            const RemoteCommand command = i % 2 ? RemoteCommand::skip(i) : RemoteCommand::setMuted(true);
            while (!queue.push(command))
                QThread::yieldCurrentThread();
        }
        // Called after the last accepted push, so once finished arrives the consumer has already
        // been woken for the remaining commands.
        queue.finish();
    }));
    producer->start();
    // Waiting runs the event loop, which the drains depend on; without it a full queue would keep
    // the producer retrying.
    waitUntil([&] { return finished; }, 30s);
    // The signal can arrive before the thread function has returned, so the thread is joined
    // before its object is destroyed.
    producer->wait();

    ASSERT_EQ(received.size(), std::size_t(count));
    // Odd entries carry their index, so a lost, repeated or swapped command shows up at its
    // position.
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(received[i], i % 2 ? RemoteCommand::skip(i) : RemoteCommand::setMuted(true)) << i;
    EXPECT_TRUE(wokenOnOwnThread);
}
