#pragma once

#include "receiver/ChangeWatcher.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

struct pa_context;
struct pa_threaded_mainloop;

namespace quenlark {

// Hears the sound server (PulseAudio, or PipeWire's pulse server): events of
// the default sink, its volume and mute among them, and of the server itself,
// such as a new default sink. watch() starts a libpulse loop on a thread of
// its own and subscribes; events come back to this object's thread, through
// Qt with this object as the context. unwatch() disconnects and ends that
// thread. A server that cannot be reached, or goes away, is reported once; the
// next watch() tries again.
class SinkChangeWatcher : public ChangeWatcher {
    Q_OBJECT
public:
    // `server` as PULSE_SERVER takes it; empty for libpulse's own choice.
    explicit SinkChangeWatcher(QString server = {}, QObject *parent = nullptr);
    ~SinkChangeWatcher() override;

    void watch() override;
    void unwatch() override;

private:
    // On libpulse's thread, with the mainloop lock held.
    static void onState(pa_context *context, void *userdata);
    static void onEvent(pa_context *context, int type, std::uint32_t index, void *userdata);
    void learnDefaultSink();
    void post(bool failed);

    // On this object's thread: what a watch that may be over saw.
    void seen(unsigned watch, bool failed, const QString &reason);
    void report(const QString &reason);

    const QByteArray m_server;
    bool m_reported = false;
    // Which watch posted an event, so that one from an earlier watch is dropped.
    unsigned m_watch = 0;

    // Made by watch(), freed by unwatch().
    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    // Under the mainloop lock: the default sink, once known.
    std::uint32_t m_defaultSink;
};

} // namespace quenlark
