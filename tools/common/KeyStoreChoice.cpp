/*
 * Probes the session bus for a keyring that answers and picks the key store from the result,
 * falling back to a file. The questions get dearer as they go: connection, name owner, display and
 * activatable names, then a blocking ping. The choice is remembered as the presence of a file
 * path, which decides the kind of any further store.
 */
#include "KeyStoreChoice.h"

#include "FileKeyStore.h"
#include "Quenlark/KeychainKeyStore.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

namespace quenlark {

bool KeyStoreChoice::secretServiceReachable(std::chrono::milliseconds answerWithin)
{
    static const QString serviceName = QStringLiteral("org.freedesktop.secrets");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    // An error reply yields false here, so a failed query is handled like a name without an owner.
    if (!bus.interface()->isServiceRegistered(serviceName).value()) {
        const bool display =
            !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || !qEnvironmentVariableIsEmpty("DISPLAY");
        if (!display)
            return false;
        const QDBusReply<QStringList> activatable = bus.interface()->call(QStringLiteral("ListActivatableNames"));
        if (!activatable.isValid() || !activatable.value().contains(serviceName))
            return false;
    }
    // Starts the service when it is only activatable, and shows that its
    // owner answers at all.
    const QDBusMessage ping = QDBusMessage::createMethodCall(serviceName, QStringLiteral("/org/freedesktop/secrets"),
                                                             QStringLiteral("org.freedesktop.DBus.Peer"),
                                                             QStringLiteral("Ping"));
    return bus.call(ping, QDBus::Block, int(answerWithin.count())).type() == QDBusMessage::ReplyMessage;
}

KeyStoreChoice KeyStoreChoice::make(std::chrono::milliseconds answerWithin)
{
    if (secretServiceReachable(answerWithin))
        return {std::make_unique<KeychainKeyStore>(), std::nullopt};
    auto file = std::make_unique<FileKeyStore>();
    // Taken before the move, which leaves `file` null.
    const QString path = file->path();
    return {std::move(file), path};
}

std::unique_ptr<KeyStoring> KeyStoreChoice::another() const
{
    // Goes by the earlier choice and does not probe again, so both stores use the same place even
    // if a keyring has appeared since.
    if (keyFile)
        return std::make_unique<FileKeyStore>(*keyFile);
    return std::make_unique<KeychainKeyStore>();
}

} // namespace quenlark
