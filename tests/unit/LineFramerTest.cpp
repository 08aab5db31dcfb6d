/*
 * Tests how a byte stream that arrives in arbitrary pieces is cut into lines at newlines, with a
 * limit on the length of a line. Tables state what each append() returns and what stays in the
 * buffer, and feed() and cut() drive the framer through them. The tests with long lines work at
 * the exact limit, and the last test compares the framer with a plain splitter on random streams.
 */
#include "protocol/LineFramer.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using namespace quenlark;

namespace {

using Lines = QList<QByteArray>;

constexpr qsizetype limit = LineFramer::defaultMaxLineLength;
constexpr qsizetype deliverySize = 65'536;

// Stops at the first zero byte, so rows that contain one build their QByteArray with an explicit
// length instead.
QByteArray bytes(const char *text)
{
    return QByteArray(text);
}

// What one append call should give: the lines, or no value for lineTooLong.
using Outcome = std::optional<Lines>;

// Goes on after a failed append, so the outcomes keep one entry per delivery and a row can state
// what the framer gives after refusing a line.
std::vector<Outcome> feed(LineFramer &framer, const QList<QByteArray> &deliveries)
{
    std::vector<Outcome> outcomes;
    for (const QByteArray &delivery : deliveries) {
        auto result = framer.append(delivery);
        outcomes.push_back(result.ok() ? Outcome(result.value()) : std::nullopt);
    }
    return outcomes;
}

// The last piece may be shorter, and an empty stream gives no pieces. The size must be above zero,
// or the loop never advances.
QList<QByteArray> cut(const QByteArray &stream, qsizetype size)
{
    QList<QByteArray> pieces;
    for (qsizetype at = 0; at < stream.size(); at += size)
        pieces.append(stream.mid(at, size));
    return pieces;
}

// Deliveries fed one by one, what each append gives, and what stays buffered.
struct DeliveryCase {
    const char *name;
    QList<QByteArray> deliveries;
    // Needs exactly one entry per delivery, because the vectors are compared as a whole.
    std::vector<Outcome> outcomes;
    QByteArray buffer;
};

template <std::size_t N>
void expectDeliveries(std::int64_t maxLineLength, const DeliveryCase (&cases)[N])
{
    for (const DeliveryCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new framer for each row keeps the unfinished rest of one row out of the next.
        LineFramer framer(maxLineLength);
        EXPECT_EQ(feed(framer, c.deliveries), c.outcomes);
        EXPECT_EQ(framer.buffer(), c.buffer);
    }
}

} // namespace

TEST(LineFramer, CutsDeliveriesIntoLines)
{
    const DeliveryCase cases[] = {
        {"one message in three deliveries",
         {bytes("{\"type\":\"com"), bytes("mand\",\"command\":{\"pl"), bytes("ay\":{}}}\n")},
         {Lines{}, Lines{}, Lines{bytes("{\"type\":\"command\",\"command\":{\"play\":{}}}")}},
         {}},
        {"two messages and the start of a third",
         {bytes("{\"a\":1}\n{\"b\":2}\n{\"c\"")},
         {Lines{bytes("{\"a\":1}"), bytes("{\"b\":2}")}},
         bytes("{\"c\"")},
        {"empty lines are skipped",
         {bytes("\na\n\n\nb\n\n"), bytes("\n"), bytes("c"), bytes("\n\n")},
         {Lines{bytes("a"), bytes("b")}, Lines{}, Lines{}, Lines{bytes("c")}},
         {}},
        {"carriage return stays with its line and ends nothing",
         {bytes("a\r\nb\rc\n\r")},
         {Lines{bytes("a\r"), bytes("b\rc")}},
         bytes("\r")},
        {"unfinished line completed by a delivery that carries more",
         {bytes("ab"), bytes("c"), bytes("d\ne\nf")},
         {Lines{}, Lines{}, Lines{bytes("abcd"), bytes("e")}},
         bytes("f")},
        {"newline alone finishes the pending line",
         {bytes("abc"), bytes("\n"), bytes("")},
         {Lines{}, Lines{bytes("abc")}, Lines{}},
         {}},
        {"bytes other than newline are never inspected",
         {QByteArray("a\0b\xff\n\0", 6)},
         {Lines{QByteArray("a\0b\xff", 4)}},
         QByteArray(1, '\0')},
    };
    expectDeliveries(LineFramer::defaultMaxLineLength, cases);
}

