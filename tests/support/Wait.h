#pragma once

#include "protocol/Error.h"
#include "protocol/Result.h"

#include <QByteArray>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quenlark::test {

using namespace std::chrono_literals;

// How long a test waits for something that should happen: a safety net
// against a hang, never a measure of speed.
inline constexpr std::chrono::milliseconds waitLimit = 20s;

// Runs the event loop until `condition` holds or `limit` passes, and returns
// the condition. A real event loop rather than processEvents(), so that
// deleteLater() works as it does in the application.
bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds limit = waitLimit);

// Runs the event loop for `duration`, to show that something does not happen
// or to let a child process move on.
void runEventsFor(std::chrono::milliseconds duration);

// Reads a child's output into `seen` until it holds `marker`, blocking, for
// sandboxes that wait for a service to say it is ready; false when the child
// exits or `limit` passes first.
bool waitForOutput(QProcess &process, const QByteArray &marker, QByteArray *seen,
                   std::chrono::milliseconds limit = waitLimit);

// Starts an operation that takes a Completion and runs the event loop until
// it completes; absent when it does not complete within `limit`.
template <typename T, typename Start>
std::optional<Result<T>> awaitResult(Start start, std::chrono::milliseconds limit = waitLimit)
{
    std::optional<Result<T>> result;
    QEventLoop loop;
    start([&](Result<T> value) {
        result.emplace(std::move(value));
        loop.quit();
    });
    if (!result) {
        QTimer::singleShot(limit, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return result;
}

// The single result of a completion handed out before the test waits, for
// operations whose completion may outlive the statement that starts them;
// counts the calls, so a second answer shows.
template <typename T>
class Outcome {
public:
    Completion<T> completion()
    {
        return [state = m_state](Result<T> r) {
            state->result = std::move(r);
            ++state->calls;
        };
    }
    bool arrived() const { return m_state->result.has_value(); }
    int calls() const { return m_state->calls; }
    bool wait(std::chrono::milliseconds limit = waitLimit) const
    {
        return waitUntil([this] { return arrived(); }, limit);
    }
    const Result<T> &operator*() const { return *m_state->result; }
    const Result<T> *operator->() const { return &*m_state->result; }

private:
    struct State {
        std::optional<Result<T>> result;
        int calls = 0;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace quenlark::test
