#pragma once

#include "receiver/ChangeWatcher.h"

#include <QString>

class QSocketNotifier;
struct sd_bus;

namespace quenlark {

// Hears the players on the session bus: `PropertiesChanged` of their Player
// interface, `Seeked`, and `org.mpris.MediaPlayer2.*` names appearing, going
// or changing hands. The bus daemon filters for us: only those signals reach
// this process. Each watch() opens a bus connection of its own (sd-bus,
// driven by this thread's event loop; subscribing is a short blocking
// exchange with the local daemon) and unwatch() closes it, so that nothing
// is subscribed while nobody listens. A burst of signals read at once is one
// `changed`.
class MprisChangeWatcher : public ChangeWatcher {
    Q_OBJECT
public:
    // `busAddress` as DBUS_SESSION_BUS_ADDRESS takes it; empty for the
    // session bus of this process's environment.
    explicit MprisChangeWatcher(QString busAddress = {}, QObject *parent = nullptr);
    ~MprisChangeWatcher() override;

    void watch() override;
    void unwatch() override;

    // DBUS_SESSION_BUS_ADDRESS, else the bus socket in XDG_RUNTIME_DIR when
    // there is one; empty when there is no session bus. Never starts a bus.
    static QString sessionBusAddress();

private:
    void readSignals();
    void report(const QString &reason);

    const QString m_busAddress;
    bool m_reported = false;
    // Set while watching.
    sd_bus *m_bus = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    int m_heard = 0;
};

} // namespace quenlark
