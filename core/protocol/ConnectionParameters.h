#pragma once

#include "protocol/TlsContext.h"

#include <memory>

namespace quenlark {

// Everything a connection or a listener needs to speak our TLS-PSK over TCP:
// the TLS context that every connection made with these parameters
// shares (it holds the key and the identity). Nothing here starts
// Qt's TLS backend, which the command line would otherwise load at start-up.
struct ConnectionParameters {
    struct KeepAlive {
        int idleSeconds = 0;
        int intervalSeconds = 0;
        int probeCount = 0;
        friend bool operator==(const KeepAlive &, const KeepAlive &) = default;
    };

    std::shared_ptr<TlsContext> context;
    KeepAlive keepAlive;

    friend bool operator==(const ConnectionParameters &, const ConnectionParameters &) = default;
};

} // namespace quenlark
