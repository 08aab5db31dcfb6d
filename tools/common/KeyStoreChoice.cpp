/*
 * Picks the store for pairing keys at run time: make() asks the session bus whether a Secret
 * Service can answer and falls back to the key file if not.
 */
#include "KeyStoreChoice.h"

#include "FileKeyStore.h"
#include "Quenlark/KeychainKeyStore.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>

namespace quenlark {

bool KeyStoreChoice::secretServiceReachable()
{
    static const QString serviceName = QStringLiteral("org.freedesktop.secrets");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    if (bus.interface()->isServiceRegistered(serviceName).value())
        return true;
    const bool display = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || !qEnvironmentVariableIsEmpty("DISPLAY");
    if (!display)
        return false;
    // Names the bus could start on demand; an invalid reply counts as no service, which leads to
    // the key file.
    const QDBusReply<QStringList> activatable =
        bus.interface()->call(QStringLiteral("ListActivatableNames"));
    return activatable.isValid() && activatable.value().contains(serviceName);
}

KeyStoreChoice KeyStoreChoice::make()
{
    if (secretServiceReachable())
        return {std::make_unique<KeychainKeyStore>(), std::nullopt};
    auto file = std::make_unique<FileKeyStore>();
    // Read before the move below, which leaves `file` null.
    const QString path = file->path();
    return {std::move(file), path};
}

} // namespace quenlark
