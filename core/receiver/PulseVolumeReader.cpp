/*
 * Reads the default sink's volume and mute over a lasting PulseAudio connection that is opened on
 * first use. A request gets an id in read(), waits in m_waiting until the context is ready, then
 * runs as a Query of two chained server calls. Library callbacks run on the mainloop's thread with
 * its lock held, and the same lock covers m_context, m_waiting and m_queries elsewhere. Answers
 * stay in m_pending, which the loop thread does not touch: post() queues each result to this
 * object's thread, where finish() delivers it.
 */
#include "receiver/PulseVolumeReader.h"

#include <QMetaObject>
#include <QTimer>

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/thread-mainloop.h>
#include <pulse/volume.h>

#include <algorithm>

namespace quenlark {

namespace {

// Scoped hold of the mainloop lock.
class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop *loop) : m_loop(loop) { pa_threaded_mainloop_lock(m_loop); }
    ~LoopLock() { pa_threaded_mainloop_unlock(m_loop); }
    // A copy would release the lock a second time.
    LoopLock(const LoopLock &) = delete;
    LoopLock &operator=(const LoopLock &) = delete;

private:
    pa_threaded_mainloop *m_loop;
};

} // namespace

PulseVolumeReader::PulseVolumeReader(QString server, std::chrono::milliseconds timeout, QObject *parent)
    : QObject(parent), m_server(server.toUtf8()), m_timeout(timeout)
{
    m_loop = pa_threaded_mainloop_new();
    // Named before it starts: naming a running loop names the calling thread instead.
    if (m_loop)
        pa_threaded_mainloop_set_name(m_loop, "quenlark.pulse");
    // A null m_loop is the lasting mark of failure: read() then answers with nothing straight away
    // and the destructor has nothing to stop.
    if (m_loop && pa_threaded_mainloop_start(m_loop) < 0) {
        pa_threaded_mainloop_free(m_loop);
        m_loop = nullptr;
    }
}

PulseVolumeReader::~PulseVolumeReader()
{
    if (!m_loop)
        return;
    {
        LoopLock lock(m_loop);
        // Ends the callbacks that point at this object. The failures posted here are discarded
        // with the object, so answers still pending are not called.
        disconnectFromServer();
    }
    // Stopping joins the loop thread, which may need the lock to finish, so the lock has to be
    // released by now.
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

void PulseVolumeReader::volume(Lookup<double> done)
{
    read([done = std::move(done)](std::optional<Reading> reading) {
        done(reading ? std::optional<double>(reading->volume) : std::nullopt);
    });
}

void PulseVolumeReader::isMuted(Lookup<bool> done)
{
    read([done = std::move(done)](std::optional<Reading> reading) {
        done(reading ? std::optional<bool>(reading->muted) : std::nullopt);
    });
}

void PulseVolumeReader::read(Answer done)
{
    if (!m_loop)
        return done(std::nullopt);
    const std::uint64_t id = ++m_nextId;
    m_pending.emplace(id, std::move(done));
    // The timer is not cancelled by an answer, so it first checks that the id is still pending.
    // Dropping the connection also fails the other requests that share it, not just the late one.
    QTimer::singleShot(m_timeout, this, [this, id] {
        if (!m_pending.count(id))
            return;
        {
            // A server that stalls gets a fresh connection next time.
            LoopLock lock(m_loop);
            disconnectFromServer();
        }
        // Disconnecting has already posted a failure for this id; that one arrives later, finds
        // the id gone and does nothing.
        finish(id, std::nullopt);
    });
    LoopLock lock(m_loop);
    begin(id);
}

void PulseVolumeReader::finish(std::uint64_t id, std::optional<Reading> reading)
{
    auto it = m_pending.find(id);
    if (it == m_pending.end())
        return;
    // Taken out of the map before the call, because the answer may start another read, which
    // inserts into m_pending.
    Answer done = std::move(it->second);
    m_pending.erase(it);
    done(reading);
}

void PulseVolumeReader::begin(std::uint64_t id)
{
    // Needs the loop lock held. A context that is still connecting counts as good, so requests
    // made meanwhile join m_waiting and no second connection is opened.
    if (!m_context || !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context))) {
        if (!connectToServer())
            return post(id, std::nullopt);
    }
    if (pa_context_get_state(m_context) == PA_CONTEXT_READY)
        query(id);
    else
        m_waiting.push_back(id);
}

