/*
 * Builds the TLS and TCP settings for a connection whose two ends prove themselves by a shared
 * pairing key.
 */
#include "protocol/TLSConfig.h"

#include <QSslCipher>

namespace quenlark {

ConnectionParameters TLSConfig::parameters(const PairingKey &key)
{
    QSslConfiguration tls;
    tls.setProtocol(QSsl::TlsV1_2);
    tls.setCiphers({QSslCipher(cipherName)});
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    tls.setSslOption(QSsl::SslOptionDisableServerNameIndication, true);

    // An idle peer that vanished is noticed after about 5 + 3 × 3 = 14 seconds.
    return {
        .tls = tls,
        .preSharedKey = key.data(),
        .pskIdentity = pskIdentity,
        .keepAlive = {.idleSeconds = 5, .intervalSeconds = 3, .probeCount = 3},
    };
}

} // namespace quenlark
