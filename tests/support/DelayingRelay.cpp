#include "support/DelayingRelay.h"

#include <QByteArray>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <list>
#include <vector>

namespace quenlark::test {

namespace {

using Clock = std::chrono::steady_clock;

// What one side sent, due at the other side; empty data stands for its end.
struct Piece {
    Clock::time_point due;
    QByteArray data;
};

struct Direction {
    int from = -1;
    int to = -1;
    bool ended = false;
    std::deque<Piece> pending;
};

struct Pair {
    Direction up;
    Direction down;
    bool broken = false;
};

sockaddr_in loopback(quint32 address, quint16 port)
{
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_port = htons(port);
    result.sin_addr.s_addr = htonl(address);
    return result;
}

} // namespace

DelayingRelay::DelayingRelay(quint16 target, quint32 source, std::chrono::milliseconds delay)
    : m_target(target), m_source(source), m_delay(delay)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(INADDR_LOOPBACK, 0);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(m_listener, 64) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0
        || ::pipe2(m_wake, O_CLOEXEC) != 0)
        return;
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { run(); });
}

DelayingRelay::~DelayingRelay()
{
    if (m_thread.joinable()) {
        const char stop = 0;
        (void)::write(m_wake[1], &stop, 1);
        m_thread.join();
    }
    for (int fd : {m_listener, m_wake[0], m_wake[1]})
        if (fd >= 0)
            ::close(fd);
}

void DelayingRelay::run()
{
    std::list<Pair> pairs;
    for (;;) {
        std::vector<pollfd> watched{{m_wake[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
        std::vector<Direction *> readers;
        auto next = Clock::time_point::max();
        for (Pair &pair : pairs) {
            for (Direction *direction : {&pair.up, &pair.down}) {
                if (!direction->ended) {
                    watched.push_back({direction->from, POLLIN, 0});
                    readers.push_back(direction);
                }
                if (!direction->pending.empty())
                    next = std::min(next, direction->pending.front().due);
            }
        }
        int timeout = -1;
        if (next != Clock::time_point::max())
            timeout = int(std::max<qint64>(0, std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count()));
        ::poll(watched.data(), watched.size(), timeout);
        if (watched[0].revents)
            break;
        if (watched[1].revents & POLLIN) {
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_in source = loopback(m_source, 0);
            const sockaddr_in target = loopback(INADDR_LOOPBACK, m_target);
            if (client >= 0 && server >= 0
                && ::bind(server, reinterpret_cast<const sockaddr *>(&source), sizeof source) == 0
                && ::connect(server, reinterpret_cast<const sockaddr *>(&target), sizeof target) == 0) {
                const int on = 1;
                ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                Pair &pair = pairs.emplace_back();
                pair.up = {client, server, false, {}};
                pair.down = {server, client, false, {}};
            } else {
                for (int fd : {client, server})
                    if (fd >= 0)
                        ::close(fd);
            }
        }
        for (size_t i = 2; i < watched.size(); ++i) {
            if (!watched[i].revents)
                continue;
            Direction &direction = *readers[i - 2];
            char buffer[65536];
            const ssize_t got = ::read(direction.from, buffer, sizeof buffer);
            direction.pending.push_back({Clock::now() + m_delay, got > 0 ? QByteArray(buffer, got) : QByteArray()});
            if (got <= 0)
                direction.ended = true;
        }
        const auto now = Clock::now();
        for (Pair &pair : pairs) {
            for (Direction *direction : {&pair.up, &pair.down}) {
                while (!direction->pending.empty() && direction->pending.front().due <= now) {
                    const QByteArray data = std::move(direction->pending.front().data);
                    direction->pending.pop_front();
                    if (data.isEmpty()) {
                        ::shutdown(direction->to, SHUT_WR);
                    } else if (::send(direction->to, data.constData(), size_t(data.size()), MSG_NOSIGNAL)
                               != data.size()) {
                        pair.broken = true;
                    }
                }
            }
        }
        pairs.remove_if([](const Pair &pair) {
            const bool over = pair.broken
                || (pair.up.ended && pair.down.ended && pair.up.pending.empty() && pair.down.pending.empty());
            if (over) {
                ::close(pair.up.from);
                ::close(pair.down.from);
            }
            return over;
        });
    }
    for (const Pair &pair : pairs) {
        ::close(pair.up.from);
        ::close(pair.down.from);
    }
}

} // namespace quenlark::test
