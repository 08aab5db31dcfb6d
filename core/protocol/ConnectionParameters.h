#pragma once

#include "protocol/TlsContext.h"

#include <QByteArray>
#include <QSslConfiguration>

#include <memory>

namespace quenlark {

// Everything a connection or a listener needs to speak our TLS-PSK over TCP:
// the OpenSSL contexts that every connection made with these parameters
// shares, and the same settings as a Qt configuration for peers built on
// QSslSocket (which takes the key through a signal, hence key and identity
// beside it).
struct ConnectionParameters {
    struct KeepAlive {
        int idleSeconds = 0;
        int intervalSeconds = 0;
        int probeCount = 0;
        friend bool operator==(const KeepAlive &, const KeepAlive &) = default;
    };

    std::shared_ptr<TlsContext> context;
    QSslConfiguration tls;
    QByteArray preSharedKey;
    QByteArray pskIdentity;
    KeepAlive keepAlive;

    friend bool operator==(const ConnectionParameters &, const ConnectionParameters &) = default;
};

} // namespace quenlark
