#pragma once

#include <QByteArray>
#include <QSslConfiguration>

namespace quenlark {

// Everything a connection or a listener needs to speak our TLS-PSK over TCP.
// Qt takes the pre-shared key through a signal, not the configuration, so
// key and identity travel beside it.
struct ConnectionParameters {
    struct KeepAlive {
        int idleSeconds = 0;
        int intervalSeconds = 0;
        int probeCount = 0;
        friend bool operator==(const KeepAlive &, const KeepAlive &) = default;
    };

    QSslConfiguration tls;
    QByteArray preSharedKey;
    QByteArray pskIdentity;
    KeepAlive keepAlive;

    friend bool operator==(const ConnectionParameters &, const ConnectionParameters &) = default;
};

} // namespace quenlark
