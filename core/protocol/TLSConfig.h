#pragma once

#include "protocol/ConnectionParameters.h"
#include "protocol/PairingKey.h"

namespace quenlark {

// The one set of connection parameters that controllers and receivers share:
// TLS 1.2 only, the single cipher PSK-AES128-GCM-SHA256, the pairing key's
// bytes as the pre-shared key, no certificates, TCP keep-alive 5 s / 3 s / 3.
class TLSConfig {
public:
    TLSConfig() = delete;

    static inline const QByteArray pskIdentity = QByteArrayLiteral("quenlark");
    static inline const QString cipherName = QStringLiteral("PSK-AES128-GCM-SHA256");

    static ConnectionParameters parameters(const PairingKey &key);
};

} // namespace quenlark
