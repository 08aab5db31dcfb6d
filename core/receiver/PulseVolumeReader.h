#pragma once

#include "protocol/Result.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

struct pa_context;
struct pa_threaded_mainloop;

namespace quenlark {

// Reads the default sink's volume (0…1) and mute through libpulse, from
// PulseAudio or PipeWire's pulse server. No answer when there is no server, no
// default sink, or no answer within the time-out. One connection is kept and
// remade when it breaks or stalls; libpulse runs it on its own thread, answers
// come back on the thread that owns the reader, with the reader as their
// context: destroying it drops the answers still pending.
class PulseVolumeReader : public QObject {
    Q_OBJECT
public:
    // `server` as in PULSE_SERVER; empty for libpulse's own choice.
    explicit PulseVolumeReader(QString server = {},
                               std::chrono::milliseconds timeout = std::chrono::milliseconds(500),
                               QObject *parent = nullptr);
    ~PulseVolumeReader() override;

    void volume(Lookup<double> done);
    void isMuted(Lookup<bool> done);

private:
    struct Reading {
        double volume = 0;
        bool muted = false;
    };
    using Answer = Lookup<Reading>;

    // One read on the libpulse thread, handed from callback to callback.
    struct Query {
        PulseVolumeReader *reader;
        std::uint64_t id;
        std::optional<Reading> reading;
    };

    void read(Answer done);
    void finish(std::uint64_t id, std::optional<Reading> reading);

    // With the mainloop lock held:
    void begin(std::uint64_t id);
    bool connectToServer();
    void disconnectFromServer();
    void query(std::uint64_t id);
    void complete(std::uint64_t id, std::optional<Reading> reading);
    void failAll();
    void post(std::uint64_t id, std::optional<Reading> reading);

    static void onState(pa_context *context, void *userdata);

    const QByteArray m_server;
    const std::chrono::milliseconds m_timeout;

    // Owner's thread.
    std::map<std::uint64_t, Answer> m_pending;
    std::uint64_t m_nextId = 0;

    // Under the mainloop lock.
    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    std::vector<std::uint64_t> m_waiting;
    std::map<std::uint64_t, std::unique_ptr<Query>> m_queries;
};

} // namespace quenlark
