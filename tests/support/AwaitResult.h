#pragma once

#include "protocol/Result.h"

#include <QEventLoop>
#include <QTimer>

#include <optional>

namespace quenlark::testing {

// Starts an operation that takes a Completion and runs the event loop until
// it completes; absent when it does not complete within a generous limit.
template <typename T, typename Start>
std::optional<Result<T>> awaitResult(Start start, int limitMs = 20'000)
{
    std::optional<Result<T>> result;
    QEventLoop loop;
    start([&](Result<T> value) {
        result.emplace(std::move(value));
        loop.quit();
    });
    if (!result) {
        QTimer::singleShot(limitMs, &loop, &QEventLoop::quit); // a safety net, not a measure
        loop.exec();
    }
    return result;
}

// Runs the event loop until `condition` holds or `limitMs` passes, and returns
// the condition. A real event loop rather than processEvents(), so that
// deleteLater() works as it does in the application.
template <typename Condition>
bool waitUntil(Condition condition, int limitMs = 20'000)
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
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit); // a safety net, not a measure
    loop.exec();
    return condition();
}

} // namespace quenlark::testing
