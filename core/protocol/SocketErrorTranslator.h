#pragma once

#include "protocol/NetworkError.h"

#include <QAbstractSocket>
#include <QSsl>

#include <optional>

namespace quenlark {

// Turns what Qt and the TLS session (in OpenSSL's words) report about a
// socket into our NetworkError.
class SocketErrorTranslator {
public:
    SocketErrorTranslator() = delete;

    // How far the connection had come when the error happened.
    enum class Phase {
        connecting,   // TCP connection not yet established
        handshaking,  // TLS negotiation, our key not yet sent
        keyOffered,   // TLS negotiation, our key already sent
        established,  // handshake done
    };

    // `alertReceived`: the last TLS alert the peer sent, if any.
    static NetworkError translate(QAbstractSocket::SocketError error, const QString &description, Phase phase,
                                  std::optional<QSsl::AlertType> alertReceived = std::nullopt);

    static int errnoFor(QAbstractSocket::SocketError error);
    // The last OpenSSL reason in a Qt error text ("error:0A000119:SSL routines::…"), if any.
    static std::optional<int> openSslReason(const QString &description);
};

} // namespace quenlark
