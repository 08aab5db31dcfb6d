#include "receiver/MprisChangeWatcher.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusServiceWatcher>
#include <QFileInfo>

#include <atomic>

namespace quenlark {

namespace {

const QString playerPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
// Every name in the namespace, as the bus daemon matches it.
const QString playerNames = QStringLiteral("org.mpris.MediaPlayer2*");

QString nextConnectionName()
{
    static std::atomic<unsigned> count = 0;
    return QStringLiteral("quenlark.changes.%1").arg(++count);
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
    if (!m_connectionName.isEmpty())
        return;
    const QString address = m_busAddress.isEmpty() ? sessionBusAddress() : m_busAddress;
    if (address.isEmpty())
        return report(QStringLiteral("There is no session bus to hear players on."));

    const QString name = nextConnectionName();
    QDBusConnection connection = QDBusConnection::connectToBus(address, name);
    if (!connection.isConnected()) {
        const QString error = connection.lastError().message();
        QDBusConnection::disconnectFromBus(name);
        return report(QStringLiteral("Cannot hear players on the session bus: %1").arg(error));
    }
    const bool subscribed =
        connection.connect({}, playerPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                           QStringLiteral("PropertiesChanged"), {playerInterface}, {}, this, SLOT(playerChanged()))
        && connection.connect({}, playerPath, playerInterface, QStringLiteral("Seeked"), this, SLOT(playerChanged()));
    if (!subscribed) {
        const QString error = connection.lastError().message();
        QDBusConnection::disconnectFromBus(name);
        return report(QStringLiteral("Cannot hear players on the session bus: %1").arg(error));
    }
    m_connectionName = name;
    m_names = new QDBusServiceWatcher(playerNames, connection, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_names, &QDBusServiceWatcher::serviceOwnerChanged, this, &MprisChangeWatcher::playerChanged);
}

void MprisChangeWatcher::unwatch()
{
    if (m_connectionName.isEmpty())
        return;
    // The connection closes once nothing refers to it any more.
    delete std::exchange(m_names, nullptr);
    QDBusConnection::disconnectFromBus(std::exchange(m_connectionName, {}));
}

void MprisChangeWatcher::playerChanged()
{
    // A signal delivered after unwatch() is old news.
    if (!m_connectionName.isEmpty())
        emit changed();
}

void MprisChangeWatcher::report(const QString &reason)
{
    if (!std::exchange(m_reported, true))
        emit unavailable(reason);
}

} // namespace quenlark