TEST(LineFramer, RefusesLinesLongerThanTheLimit)
{
    // The limit counts the bytes of a line without its newline. A line of exactly that length
    // passes whether finished or not; one byte more fails even before a newline has arrived.
    struct Case {
        qsizetype length;
        bool finished;
        bool accepted;
    };
    const Case cases[] = {
        {limit, true, true},
        {limit, false, true},
        {limit + 1, true, false},
        {limit + 1, false, false},
    };
    for (const Case &c : cases) {
        QByteArray stream(c.length, 'x');
        // The y behind the newline shows that the start of the next line stays buffered when the
        // full line is handed out.
        if (c.finished)
            stream.append("\ny");
        // Once in pieces and once as a single delivery, since the limit must hold both for a line
        // that grows in the buffer and for one that arrives whole.
        for (const qsizetype size : {deliverySize, stream.size()}) {
            SCOPED_TRACE(testing::Message() << "length " << c.length << (c.finished ? " with" : " without")
                                            << " newline, deliveries of " << size);
            LineFramer framer;
            Lines lines;
            bool failed = false;
            for (const QByteArray &delivery : cut(stream, size)) {
                auto result = framer.append(delivery);
                if (!result.ok()) {
                    EXPECT_EQ(result.error(), LineFramer::FrameError::lineTooLong);
                    failed = true;
                    // The pieces left over are not fed, so the size check below sees the buffer as
                    // the failure left it.
                    break;
                }
                lines += result.value();
            }
            EXPECT_EQ(failed, !c.accepted);
            EXPECT_LE(framer.buffer().size(), limit);
            if (c.accepted && c.finished) {
                ASSERT_EQ(lines.size(), 1);
                EXPECT_EQ(lines.first(), QByteArray(c.length, 'x'));
                EXPECT_EQ(framer.buffer(), bytes("y"));
            }
            if (c.accepted && !c.finished) {
                EXPECT_TRUE(lines.isEmpty());
                EXPECT_EQ(framer.buffer().size(), limit);
            }
        }
    }
}

TEST(LineFramer, FullUnfinishedLineFailsOnTheNextByteButNotOnItsNewline)
{
    const struct {
        QByteArray next;
        Outcome outcome;
    } cases[] = {
        {bytes("x"), std::nullopt},
        {bytes("x\n"), std::nullopt},
        {bytes("\n"), Lines{QByteArray(limit, 'x')}},
        {bytes("\nok\n"), Lines{QByteArray(limit, 'x'), bytes("ok")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.next.toStdString());
        LineFramer framer;
        // Fills the buffer to the last allowed byte. The final append must succeed with no lines,
        // as no newline has come yet.
        ASSERT_EQ(feed(framer, cut(QByteArray(limit, 'x'), deliverySize)).back(), Outcome(Lines{}));
        ASSERT_EQ(framer.buffer().size(), limit);
        EXPECT_EQ(feed(framer, {c.next}).front(), c.outcome);
        // Holds for the refused rows as well: the long line is dropped together with the byte that
        // broke the limit.
        EXPECT_TRUE(framer.buffer().isEmpty());
    }
}

TEST(LineFramer, AfterAFailureWhatFollowedTheLongLineIsKept)
{
    // With a limit of 4, "toolong" makes its whole append fail, and the "ok" before it is not
    // reported later either. What follows the long line stays buffered, finished lines included,
    // and comes out of the next append, even if that one is empty: after "abc" and "de\nnext\n" an
    // empty delivery yields "next".
    const DeliveryCase cases[] = {
        {"long line within one delivery",
         {bytes("ok\ntoolong\nnext\nta"), bytes("il\n")},
         {std::nullopt, Lines{bytes("next"), bytes("tail")}},
         {}},
        {"long line completed across deliveries",
         {bytes("abc"), bytes("de\nnext\n"), bytes("")},
         {Lines{}, std::nullopt, Lines{bytes("next")}},
         {}},
        {"long line completed by a delivery that keeps an unfinished rest",
         {bytes("abc"), bytes("de\nne"), bytes("xt\n")},
         {Lines{}, std::nullopt, Lines{bytes("next")}},
         {}},
        {"long unfinished line is dropped whole",
         {bytes("ok\ntoolo"), bytes("n")},
         {std::nullopt, Lines{}},
         bytes("n")},
        {"long unfinished line grown across deliveries",
         {bytes("abc"), bytes("de")},
         {Lines{}, std::nullopt},
         {}},
    };
    expectDeliveries(4, cases);
}

TEST(LineFramer, AgreesWithASimpleSplitterOnRandomStreams)
{
    // The fixed seed makes a failing round repeat on the next run.
    QRandomGenerator random(20'240'601);
    for (int round = 0; round < 200; ++round) {
        QByteArray stream;
        Lines expected;
        const int lineCount = random.bounded(1, 60);
        for (int i = 0; i < lineCount; ++i) {
            QByteArray line(random.bounded(0, 400), 'a');
            // Draws from six characters, the zero byte among them. A newline is not one of them,
            // so a generated line can't split in two and spoil the expected list.
            for (char &byte : line)
                byte = "ab\r\0{}"[random.bounded(6)];
            stream += line + '\n';
            // The framer skips empty lines, so the model has to leave them out too.
            if (!line.isEmpty())
                expected.append(line);
        }
        const qsizetype unfinished = random.bounded(0, 50);
        stream += QByteArray(unfinished, 'z');

        LineFramer framer;
        Lines lines;
        for (qsizetype at = 0; at < stream.size();) {
            // A size of 0 gives an empty append, which must change nothing. A size beyond the end
            // is clipped by mid(), and the loop then stops.
            const qsizetype size = random.bounded(0, 700);
            auto result = framer.append(stream.mid(at, size));
            ASSERT_TRUE(result.ok());
            lines += result.value();
            at += size;
        }
        ASSERT_EQ(lines, expected) << "round " << round;
        EXPECT_EQ(framer.buffer(), QByteArray(unfinished, 'z'));
    }
}
