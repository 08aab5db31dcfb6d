#pragma once

#include "protocol/Result.h"

#include <QCoreApplication>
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

} // namespace quenlark::testing
