/*
 * Plays the part of an MPRIS player whose answers are fixed except for the cover address. The
 * constructor connects to the given bus, publishes two interfaces on one object path and starts a
 * thread; sd_bus_process on that thread then calls the property functions for each read. The cover
 * address is the state that both threads touch, so its setter and the metadata function take the
 * same lock.
 */
#include "BenchMprisPlayer.h"

namespace quenlark::bench {

namespace {

int answerString(sd_bus_message *reply, const char *value)
{
    return sd_bus_message_append(reply, "s", value);
}

int playbackStatus(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply, void *, sd_bus_error *)
{
    return answerString(reply, "Playing");
}

int position(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply, void *, sd_bus_error *)
{
    // MPRIS counts in microseconds, so this is 42 s at every reading, although the status is
    // "Playing". The cast matters: "x" takes 64 bits from the variable arguments, and a plain
    // literal would pass an int.
    return sd_bus_message_append(reply, "x", static_cast<int64_t>(42'000'000));
}

int rate(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply, void *, sd_bus_error *)
{
    return sd_bus_message_append(reply, "d", 1.0);
}

int desktopEntry(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply, void *, sd_bus_error *)
{
    return answerString(reply, "benchplayer");
}

const sd_bus_vtable rootInterface[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("DesktopEntry", "s", desktopEntry, 0, 0),
    SD_BUS_VTABLE_END,
};

} // namespace

BenchMprisPlayer::BenchMprisPlayer(const std::string &busAddress)
{
    // Static because sd-bus keeps a pointer to the table, and inside the constructor because
    // metadata is private. With offset 0 the property functions get the registered pointer itself,
    // which is `this`.
    static const sd_bus_vtable player[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("PlaybackStatus", "s", playbackStatus, 0, 0),
        SD_BUS_PROPERTY("Metadata", "a{sv}", &BenchMprisPlayer::metadata, 0, 0),
        SD_BUS_PROPERTY("Position", "x", position, 0, 0),
        SD_BUS_PROPERTY("Rate", "d", rate, 0, 0),
        SD_BUS_VTABLE_END,
    };
    if (sd_bus_new(&m_bus) < 0)
        return;
    // Both interfaces are in place before the name is requested, so a client that finds the name
    // can read the properties. A failure at any step returns before the thread starts, which is
    // what makes started() false.
    if (sd_bus_set_address(m_bus, busAddress.c_str()) < 0 || sd_bus_set_bus_client(m_bus, 1) < 0
        || sd_bus_start(m_bus) < 0
        || sd_bus_add_object_vtable(m_bus, nullptr, "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2.Player", player,
                                    this)
            < 0
        || sd_bus_add_object_vtable(m_bus, nullptr, "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2", rootInterface,
                                    this)
            < 0
        || sd_bus_request_name(m_bus, "org.mpris.MediaPlayer2.benchplayer", 0) < 0)
        return;
    m_thread = std::thread([this] {
        // The wait ends after 50'000 microseconds even on a quiet bus, so a stop is noticed within
        // about 50 ms.
        while (!m_stop && sd_bus_process(m_bus, nullptr) >= 0)
            sd_bus_wait(m_bus, 50'000);
    });
}

BenchMprisPlayer::~BenchMprisPlayer()
{
    m_stop = true;
    // The thread uses the connection until it ends, so it is joined before the bus is closed.
    // After a failed start there is no thread to join.
    if (m_thread.joinable())
        m_thread.join();
    sd_bus_flush_close_unref(m_bus);
}

void BenchMprisPlayer::setArtUrl(std::string address)
{
    const std::lock_guard lock(m_lock);
    m_artUrl = std::move(address);
}

int BenchMprisPlayer::metadata(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply, void *player,
                               sd_bus_error *)
{
    auto *self = static_cast<BenchMprisPlayer *>(player);
    const std::lock_guard lock(self->m_lock);
    const char *artists[] = {"Tone", nullptr};
    // The first negative result stays in r, skips the remaining steps and is returned to sd-bus.
    // The artist is a list of strings inside a variant, so its entry and variant are opened and
    // closed by hand, innermost first.
    int r = sd_bus_message_open_container(reply, 'a', "{sv}");
    if (r >= 0)
        r = sd_bus_message_append(reply, "{sv}", "xesam:title", "s", "Bench");
    if (r >= 0)
        r = sd_bus_message_open_container(reply, 'e', "sv");
    if (r >= 0)
        r = sd_bus_message_append(reply, "s", "xesam:artist");
    if (r >= 0)
        r = sd_bus_message_open_container(reply, 'v', "as");
    if (r >= 0)
        r = sd_bus_message_append_strv(reply, const_cast<char **>(artists));
    if (r >= 0)
        r = sd_bus_message_close_container(reply);
    if (r >= 0)
        r = sd_bus_message_close_container(reply);
    if (r >= 0)
        r = sd_bus_message_append(reply, "{sv}", "mpris:length", "x", static_cast<int64_t>(3'600'000'000));
    if (r >= 0)
        r = sd_bus_message_append(reply, "{sv}", "mpris:trackid", "o", "/org/quenlark/bench/track/1");
    if (r >= 0 && !self->m_artUrl.empty())
        r = sd_bus_message_append(reply, "{sv}", "mpris:artUrl", "s", self->m_artUrl.c_str());
    if (r >= 0)
        r = sd_bus_message_close_container(reply);
    return r;
}

} // namespace quenlark::bench
