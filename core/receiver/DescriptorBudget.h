#pragma once

#include <QElapsedTimer>

#include <chrono>

namespace quenlark {

// Whether the process can take on one more connection and still leave a
// reserve of descriptors for its own work (child processes' pipes, the sound
// server, files): without one, peers that hold every descriptor leave the
// receiver unable to carry out what its controllers ask.
//
// What the rest of the process holds is counted now and then, and on every
// call only near the limit, so that asking costs next to nothing during a
// flood of connections while descriptors are plenty.
class DescriptorBudget {
public:
    static constexpr std::chrono::milliseconds recountInterval{100};

    explicit DescriptorBudget(int reserve) : m_reserve(reserve) {}

    // `connections` is how many descriptors connections hold, the newcomer's
    // among them.
    bool allows(qsizetype connections);

private:
    int m_reserve;
    qsizetype m_others = 0;
    QElapsedTimer m_sinceCount;
};

} // namespace quenlark
