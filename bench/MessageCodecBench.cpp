/*
 * Measures MessageCodec in both directions on a small state message and on one that carries a 40
 * KB picture. The inputs are made before the timed loops, so the cost of building them stays out
 * of the results.
 */
#include "protocol/MessageCodec.h"

#include <benchmark/benchmark.h>

#include <QRandomGenerator>

using namespace quenlark;

namespace {

const QByteArray fullStateLine =
    R"({"state":{"_0":{"fallbackControl":false,"muted":false,"nowPlaying":{"bundleIdentifier":"com.spotify.client","duration":215,"elapsedTime":12.5,"playbackRate":1,"playing":true},"volume":0.5,"volumeAvailable":true}}})"
    "\n";

// 40 KB that look like a JPEG to the codec: the markers around incompressible bytes.
RemoteMessage artworkMessage()
{
    QByteArray jpeg(40 * 1024, Qt::Uninitialized);
    QRandomGenerator random(40);
    // fillRange counts 32-bit words: 40'960 bytes are 10'240 words. A size that is not a multiple
    // of four would leave its last bytes uninitialized. The fixed seed gives the same picture in
    // every run.
    random.fillRange(reinterpret_cast<quint32 *>(jpeg.data()), jpeg.size() / 4);
    // Both replacements put in as many bytes as they take out, so the size stays 40'960.
    jpeg.replace(0, 4, "\xFF\xD8\xFF\xE0");
    jpeg.replace(jpeg.size() - 2, 2, "\xFF\xD9");
    return RemoteMessage::artwork({"3f2a9c0d", jpeg});
}

// Throughput counts the bytes of the encoded line, as decode() does, so the two directions can be
// compared.
void encode(benchmark::State &state, const RemoteMessage &message)
{
    qsizetype size = 0;
    for (auto _ : state) {
        auto line = MessageCodec::encode(message);
        size = line.value().size();
        benchmark::DoNotOptimize(line);
    }
    state.SetBytesProcessed(state.iterations() * size);
}

void decode(benchmark::State &state, const QByteArray &line)
{
    for (auto _ : state) {
        auto message = MessageCodec::decode(line);
        // Without this check a line that is rejected early would pass for fast decoding.
        if (!message.ok())
            state.SkipWithError("the line does not decode");
        benchmark::DoNotOptimize(message);
    }
    state.SetBytesProcessed(state.iterations() * line.size());
}

void BM_EncodeFullState(benchmark::State &state)
{
    // The message comes from decoding the same line that the decode benchmark reads, so both work
    // on the same content.
    encode(state, MessageCodec::decode(fullStateLine).value());
}
BENCHMARK(BM_EncodeFullState);

void BM_DecodeFullState(benchmark::State &state)
{
    decode(state, fullStateLine);
}
BENCHMARK(BM_DecodeFullState);

void BM_EncodeArtwork(benchmark::State &state)
{
    encode(state, artworkMessage());
}
BENCHMARK(BM_EncodeArtwork);

void BM_DecodeArtwork(benchmark::State &state)
{
    decode(state, MessageCodec::encode(artworkMessage()).value());
}
BENCHMARK(BM_DecodeArtwork);

} // namespace
