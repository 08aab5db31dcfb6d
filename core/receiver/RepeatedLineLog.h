#pragma once

#include <QHash>
#include <QString>

#include <chrono>
#include <functional>
#include <mutex>

namespace quenlark {

// A log that writes a line the first time it comes and, while the same line
// keeps coming, counts it instead: once per interval, and once more when it
// has stopped, it writes the line again with how often it came. So an error
// that repeats on every accept or every command (running out of descriptors)
// costs a line a minute, not thousands. Lines from any thread; each is
// written whole and in order.
class RepeatedLineLog {
public:
    using Clock = std::chrono::steady_clock;
    using Writer = std::function<void(const QString &line)>;

    static constexpr std::chrono::minutes interval{1};
    // Distinct lines counted at once; past them a new line is written as it comes.
    static constexpr int countedLines = 64;

    explicit RepeatedLineLog(Writer writer);

    void write(const QString &line, Clock::time_point now = Clock::now());
    // Writes the count of each line whose interval is over and forgets the
    // lines that did not come again: call it now and then, so that a line
    // that stopped coming gets its count.
    void flush(Clock::time_point now = Clock::now());
    // Writes every count now, at exit.
    void flushAll();

private:
    struct Counted {
        Clock::time_point since;
        int repeats = 0;
    };

    void writeCount(const QString &line, const Counted &counted);

    Writer m_writer;
    std::mutex m_mutex;
    QHash<QString, Counted> m_counted;
};

} // namespace quenlark
