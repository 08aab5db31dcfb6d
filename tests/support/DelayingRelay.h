#pragma once

#include <QtGlobal>

#include <chrono>
#include <thread>

namespace quenlark::test {

// A far-away path on loopback: listens on 127.0.0.1 and relays every
// connection to a port, from its own source address, holding each piece of
// data `delay` in each direction, as a slow network would. On a thread of
// its own, so that it keeps time while the test's thread waits.
class DelayingRelay {
public:
    DelayingRelay(quint16 target, quint32 source, std::chrono::milliseconds delay);
    ~DelayingRelay();
    DelayingRelay(const DelayingRelay &) = delete;
    DelayingRelay &operator=(const DelayingRelay &) = delete;

    // 0 when it could not listen.
    quint16 port() const { return m_port; }

private:
    void run();

    quint16 m_target;
    quint32 m_source;
    std::chrono::milliseconds m_delay;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    quint16 m_port = 0;
    std::thread m_thread;
};

} // namespace quenlark::test
