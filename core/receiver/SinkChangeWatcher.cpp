/*
 * Turns sound server events into changed() signals, across two threads. libpulse runs the context
 * callbacks on its own loop thread; post() queues what they saw to this object's thread, where
 * seen() emits and runs the timers. The contexts, m_connection and m_defaultSink are touched from
 * both, so this thread changes them under the loop's lock, which the loop holds during callbacks.
 * A lost connection is retried with growing delays, and a short-lived second context, the probe,
 * checks now and then for a change of default sink that no event brought.
 */
#include "receiver/SinkChangeWatcher.h"

#include <QMetaObject>
#include <QTimer>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>

#include <algorithm>
#include <utility>

namespace quenlark {

namespace {

QString failure(const char *what)
{
    return SinkChangeWatcher::tr("Cannot hear the sound server: %1").arg(QString::fromUtf8(what));
}

} // namespace

SinkChangeWatcher::SinkChangeWatcher(QString server, QObject *parent)
    : ChangeWatcher(parent)
    , m_server(server.toUtf8())
    , m_retry(new QTimer(this))
    , m_check(new QTimer(this))
    , m_defaultSink(PA_INVALID_INDEX)
{
    m_retry->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, &SinkChangeWatcher::reconnect);
    m_check->setInterval(defaultSinkCheck);
    connect(m_check, &QTimer::timeout, this, &SinkChangeWatcher::checkDefaultSink);
}

SinkChangeWatcher::~SinkChangeWatcher()
{
    unwatch();
}

void SinkChangeWatcher::watch()
{
    // A loop that exists means watching is on, so a second call changes nothing.
    if (m_loop)
        return;
    m_nextRetry = retryDelay;
    m_retries = 0;
    m_loop = pa_threaded_mainloop_new();
    // Named before it starts: naming a running loop names the calling thread instead.
    if (m_loop)
        pa_threaded_mainloop_set_name(m_loop, "quenlark.sinks");
    if (!m_loop || pa_threaded_mainloop_start(m_loop) < 0) {
        if (m_loop)
            pa_threaded_mainloop_free(std::exchange(m_loop, nullptr));
        // Without a loop failed() reports the outage but sets no retry; another watch() call can
        // try again.
        return failed(failure("no libpulse loop"));
    }
    reconnect();
}

void SinkChangeWatcher::unwatch()
{
    m_retry->stop();
    m_check->stop();
    if (!m_loop)
        return;
    // The context goes under the lock, but the lock is given up before the stop: stopping waits
    // for the loop thread to end, which would never happen if that thread were waiting for the
    // lock.
    pa_threaded_mainloop_lock(m_loop);
    disconnectContext();
    pa_threaded_mainloop_unlock(m_loop);
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(std::exchange(m_loop, nullptr));
}

void SinkChangeWatcher::reconnect()
{
    if (!m_loop)
        return;
    m_check->stop();
    pa_threaded_mainloop_lock(m_loop);
    disconnectContext();
    QString reason;
    const bool connecting = connectContext(&reason);
    pa_threaded_mainloop_unlock(m_loop);
    // Reported after unlocking, because a listener may call unwatch(), and the loop must not be
    // stopped with its lock held.
    if (!connecting)
        failed(reason);
}

