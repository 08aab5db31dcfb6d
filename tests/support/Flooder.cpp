#include "support/Flooder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <vector>

namespace quenlark::test {

namespace {

// Only system calls here: the parent has threads whose locks the child may
// have inherited taken, so everything it needs is allocated before the fork.
[[noreturn]] void flood(const Flooder::Options &options, std::vector<int> &ring)
{
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // Inherited sockets would keep the receiver's connections alive after it closed them.
    for (int fd = 3; fd < int(limit.rlim_cur); ++fd)
        ::close(fd);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(options.port);
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const long period = 1'000'000'000L / options.perSecond;
    timespec next{};
    ::clock_gettime(CLOCK_MONOTONIC, &next);
    for (long i = 0; options.count == 0 || i < options.count; ++i) {
        int &slot = ring[size_t(i) % ring.size()];
        if (slot >= 0)
            ::close(slot);
        slot = ::socket(AF_INET, SOCK_STREAM, 0);
        if (slot >= 0) {
            sockaddr_in source{};
            source.sin_family = AF_INET;
            source.sin_addr.s_addr = htonl(options.source ? options.source
                                                          : INADDR_LOOPBACK + 1 + uint32_t(i % options.sources));
            ::bind(slot, reinterpret_cast<const sockaddr *>(&source), sizeof source);
            // A full listen queue holds the connect back no longer than this.
            const timeval patience{0, 100'000};
            ::setsockopt(slot, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
            if (::connect(slot, reinterpret_cast<const sockaddr *>(&target), sizeof target) == 0
                && !options.greeting.isEmpty())
                ::send(slot, options.greeting.constData(), size_t(options.greeting.size()), MSG_NOSIGNAL);
        }
        next.tv_nsec += period;
        while (next.tv_nsec >= 1'000'000'000L) {
            next.tv_nsec -= 1'000'000'000L;
            ++next.tv_sec;
        }
        ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
    for (;;)
        ::pause();
}

} // namespace

Flooder::Flooder(const Options &options)
{
    std::vector<int> ring(size_t(options.count > 0 ? options.count : options.kept), -1);
    m_pid = ::fork();
    if (m_pid == 0)
        flood(options, ring);
}

Flooder::~Flooder()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

} // namespace quenlark::test
