#pragma once

#include <systemd/sd-bus.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace quenlark::bench {

// A playing MPRIS player on the bus at `busAddress`, answering property
// reads from a thread of its own, with a cover address that can be changed
// between readings. Covers mpv cannot give, such as data: addresses.
class BenchMprisPlayer {
public:
    explicit BenchMprisPlayer(const std::string &busAddress);
    ~BenchMprisPlayer();
    BenchMprisPlayer(const BenchMprisPlayer &) = delete;
    BenchMprisPlayer &operator=(const BenchMprisPlayer &) = delete;

    bool started() const { return m_thread.joinable(); }

    // An empty address leaves mpris:artUrl out of the metadata.
    void setArtUrl(std::string address);

private:
    static int metadata(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply, void *player,
                        sd_bus_error *);

    sd_bus *m_bus = nullptr;
    std::mutex m_lock;
    std::string m_artUrl;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace quenlark::bench
