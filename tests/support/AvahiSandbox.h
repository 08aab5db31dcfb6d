#pragma once

#include "support/NetworkNamespace.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace quenlark::test {

// A private system D-Bus with an avahi-daemon on it, the daemon running
// inside a test's network namespace: discovery that sees only that namespace
// and never touches the host's bus or daemon.
//
// libdbus reads DBUS_SYSTEM_BUS_ADDRESS once per process, so the Avahi
// clients of this process always use the one socket of processBusSocket();
// a sandbox for this process listens there (one at a time), a sandbox for a
// child process (another test host) on a socket of its own.
class AvahiSandbox {
public:
    struct Options {
        QString hostName;
        QStringList interfaces{QStringLiteral("lo")};
        // Empty: processBusSocket().
        QString busSocket;
    };

    // Starts the bus, then the daemon, and waits until the daemon has
    // finished its start-up; null with the reason in `why` on failure.
    static std::unique_ptr<AvahiSandbox> start(NetworkNamespace &ns, const Options &options, QString *why);
    ~AvahiSandbox();

    AvahiSandbox(const AvahiSandbox &) = delete;
    AvahiSandbox &operator=(const AvahiSandbox &) = delete;

    // The socket of this process's system bus; the first call points
    // DBUS_SYSTEM_BUS_ADDRESS there.
    static QString processBusSocket();
    // The value of DBUS_SYSTEM_BUS_ADDRESS for a client of this sandbox.
    QString busAddress() const;

    // Stops the daemon, leaving the bus (a computer without Avahi).
    void stopDaemon();
    // Starts the daemon again on the same bus, as when it is restarted, and
    // waits until it has finished its start-up; false with the reason in `why`.
    bool startDaemon(QString *why);
    // Stops the bus too (a computer without a system bus).
    void stopBus();

private:
    AvahiSandbox() = default;

    NetworkNamespace *m_ns = nullptr;
    QTemporaryDir m_dir;
    QString m_busSocket;
    QProcess *m_bus = nullptr;
    QProcess *m_daemon = nullptr;
};

} // namespace quenlark::test