// Called with the loop locked. On failure a context may remain; the next disconnectContext() frees
// it.
bool SinkChangeWatcher::connectContext(QString *reason)
{
    // One receiver per connection, living on this object's thread: post() queues to it, and
    // deleting it discards the calls of that connection alone.
    m_connection = new QObject(this);
    m_defaultSink = PA_INVALID_INDEX;
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Quenlark");
    if (!m_context) {
        *reason = failure("no libpulse context");
        return false;
    }
    pa_context_set_state_callback(m_context, &SinkChangeWatcher::onState, this);
    pa_context_set_subscribe_callback(
        m_context,
        [](pa_context *context, pa_subscription_event_type_t type, std::uint32_t index, void *userdata) {
            onEvent(context, int(type), index, userdata);
        },
        this);
    // With a null name libpulse chooses the server itself; an empty string is not passed on.
    // NOAUTOSPAWN keeps the attempt from starting a server.
    const char *server = m_server.isEmpty() ? nullptr : m_server.constData();
    if (pa_context_connect(m_context, server, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0)
        return true;
    *reason = failure(pa_strerror(pa_context_errno(m_context)));
    return false;
}

void SinkChangeWatcher::checkDefaultSink()
{
    if (!m_loop)
        return;
    pa_threaded_mainloop_lock(m_loop);
    // One probe at a time, and none unless the main context is ready: before that its own state
    // callback learns the default sink.
    if (!m_probe && m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY) {
        m_probe = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Quenlark");
        if (m_probe) {
            pa_context_set_state_callback(m_probe, &SinkChangeWatcher::onProbeState, this);
            const char *server = m_server.isEmpty() ? nullptr : m_server.constData();
            if (pa_context_connect(m_probe, server, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
                freeProbe();
        }
    }
    pa_threaded_mainloop_unlock(m_loop);
}

void SinkChangeWatcher::onProbeState(pa_context *context, void *userdata)
{
    auto *watcher = static_cast<SinkChangeWatcher *>(userdata);
    const pa_context_state_t state = pa_context_get_state(context);
    // Failed or terminated ends the probe; the states on the way to ready are just waited through.
    if (!PA_CONTEXT_IS_GOOD(state))
        return watcher->endProbe();
    if (state != PA_CONTEXT_READY)
        return;
    pa_operation *operation = pa_context_get_server_info(
        context,
        [](pa_context *context, const pa_server_info *info, void *userdata) {
            auto *watcher = static_cast<SinkChangeWatcher *>(userdata);
            if (!info || !info->default_sink_name || !*info->default_sink_name)
                return watcher->endProbe();
            // libpulse calls this back once with the sink and eol 0, then with eol nonzero at the
            // end or on an error, which is where the probe ends.
            pa_operation *next = pa_context_get_sink_info_by_name(
                context, info->default_sink_name,
                [](pa_context *, const pa_sink_info *sink, int eol, void *userdata) {
                    auto *watcher = static_cast<SinkChangeWatcher *>(userdata);
                    if (eol != 0)
                        return watcher->endProbe();
                    // Stores and compares in one step: with 3 known and 5 found, 5 is kept and a
                    // change posted, and the next probe that finds 5 posts nothing.
                    if (sink && std::exchange(watcher->m_defaultSink, sink->index) != sink->index)
                        watcher->post(Seen::change);
                },
                userdata);
            if (!next)
                return watcher->endProbe();
            pa_operation_unref(next);
        },
        watcher);
    if (!operation)
        return watcher->endProbe();
    // Gives up this reference alone; the request goes on and its callback still comes.
    pa_operation_unref(operation);
}

void SinkChangeWatcher::endProbe()
{
    // Not from within the probe's own callbacks.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // By the time this runs, unwatch() may have freed the loop, and the probe with it.
            if (!m_loop)
                return;
            pa_threaded_mainloop_lock(m_loop);
            freeProbe();
            pa_threaded_mainloop_unlock(m_loop);
        },
        Qt::QueuedConnection);
}

void SinkChangeWatcher::freeProbe()
{
    if (!m_probe)
        return;
    // Silenced first: disconnecting moves the context to terminated, which would call
    // onProbeState() and queue another endProbe().
    pa_context_set_state_callback(m_probe, nullptr, nullptr);
    pa_context_disconnect(m_probe);
    pa_context_unref(std::exchange(m_probe, nullptr));
}

void SinkChangeWatcher::disconnectContext()
{
    freeProbe();
    if (m_context) {
        // Silenced for the same reason as the probe: a deliberate disconnect would otherwise be
        // posted as a failure and set off a retry.
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(std::exchange(m_context, nullptr));
    }
    // Drops whatever the context posted that this thread has not run yet.
    delete std::exchange(m_connection, nullptr);
}

void SinkChangeWatcher::onState(pa_context *context, void *userdata)
{
    auto *watcher = static_cast<SinkChangeWatcher *>(userdata);
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) {
        // Subscribed before the default sink is asked for, so that a change made between the two
        // requests still brings an event.
        const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER);
        if (pa_operation *operation = pa_context_subscribe(context, mask, nullptr, nullptr))
            pa_operation_unref(operation);
        watcher->learnDefaultSink();
        watcher->post(Seen::ready);
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
        watcher->post(Seen::failure);
    }
}

