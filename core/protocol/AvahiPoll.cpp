#include "protocol/AvahiPoll.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <avahi-common/error.h>
#include <avahi-common/watch.h>
#include <sys/time.h>

#include <cstdint>

// The C library names these types; their contents are ours.
struct AvahiWatch {
    int fd = -1;
    // Written just before the callback runs, so that watchGetEvents, called from inside it,
    // reports the event being delivered.
    AvahiWatchEvent happened = AvahiWatchEvent(0);
    AvahiWatchCallback callback = nullptr;
    void *userdata = nullptr;
    QSocketNotifier *read = nullptr;
    QSocketNotifier *write = nullptr;
};

struct AvahiTimeout {
    AvahiTimeoutCallback callback = nullptr;
    void *userdata = nullptr;
    QTimer *timer = nullptr;
};

namespace quenlark {

namespace {

// Avahi may free a watch or timeout from inside its own callback, i.e. while
// Qt is still delivering the notifier's or timer's signal: the Qt objects are
// therefore disabled at once and deleted later.
void dispose(QObject *object)
{
    object->disconnect();
    object->deleteLater();
}

void watchUpdate(AvahiWatch *w, AvahiWatchEvent event)
{
    w->read->setEnabled(event & AVAHI_WATCH_IN);
    w->write->setEnabled(event & AVAHI_WATCH_OUT);
}

AvahiWatchEvent watchGetEvents(AvahiWatch *w)
{
    return w->happened;
}

void watchFree(AvahiWatch *w)
{
    w->read->setEnabled(false);
    w->write->setEnabled(false);
    // Disconnecting drops the lambdas that hold w, so no late signal can reach the handle after
    // the delete below.
    dispose(w->read);
    dispose(w->write);
    delete w;
}

AvahiWatch *watchNew(const ::AvahiPoll *, int fd, AvahiWatchEvent event, AvahiWatchCallback callback, void *userdata)
{
    auto *w = new AvahiWatch{fd, AvahiWatchEvent(0), callback, userdata, nullptr, nullptr};
    w->read = new QSocketNotifier(fd, QSocketNotifier::Read);
    w->write = new QSocketNotifier(fd, QSocketNotifier::Write);
    // Qt reports hang-ups and errors as readability; the reader finds out.
    auto fire = [w](AvahiWatchEvent happened) {
        // The callback may free w, so nothing may touch w after it returns.
        w->happened = happened;
        w->callback(w, w->fd, happened, w->userdata);
    };
    QObject::connect(w->read, &QSocketNotifier::activated, [fire] { fire(AVAHI_WATCH_IN); });
    QObject::connect(w->write, &QSocketNotifier::activated, [fire] { fire(AVAHI_WATCH_OUT); });
    // A new notifier starts out enabled; this turns off the directions that were not asked for.
    watchUpdate(w, event);
    return w;
}

void timeoutUpdate(AvahiTimeout *t, const struct timeval *tv)
{
    if (!tv) {
        t->timer->stop();
        return;
    }
    // Avahi's deadlines are absolute wall-clock times (gettimeofday).
    struct timeval now;
    gettimeofday(&now, nullptr);
    const std::int64_t micros = (std::int64_t(tv->tv_sec) - now.tv_sec) * 1000000 + (tv->tv_usec - now.tv_usec);
    // Rounded up to whole milliseconds, as rounding down would fire before the deadline: 300 µs
    // left become 1 ms. A deadline already past gives 0 and fires on the next pass of the event
    // loop.
    t->timer->start(int(micros <= 0 ? 0 : (micros + 999) / 1000));
}

void timeoutFree(AvahiTimeout *t)
{
    t->timer->stop();
    dispose(t->timer);
    delete t;
}

// Without a deadline the timer is made but stays stopped until timeoutUpdate sets one.
AvahiTimeout *timeoutNew(const ::AvahiPoll *, const struct timeval *tv, AvahiTimeoutCallback callback, void *userdata)
{
    auto *t = new AvahiTimeout{callback, userdata, new QTimer};
    t->timer->setSingleShot(true);
    t->timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(t->timer, &QTimer::timeout, [t] { t->callback(t, t->userdata); });
    timeoutUpdate(t, tv);
    return t;
}

} // namespace

// The first member, the user data, stays null: the functions ignore the table pointer because
// their state lives in the handles.
AvahiPoll::AvahiPoll()
    : m_api(new ::AvahiPoll{nullptr, watchNew, watchUpdate, watchGetEvents, watchFree, timeoutNew, timeoutUpdate,
                            timeoutFree})
{
}

// Defined here, where ::AvahiPoll is a complete type; the header only declares it, and unique_ptr
// could not delete it there.
AvahiPoll::~AvahiPoll() = default;

NetworkError AvahiPoll::error(int avahiCode)
{
    constexpr int dnsUnknown = -65537;
    constexpr int dnsNameConflict = -65548;
    constexpr int dnsServiceNotRunning = -65563;
    switch (avahiCode) {
    case AVAHI_ERR_NO_DAEMON:
    case AVAHI_ERR_DISCONNECTED:
        return NetworkError::dns(dnsServiceNotRunning,
                                 QCoreApplication::translate("quenlark::AvahiPoll", "The Avahi daemon is not running."));
    case AVAHI_ERR_COLLISION:
        return NetworkError::dns(dnsNameConflict,
                                 QCoreApplication::translate("quenlark::AvahiPoll", "The service name is already taken."));
    default:
        return NetworkError::dns(dnsUnknown,
                                 QStringLiteral("Avahi: %1.").arg(QString::fromUtf8(avahi_strerror(avahiCode))));
    }
}

} // namespace quenlark
