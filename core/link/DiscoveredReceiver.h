#pragma once

#include "protocol/MacKind.h"
#include "protocol/ServiceEndpoint.h"

#include <QString>

namespace quenlark {

// One receiver found on the network.
struct DiscoveredReceiver {
    // The advertised service name (the receiver's computer name).
    QString name;
    // The service, with what resolving it found.
    ServiceEndpoint endpoint;
    // From the TXT entry "kind".
    MacKind kind;

    // The kind plays no part: it describes the receiver, it does not identify it.
    friend bool operator==(const DiscoveredReceiver &a, const DiscoveredReceiver &b)
    {
        return a.name == b.name && a.endpoint == b.endpoint;
    }
};

} // namespace quenlark
