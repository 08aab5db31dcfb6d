#pragma once

#include <QtGlobal>

#include <chrono>

namespace quenlark::test {

// What this process holds, from /proc/self: for tests that check that a
// receiver running in the test gives back what it took.
int openDescriptors();
qint64 residentKilobytes();
// What the allocator holds in use, in all its arenas: unlike the resident
// size, it does not count pages that freed memory leaves with the allocator,
// so it shows what a run really keeps.
qint64 heapInUseKilobytes();

// Runs the event loop until at most `most` descriptors are open, or `limit`
// passes; the count seen last. Closed sockets go with deleteLater(), so the
// count falls a little after the peers are gone.
int waitForDescriptors(int most, std::chrono::milliseconds limit = std::chrono::seconds(20));

} // namespace quenlark::test
