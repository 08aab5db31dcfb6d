/*
 * Measures turning a pairing key into its display text and parsing it back, from the exact display
 * form and from loosely typed text.
 */
#include "protocol/PairingKey.h"

#include <benchmark/benchmark.h>

using namespace quenlark;

namespace {

// The result is dereferenced unchecked while the program starts, so the digits must make a valid
// key: 30 hex digits give 15 bytes.
const PairingKey key = *PairingKey::fromData(QByteArray::fromHex("0123456789abcdeffedcba98765432"));

void BM_PairingKeyDisplayString(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(key.displayString());
}
BENCHMARK(BM_PairingKeyDisplayString);

void BM_PairingKeyFromDisplayString(benchmark::State &state)
{
    // Made once outside the loop, so that only the parsing is timed.
    const QString typed = key.displayString();
    for (auto _ : state)
        benchmark::DoNotOptimize(PairingKey::fromDisplayString(typed));
}
BENCHMARK(BM_PairingKeyFromDisplayString);

// As a person might type it: lower case, spaces, look-alike letters.
void BM_PairingKeyFromTypedText(benchmark::State &state)
{
    const QString typed = QStringLiteral(" o4hm asw9 nf6y zzpw qac7 cnij\n");
    for (auto _ : state)
        benchmark::DoNotOptimize(PairingKey::fromDisplayString(typed));
}
BENCHMARK(BM_PairingKeyFromTypedText);

} // namespace
