/*
 * Feeds lines to the log and compares everything it passes on with an expected list, so order and
 * surplus lines count too. A first occurrence is written at once, while repeats are held back as a
 * count until a later write, flush or flushAll brings it out. Most checks pass their own times
 * instead of waiting; the threaded one runs on real time.
 */
#include "receiver/RepeatedLineLog.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace quenlark;
using namespace std::chrono_literals;

namespace {

struct Written {
    QStringList lines;
    // The lambda holds this, so the log of a copied or moved Written would still append to the
    // first one's list. lines is declared first so that it exists before the log and outlives it.
    RepeatedLineLog log{[this](const QString &line) { lines.append(line); }};
};

const RepeatedLineLog::Clock::time_point start{};
const QString fullLine = QStringLiteral("Could not accept a connection: Too many open files");

} // namespace

// One event at a time: a line written (w), a flush (f) or flushAll (a), at a
// time in seconds from the start, and what the log wrote by then.
TEST(RepeatedLineLog, WritesALineOnceAndThenHowOftenItCame)
{
    struct Step {
        char what;
        int second;
        const char *line;
    };
    // In the stream without flushes, 20 and 40 make a count of 2, which the write at 60 brings
    // out. That write itself belongs to the next minute, so 60 and 80 make the second 2, and the
    // one at 120 is still held back at the end. flushAll also forgets the lines: E at 3 is written
    // as new.
    const struct {
        const char *name;
        std::vector<Step> steps;
        QStringList written;
    } cases[] = {
        {"once is written once", {{'w', 0, "E"}, {'f', 61, nullptr}, {'a', 62, nullptr}}, {"E"}},
        {"repeats within the minute are counted when it is over",
         {{'w', 0, "E"}, {'w', 1, "E"}, {'w', 2, "E"}, {'f', 59, nullptr}, {'f', 60, nullptr}},
         {"E", "E (repeated 2 times within a minute)"}},
        {"a single repeat", {{'w', 0, "E"}, {'w', 30, "E"}, {'f', 60, nullptr}}, {"E", "E (repeated once within a minute)"}},
        {"a repeat after its count is counted again, then forgotten",
         {{'w', 0, "E"}, {'w', 1, "E"}, {'f', 60, nullptr}, {'w', 61, "E"}, {'f', 120, nullptr}, {'f', 180, nullptr},
          {'w', 181, "E"}},
         {"E", "E (repeated once within a minute)", "E (repeated once within a minute)", "E"}},
        {"a line that comes again after a quiet minute is written as new",
         {{'w', 0, "E"}, {'w', 90, "E"}}, {"E", "E"}},
        {"a stream without flushes still writes a count a minute",
         {{'w', 0, "E"}, {'w', 20, "E"}, {'w', 40, "E"}, {'w', 60, "E"}, {'w', 80, "E"}, {'w', 120, "E"}},
         {"E", "E (repeated 2 times within a minute)", "E (repeated 2 times within a minute)"}},
        {"lines are counted apart and keep their order",
         {{'w', 0, "A"}, {'w', 1, "B"}, {'w', 2, "A"}, {'w', 3, "A"}, {'a', 4, nullptr}},
         {"A", "B", "A (repeated 2 times within a minute)"}},
        {"at exit every count is written", {{'w', 0, "E"}, {'w', 1, "E"}, {'a', 2, nullptr}, {'w', 3, "E"}},
         {"E", "E (repeated once within a minute)", "E"}},
        {"a line is counted as it stands, even when it looks like a placeholder",
         {{'w', 0, "50%2 of %1"}, {'w', 1, "50%2 of %1"}, {'w', 2, "50%2 of %1"}, {'a', 3, nullptr}},
         {"50%2 of %1", "50%2 of %1 (repeated 2 times within a minute)"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Written written;
        for (const Step &step : c.steps) {
            const auto at = start + std::chrono::seconds(step.second);
            // Only a write reads the line, which is null for the other steps; flushAll takes no
            // time, so the second given with it has no effect.
            if (step.what == 'w')
                written.log.write(QString::fromUtf8(step.line), at);
            else if (step.what == 'f')
                written.log.flush(at);
            else
                written.log.flushAll();
        }
        EXPECT_EQ(written.lines, c.written);
    }
}

// Under a flood of new lines the log stays bounded and still loses none.
TEST(RepeatedLineLog, PastTheLinesItCountsALineIsWrittenEachTime)
{
    Written written;
    for (int i = 0; i < RepeatedLineLog::countedLines; ++i)
        written.log.write(QString::number(i), start);
    // The distinct numbers above have used up every counted place, so both of these are written in
    // full. The repeat of 0, which has a place, is only counted, which leaves countedLines + 2
    // lines.
    written.log.write(fullLine, start);
    written.log.write(fullLine, start + 1s);
    written.log.write(QStringLiteral("0"), start + 2s);
    ASSERT_EQ(written.lines.size(), RepeatedLineLog::countedLines + 2);
    EXPECT_EQ(written.lines.mid(RepeatedLineLog::countedLines), QStringList({fullLine, fullLine}));
    written.log.flushAll();
    EXPECT_EQ(written.lines.last(), QStringLiteral("0 (repeated once within a minute)"));
}

// Qt's warnings come from the server's thread as well as the main one.
TEST(RepeatedLineLog, CountsEveryRepeatFromManyThreads)
{
    Written written;
    constexpr int threads = 4;
    constexpr int each = 2000;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([&written] {
            for (int i = 0; i < each; ++i)
                written.log.write(fullLine);
        });
    // Every writer must be done before flushAll, or a late line would miss the count.
    for (std::thread &writer : writers)
        writer.join();
    written.log.flushAll();
    // Of 4 * 2000 = 8000 writes one is written and 7999 are counted. A single count line also
    // needs all the writes to fall within one minute. The chained arg() works because fullLine has
    // no placeholder in it.
    EXPECT_EQ(written.lines,
              QStringList({fullLine, QStringLiteral("%1 (repeated %2 times within a minute)").arg(fullLine).arg(threads * each - 1)}));
}
