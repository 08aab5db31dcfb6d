/*
 * Measures how fast LineFramer splits a byte stream into lines, once with many short lines and
 * once with a single long one. Each benchmark builds its stream, and frame() cuts it into pieces
 * before the clock runs, so the timed part is the framer's own work.
 */
#include "protocol/LineFramer.h"

#include <benchmark/benchmark.h>

using namespace quenlark;

namespace {

constexpr qsizetype streamSize = 1'048'576;
constexpr qsizetype deliverySize = 65'536;

// About 300 bytes, the size of a typical state message.
QByteArray stateLine(int index)
{
    QByteArray line = R"({"state":{"fallbackControl":false,"nowPlaying":{"album":"Kind of Blue","artist":"Miles Davis",)"
                      R"("bundleIdentifier":"mpv","duration":545,"elapsed":)"
                      + QByteArray::number(index)
                      + R"(,"isPlaying":true,"playbackRate":1,"timestamp":"2024-06-01T12:00:00Z","title":"So What"},)"
                        R"("volume":0.35,"volumeAvailable":true,"muted":false}})";
    return line + '\n';
}

// Cuts without regard to line ends, so a line may span two pieces. A stream of 1'048'576 bytes
// gives 16 pieces of 65'536; a remainder becomes a shorter last piece.
QList<QByteArray> deliveries(const QByteArray &stream)
{
    QList<QByteArray> pieces;
    for (qsizetype at = 0; at < stream.size(); at += deliverySize)
        pieces.append(stream.mid(at, deliverySize));
    return pieces;
}

void frame(benchmark::State &state, const QByteArray &stream)
{
    const QList<QByteArray> pieces = deliveries(stream);
    for (auto _ : state) {
        // A new framer for each pass, since a stream that ends inside a line would leave its rest
        // to the next pass.
        LineFramer framer;
        for (const QByteArray &piece : pieces) {
            auto lines = framer.append(piece);
            benchmark::DoNotOptimize(lines);
        }
    }
    state.SetBytesProcessed(state.iterations() * stream.size());
}

void BM_LineFramerStateLines(benchmark::State &state)
{
    QByteArray stream;
    for (int i = 0; stream.size() < streamSize; ++i)
        stream += stateLine(i);
    // The loop overshoots by less than one line; the cut makes the stream exactly 1 MiB, usually
    // ending in the middle of a line.
    stream.truncate(streamSize);
    frame(state, stream);
}
BENCHMARK(BM_LineFramerStateLines);

void BM_LineFramerOneLongLine(benchmark::State &state)
{
    // The line end is the last byte, so no line is complete before the final piece.
    frame(state, QByteArray(LineFramer::defaultMaxLineLength, 'x') + '\n');
}
BENCHMARK(BM_LineFramerOneLongLine);

} // namespace