void SinkChangeWatcher::onEvent(pa_context *, int type, std::uint32_t index, void *userdata)
{
    auto *watcher = static_cast<SinkChangeWatcher *>(userdata);
    // The type also holds whether the thing was added, changed or removed; the mask drops that, so
    // all three kinds count. With sink 3 as default, an event for sink 5 is passed over.
    switch (type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) {
    case PA_SUBSCRIPTION_EVENT_SERVER:
        // Perhaps another default sink: learn which, and read at once.
        watcher->learnDefaultSink();
        watcher->post(Seen::change);
        break;
    case PA_SUBSCRIPTION_EVENT_SINK:
        // Until the default sink is known, any sink may be it.
        if (watcher->m_defaultSink == PA_INVALID_INDEX || index == watcher->m_defaultSink)
            watcher->post(Seen::change);
        break;
    default:
        break;
    }
}

// Runs on the loop thread and returns before the answer comes. It stores the index without posting
// anything, and keeps the previous one when the server names no default sink or a request fails.
void SinkChangeWatcher::learnDefaultSink()
{
    pa_operation *operation = pa_context_get_server_info(
        m_context,
        [](pa_context *context, const pa_server_info *info, void *userdata) {
            if (!info || !info->default_sink_name || !*info->default_sink_name)
                return;
            pa_operation *next = pa_context_get_sink_info_by_name(
                context, info->default_sink_name,
                [](pa_context *, const pa_sink_info *sink, int eol, void *userdata) {
                    if (eol == 0 && sink)
                        static_cast<SinkChangeWatcher *>(userdata)->m_defaultSink = sink->index;
                },
                userdata);
            if (next)
                pa_operation_unref(next);
        },
        this);
    if (operation)
        pa_operation_unref(operation);
}

void SinkChangeWatcher::post(Seen seen)
{
    // The error text is made now, on the loop thread: the context may be gone or replaced when
    // seen() runs.
    const QString reason = seen == Seen::failure ? failure(pa_strerror(pa_context_errno(m_context))) : QString();
    QMetaObject::invokeMethod(
        m_connection, [this, seen, reason] { this->seen(seen, reason); }, Qt::QueuedConnection);
}

void SinkChangeWatcher::seen(Seen seen, const QString &reason)
{
    switch (seen) {
    case Seen::ready:
        m_nextRetry = retryDelay;
        m_retries = 0;
        m_check->start();
        // The first connection is silent. After an outage listeners must also read again, since
        // what changed meanwhile brought no event.
        if (std::exchange(m_out, false)) {
            emit available(tr("Hearing the sound server again."));
            emit changed();
        }
        break;
    case Seen::change:
        emit changed();
        break;
    case Seen::failure:
        m_check->stop();
        failed(reason);
        break;
    }
}

void SinkChangeWatcher::failed(const QString &reason)
{
    // Told once per outage: failed retries find m_out already set, until seen() clears it on
    // ready.
    if (!std::exchange(m_out, true))
        emit unavailable(reason);
    // Checked after the signal, as a listener may have called unwatch(); a retry must not be set
    // then.
    if (!m_loop)
        return;
    // Started before the delay grows, so the failure that reaches quickRetries still waits
    // retryDelay, the next one twice that, then four times, up to slowestRetryDelay.
    m_retry->start(m_nextRetry);
    // A restart takes a few tenths of a second: a server back within
    // quickRetries tries is heard within retryDelay of its return.
    if (++m_retries >= quickRetries)
        m_nextRetry = std::min(m_nextRetry * 2, slowestRetryDelay);
}

} // namespace quenlark
