#pragma once

#include <QString>

#include <optional>

namespace quenlark {

// A GnuTLS failure in the words OpenSSL has for it, with its packed code
// ("error:0A000119:SSL routines::decryption failed or bad record mac"): the
// words the error classification reads and that the logs of either end have
// always shown, whichever library a peer runs on.
class TlsFailure {
public:
    TlsFailure() = delete;

    // `alert`: the one the peer sent, when the failure is that alert.
    static QString wording(int gnutlsError, std::optional<int> alert);

    // OpenSSL's numbers in the codes: an alert received from the peer is
    // reported as this offset plus the alert, and a failure without a reason
    // of its own as "ssl handshake failure".
    static constexpr int receivedAlertOffset = 1000;
    static constexpr int handshakeFailureReason = 229;
    // The reason in a packed code: its low 23 bits.
    static constexpr int reasonOf(unsigned long code) { return int(code & 0x7FFFFF); }
};

} // namespace quenlark
