#include "protocol/TLSConfig.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <memory>

namespace quenlark {

namespace {

// One context per key for the whole process, as long as anyone uses it.
std::shared_ptr<TlsContext> contextFor(const QByteArray &key)
{
    static QMutex lock;
    static QHash<QByteArray, std::weak_ptr<TlsContext>> contexts;
    QMutexLocker locker(&lock);
    std::weak_ptr<TlsContext> &known = contexts[key];
    std::shared_ptr<TlsContext> context = known.lock();
    if (!context) {
        context = std::make_shared<TlsContext>(TLSConfig::pskIdentity, key);
        known = context;
    }
    return context;
}

} // namespace

ConnectionParameters TLSConfig::parameters(const PairingKey &key)
{
    return {
        .context = contextFor(key.data()),
        .keepAlive = {.idleSeconds = 5, .intervalSeconds = 3, .probeCount = 3},
    };
}

} // namespace quenlark
