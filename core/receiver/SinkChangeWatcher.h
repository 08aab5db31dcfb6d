#pragma once

#include "receiver/ChangeWatcher.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>

class QTimer;
struct pa_context;
struct pa_threaded_mainloop;

namespace quenlark {

// Hears the sound server (PulseAudio, or PipeWire's pulse server): events of
// the default sink, its volume and mute among them, and of the server itself,
// such as a new default sink. watch() starts a libpulse loop on a thread of
// its own, named "quenlark.sinks", and subscribes; events come back to this
// object's thread, through Qt with this object as the context. unwatch()
// disconnects and ends that thread.
//
// While watched, a server that cannot be reached or goes away (restarted, say)
// is tried again every retryDelay for quickRetries tries, then after twice
// the last wait each time, up to slowestRetryDelay, so that watching comes
// back by itself, soon after a restart. Each outage is
// reported once through `unavailable`, and its end through `available`
// followed by `changed` (the volume may be another by then).
//
// PipeWire's pulse server now and then leaves one connection with the former
// default sink for good after a switch: no server event, and its server info
// still names the former sink. So while connected the watcher also asks a
// short-lived connection of its own for the default sink once per
// defaultSinkCheck; a default other than the one followed counts as a change.
class SinkChangeWatcher : public ChangeWatcher {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds retryDelay{25};
    static constexpr int quickRetries = 20;
    static constexpr std::chrono::milliseconds slowestRetryDelay{1000};
    static constexpr std::chrono::milliseconds defaultSinkCheck{2000};

    // `server` as PULSE_SERVER takes it; empty for libpulse's own choice.
    explicit SinkChangeWatcher(QString server = {}, QObject *parent = nullptr);
    ~SinkChangeWatcher() override;

    void watch() override;
    void unwatch() override;

private:
    enum class Seen { ready, change, failure };

    // With the mainloop lock held.
    bool connectContext(QString *reason);
    void disconnectContext();
    // On libpulse's thread, with the mainloop lock held.
    static void onState(pa_context *context, void *userdata);
    static void onEvent(pa_context *context, int type, std::uint32_t index, void *userdata);
    void learnDefaultSink();
    static void onProbeState(pa_context *context, void *userdata);
    void endProbe();
    void freeProbe();
    void post(Seen seen);

    // On this object's thread.
    void reconnect();
    void checkDefaultSink();
    void seen(Seen seen, const QString &reason);
    void failed(const QString &reason);

    const QByteArray m_server;
    QTimer *m_retry;
    // Runs while the context is ready.
    QTimer *m_check;
    std::chrono::milliseconds m_nextRetry = retryDelay;
    int m_retries = 0; // since the last connection or watch()
    // Between an outage reported and the server heard again; kept across
    // watches, so that a server that stays away is reported once.
    bool m_out = false;
    // Under the mainloop lock: the context of what the libpulse context posts,
    // made with it and destroyed with it, so that what an earlier one posted
    // is dropped.
    QObject *m_connection = nullptr;

    // Made by watch(), freed by unwatch().
    pa_threaded_mainloop *m_loop = nullptr;
    // Under the mainloop lock.
    pa_context *m_context = nullptr;
    // Under the mainloop lock: the short-lived context that checks the default sink.
    pa_context *m_probe = nullptr;
    // Under the mainloop lock: the default sink, once known.
    std::uint32_t m_defaultSink;
};

} // namespace quenlark
