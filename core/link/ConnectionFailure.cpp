#include "link/ConnectionFailure.h"

#include "protocol/Error.h"

namespace quenlark {

ConnectionFailure ConnectionFailure::classify(const Error &error)
{
    const auto *network = error.as<NetworkError>();
    if (!network)
        return noAnswer;
    switch (network->domain) {
    case NetworkError::Domain::dns:
        return network->code == NetworkError::dnsPolicyDenied || network->code == NetworkError::dnsNoAuth
            ? localNetworkDenied
            : noAnswer;
    case NetworkError::Domain::tls:
        // With a pre-shared key a wrong key shows up as a failed handshake;
        // only a peer that went away means something else.
        return network->code == NetworkError::tlsClosedGraceful || network->code == NetworkError::tlsClosedAbort
                || network->code == NetworkError::tlsClosedNoNotify
            ? noAnswer
            : keyMismatch;
    case NetworkError::Domain::posix:
        return noAnswer;
    }
    return noAnswer;
}

} // namespace quenlark
