#pragma once

#include "receiver/ChangeWatcher.h"

#include <QString>

class QDBusServiceWatcher;

namespace quenlark {

// Hears the players on the session bus: `PropertiesChanged` of their Player
// interface, `Seeked`, and `org.mpris.MediaPlayer2.*` names appearing, going
// or changing hands. The bus filters for us: only those signals reach this
// process. Each watch() opens a bus connection of its own on this thread
// (connecting is a short blocking exchange with the local bus daemon) and
// unwatch() closes it, so that nothing is subscribed while nobody listens.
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

private slots:
    void playerChanged();

private:
    void report(const QString &reason);

    const QString m_busAddress;
    // Set while watching.
    QString m_connectionName;
    QDBusServiceWatcher *m_names = nullptr;
    bool m_reported = false;
};

} // namespace quenlark