bool PulseVolumeReader::connectToServer()
{
    // Releases a context that has failed or terminated before its pointer is overwritten.
    disconnectFromServer();
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Quenlark");
    if (!m_context)
        return false;
    pa_context_set_state_callback(m_context, &PulseVolumeReader::onState, this);
    const char *server = m_server.isEmpty() ? nullptr : m_server.constData();
    // A null server leaves the choice to the library's defaults. The flag keeps a mere volume
    // query from starting a sound server.
    if (pa_context_connect(m_context, server, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        disconnectFromServer();
        return false;
    }
    return true;
}

void PulseVolumeReader::disconnectFromServer()
{
    if (m_context) {
        // Removed first, since disconnecting changes the state and would call onState() in the
        // middle of the teardown.
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    // Comes after the disconnect, which cancels running operations: their callbacks hold raw
    // pointers to the Query objects freed here.
    failAll();
}

void PulseVolumeReader::onState(pa_context *context, void *userdata)
{
    auto *reader = static_cast<PulseVolumeReader *>(userdata);
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) {
        // The list is emptied before the loop, so each waiting id is queried once.
        const std::vector<std::uint64_t> waiting = std::exchange(reader->m_waiting, {});
        for (std::uint64_t id : waiting)
            reader->query(id);
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
        // Reached on failure or termination; the connecting states fall through both branches. The
        // dead context stays in m_context until begin() or a disconnect replaces or releases it.
        reader->failAll();
    }
}

void PulseVolumeReader::query(std::uint64_t id)
{
    // On the heap, so that the address given to the callbacks stays valid while m_queries owns it.
    // The lock held here keeps the loop from running a callback before the entry is stored below.
    auto query = std::make_unique<Query>(Query{this, id, std::nullopt});
    pa_operation *operation = pa_context_get_server_info(
        m_context,
        [](pa_context *context, const pa_server_info *info, void *userdata) {
            auto *query = static_cast<Query *>(userdata);
            if (!info || !info->default_sink_name || !*info->default_sink_name)
                return query->reader->complete(query->id, std::nullopt);
            pa_operation *next = pa_context_get_sink_info_by_name(
                context, info->default_sink_name,
                [](pa_context *, const pa_sink_info *sink, int eol, void *userdata) {
                    auto *query = static_cast<Query *>(userdata);
                    // The library calls this once with the sink and eol 0, then once more with a
                    // non-zero eol to end the list. The reading is kept until that last call; for
                    // an unknown sink only the error call comes, and the result is empty.
                    if (eol == 0 && sink) {
                        // The loudest channel counts. PA_VOLUME_NORM is 65536, so 32768 gives 0.5,
                        // and 98304 gives 1.5, which is clamped to 1.
                        const double level = double(pa_cvolume_max(&sink->volume)) / PA_VOLUME_NORM;
                        query->reading = Reading{std::clamp(level, 0.0, 1.0), sink->mute != 0};
                        return;
                    }
                    query->reader->complete(query->id, query->reading);
                },
                query);
            if (!next)
                return query->reader->complete(query->id, std::nullopt);
            // Gives up only our reference; the operation itself carries on.
            pa_operation_unref(next);
        },
        query.get());
    if (!operation)
        return post(id, std::nullopt);
    pa_operation_unref(operation);
    m_queries.emplace(id, std::move(query));
}

void PulseVolumeReader::complete(std::uint64_t id, std::optional<Reading> reading)
{
    // Frees the Query, so a callback must not use it after complete(). The parameters are taken by
    // value because they are read from that same object.
    m_queries.erase(id);
    post(id, reading);
}

void PulseVolumeReader::failAll()
{
    for (std::uint64_t id : std::exchange(m_waiting, {}))
        post(id, std::nullopt);
    // The exchanged map lives until the loop ends and then frees its Query objects. Every id gets
    // an empty result, even one that already holds a reading but has not seen the end of its list.
    for (const auto &[id, query] : std::exchange(m_queries, {}))
        post(id, std::nullopt);
}

void PulseVolumeReader::post(std::uint64_t id, std::optional<Reading> reading)
{
    // Queued even when called on this object's own thread, so no answer runs while the loop lock
    // is held.
    QMetaObject::invokeMethod(
        this, [this, id, reading] { finish(id, reading); }, Qt::QueuedConnection);
}

} // namespace quenlark
