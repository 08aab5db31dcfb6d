/*
 * Turns D-Bus signals from media players into one parameterless change notice. watch() opens a
 * private bus connection, subscribes, and hands its descriptor to a socket notifier; each
 * activation runs readSignals(), which lets sd-bus dispatch everything waiting. The match callback
 * only counts in m_heard, and the notice goes out once dispatching has ended. A non-null m_bus
 * marks the watching state, and unwatch() undoes a watch at any stage of its setup.
 */
#include "receiver/MprisChangeWatcher.h"

#include <QFileInfo>
#include <QSocketNotifier>

#include <systemd/sd-bus.h>

#include <cstring>

namespace quenlark {

namespace {

// For PropertiesChanged, arg0 names the interface whose properties changed, so changes on a
// player's other interfaces are left out. arg0namespace matches the name itself and whatever
// follows it after a dot.
const char *const matches[] = {
    "type='signal',path='/org/mpris/MediaPlayer2',interface='org.freedesktop.DBus.Properties',"
    "member='PropertiesChanged',arg0='org.mpris.MediaPlayer2.Player'",
    "type='signal',path='/org/mpris/MediaPlayer2',interface='org.mpris.MediaPlayer2.Player',member='Seeked'",
    "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',member='NameOwnerChanged',"
    "arg0namespace='org.mpris.MediaPlayer2'",
};

QString failure(int error)
{
    // sd-bus returns errors as negative errno values, hence the sign change: -2 is looked up as 2,
    // ENOENT.
    return MprisChangeWatcher::tr("Cannot hear players on the session bus: %1").arg(QString::fromLocal8Bit(std::strerror(-error)));
}

} // namespace

MprisChangeWatcher::MprisChangeWatcher(QString busAddress, QObject *parent)
    : ChangeWatcher(parent), m_busAddress(std::move(busAddress))
{
}

MprisChangeWatcher::~MprisChangeWatcher()
{
    unwatch();
}

QString MprisChangeWatcher::sessionBusAddress()
{
    if (const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"); !address.isEmpty())
        return address;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return {};
    const QString socket = runtime + QStringLiteral("/bus");
    return QFileInfo(socket).exists() ? QStringLiteral("unix:path=") + socket : QString();
}

void MprisChangeWatcher::watch()
{
    if (m_bus)
        return;
    const QString address = m_busAddress.isEmpty() ? sessionBusAddress() : m_busAddress;
    if (address.isEmpty())
        return report(tr("There is no session bus to hear players on."));

    // From here r carries the first failure: each later step runs only while r is not negative, so
    // the error survives down to the single check below.
    int r = sd_bus_new(&m_bus);
    if (r >= 0)
        r = sd_bus_set_address(m_bus, address.toUtf8().constData());
    // Marks the peer as a bus daemon, so that starting the connection includes the Hello exchange
    // that a daemon requires before other messages.
    if (r >= 0)
        r = sd_bus_set_bus_client(m_bus, 1);
    if (r >= 0)
        r = sd_bus_start(m_bus);
    auto heard = [](sd_bus_message *, void *userdata, sd_bus_error *) {
        ++static_cast<MprisChangeWatcher *>(userdata)->m_heard;
        return 0;
    };
    for (const char *match : matches)
        if (r >= 0)
            r = sd_bus_add_match(m_bus, nullptr, match, heard, this);
    // On success r stops being a status and becomes the descriptor that the notifier watches.
    if (r >= 0)
        r = sd_bus_get_fd(m_bus);
    if (r < 0) {
        unwatch();
        return report(failure(r));
    }
    m_notifier = new QSocketNotifier(r, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &MprisChangeWatcher::readSignals);
    // What arrived while subscribing is already read.
    readSignals();
}

void MprisChangeWatcher::unwatch()
{
    // The notifier goes first, so that it does not watch a descriptor the bus has already closed.
    // Both pointers may be null, as when watch() fails before creating the notifier.
    delete std::exchange(m_notifier, nullptr);
    if (m_bus)
        sd_bus_flush_close_unref(std::exchange(m_bus, nullptr));
    m_heard = 0;
}

void MprisChangeWatcher::readSignals()
{
    int r;
    while ((r = sd_bus_process(m_bus, nullptr)) > 0) {
    }
    // Emitted after the bus is done with us, as a slot may unwatch.
    const bool changes = std::exchange(m_heard, 0) > 0;
    // The count was taken out beforehand, because unwatch() resets it; signals heard before the
    // connection broke are still announced below.
    if (r < 0) {
        unwatch();
        report(failure(r));
    }
    if (changes)
        emit changed();
}

void MprisChangeWatcher::report(const QString &reason)
{
    // The flag is not reset by unwatch(), so one object reports at most one reason, even over
    // several watches.
    if (!std::exchange(m_reported, true))
        emit unavailable(reason);
}

} // namespace quenlark
