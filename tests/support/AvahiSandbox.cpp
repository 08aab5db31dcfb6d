/*
 * Brings up a private D-Bus system bus and an avahi-daemon on it, both as processes started
 * through a NetworkNamespace. start() writes the two configuration files, waits for the bus to
 * print its address and only then starts the daemon, which needs the bus. The daemon can be
 * stopped and started again on the same bus, while stopping the bus takes the daemon down first.
 * Processes, configuration and socket path belong to one sandbox, except that the default socket
 * path is shared by the whole process.
 */
#include "support/AvahiSandbox.h"

#include "support/StartFailure.h"
#include "support/Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace quenlark::test {

namespace {

// Allows everything: the bus serves one test and nobody else can reach it.
const char busConfig[] = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)";

// The first placeholder takes the host name and the second the interfaces joined by commas, such
// as "lo,eth0". Wide-area lookup is off, which leaves multicast DNS on those interfaces.
const char daemonConfig[] = R"([server]
host-name=%1
use-ipv4=yes
use-ipv6=no
allow-interfaces=%2
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
)";

// Succeeds only if the whole text was accepted. The comparison is in UTF-8 bytes, not characters:
// "é" counts as 2. The file is closed when the local QFile goes out of scope.
bool writeFile(const QString &path, const QString &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size();
}

} // namespace

QString AvahiSandbox::processBusSocket()
{
    // Both statics are initialised once, on the first call, and the directory must come first
    // because the socket's initialiser uses it. Later calls return the same path and leave the
    // environment alone.
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/quenlark-bus-XXXXXX"));
    static const QString socket = [] {
        const QString path = dir.filePath(QStringLiteral("system_bus_socket"));
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + path).toUtf8());
        return path;
    }();
    return socket;
}

std::unique_ptr<AvahiSandbox> AvahiSandbox::start(NetworkNamespace &ns, const Options &options, QString *why)
{
    std::unique_ptr<AvahiSandbox> sandbox(new AvahiSandbox);
    if (!sandbox->m_dir.isValid())
        return startFailure(why, QStringLiteral("no temporary directory"));
    sandbox->m_busSocket = options.busSocket.isEmpty() ? processBusSocket() : options.busSocket;
    // An earlier sandbox may have used the same path, so a socket file left there is removed
    // before the new bus listens.
    QFile::remove(sandbox->m_busSocket);

    const QString busConfigPath = sandbox->m_dir.filePath(QStringLiteral("bus.conf"));
    const QString daemonConfigPath = sandbox->m_dir.filePath(QStringLiteral("avahi-daemon.conf"));
    if (!writeFile(busConfigPath, QString::fromLatin1(busConfig).arg(sandbox->m_busSocket))
        || !writeFile(daemonConfigPath, QString::fromLatin1(daemonConfig)
                                            .arg(options.hostName, options.interfaces.join(QLatin1Char(',')))))
        return startFailure(why, QStringLiteral("cannot write the configuration files"));

    // The bus needs no network; it runs inside only so that it goes with the namespace.
    sandbox->m_bus = ns.start(QStringLiteral("dbus-daemon"),
                              {QStringLiteral("--config-file=") + busConfigPath, QStringLiteral("--nofork"),
                               QStringLiteral("--print-address=1")});
    // --print-address=1 has the bus write its address to standard output once it is set up, so
    // "unix:" there is the sign that clients can connect. On failure standard error is added to
    // the reason, as that is where the bus reports errors.
    QByteArray busOutput;
    if (!waitForOutput(*sandbox->m_bus, "unix:", &busOutput))
        return startFailure(why, QStringLiteral("dbus-daemon did not start: ") + QString::fromLocal8Bit(busOutput)
                    + QString::fromLocal8Bit(sandbox->m_bus->readAllStandardError()));

    // Must be set before startDaemon(), which starts its process through it. Only the pointer is
    // kept, so the namespace has to outlive the sandbox. If the daemon fails, returning null
    // destroys the sandbox and thereby stops the bus.
    sandbox->m_ns = &ns;
    if (!sandbox->startDaemon(why))
        return nullptr;
    return sandbox;
}

bool AvahiSandbox::startDaemon(QString *why)
{
    // Makes the same method serve as first start and as restart: with no daemon yet this does
    // nothing.
    stopDaemon();
    // /run and the static service folder are private, so that neither the
    // host's daemon (pid file, socket) nor its static services get in the way.
    NetworkNamespace::Options daemonOptions;
    daemonOptions.privateDirs = {QStringLiteral("/run"), QStringLiteral("/etc/avahi/services")};
    daemonOptions.environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), busAddress());
    // With one merged stream the start-up line is found whichever channel the daemon logs to, and
    // a failure message holds all of its output.
    daemonOptions.channels = QProcess::MergedChannels;
    m_daemon = m_ns->start(QStringLiteral("avahi-daemon"),
                           {QStringLiteral("--no-drop-root"), QStringLiteral("--no-chroot"),
                            QStringLiteral("--no-rlimits"), QStringLiteral("-f"),
                            m_dir.filePath(QStringLiteral("avahi-daemon.conf"))},
                           daemonOptions);
    QByteArray daemonOutput;
    if (waitForOutput(*m_daemon, "Server startup complete", &daemonOutput))
        return true;
    startFailure(why, QStringLiteral("avahi-daemon did not start: ") + QString::fromLocal8Bit(daemonOutput));
    return false;
}

AvahiSandbox::~AvahiSandbox()
{
    // Runs before the members are destroyed, so both processes are stopped while the directory
    // with their configuration still exists.
    stopBus();
}

QString AvahiSandbox::busAddress() const
{
    return QStringLiteral("unix:path=") + m_busSocket;
}

void AvahiSandbox::stopDaemon()
{
    if (m_daemon)
        NetworkNamespace::stop(m_daemon);
}

void AvahiSandbox::stopBus()
{
    // The daemon is a client of the bus, so it goes first and does not see its bus vanish.
    stopDaemon();
    if (m_bus)
        NetworkNamespace::stop(m_bus);
    QFile::remove(m_busSocket);
}

} // namespace quenlark::test
