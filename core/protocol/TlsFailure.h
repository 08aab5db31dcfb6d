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
};

} // namespace quenlark
