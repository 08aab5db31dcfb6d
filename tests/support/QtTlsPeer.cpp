#include "support/QtTlsPeer.h"

#include "protocol/TLSConfig.h"

#include <QSslCipher>
#include <QSslPreSharedKeyAuthenticator>
#include <QSslSocket>

namespace quenlark::test {

QSslConfiguration qtTlsConfiguration()
{
    QSslConfiguration tls;
    tls.setProtocol(QSsl::TlsV1_2);
    tls.setCiphers({QSslCipher(TLSConfig::cipherName)});
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    tls.setSslOption(QSsl::SslOptionDisableServerNameIndication, true);
    return tls;
}

void usePairingKey(QSslSocket &socket, const PairingKey &key)
{
    socket.setSslConfiguration(qtTlsConfiguration());
    QObject::connect(&socket, &QSslSocket::preSharedKeyAuthenticationRequired, &socket,
                     [key = key.data()](QSslPreSharedKeyAuthenticator *authenticator) {
                         authenticator->setIdentity(TLSConfig::pskIdentity);
                         authenticator->setPreSharedKey(key);
                     });
}

} // namespace quenlark::test
