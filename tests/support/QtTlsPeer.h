#pragma once

#include "protocol/PairingKey.h"

#include <QSslConfiguration>

class QSslSocket;

namespace quenlark::test {

// Our TLS settings as Qt takes them, for test and benchmark peers built on
// QSslSocket: TLS 1.2 only, the one cipher, no certificates, no server name.
// The product's own connections run on OpenSSL and never start Qt's TLS
// backend.
QSslConfiguration qtTlsConfiguration();

// Gives a plain QSslSocket these settings and the key (which Qt asks for
// through a signal).
void usePairingKey(QSslSocket &socket, const PairingKey &key);

} // namespace quenlark::test
