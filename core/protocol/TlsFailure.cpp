/*
 * Turns a GnuTLS error code into the text OpenSSL has for the same failure. wording() tries three
 * sources in order: the peer's alert when the error reports one, then the table of GnuTLS codes,
 * then gnutls_strerror under the general handshake reason. The source that matches supplies a
 * reason number and words, which packed() joins into one string. The tables are constant and
 * nothing is kept between calls.
 */
#include "protocol/TlsFailure.h"

#include <gnutls/gnutls.h>

#include <array>
#include <utility>

namespace quenlark {

namespace {

struct Reason {
    int code;
    const char *words;
};

// OpenSSL's reasons for what a GnuTLS session reports.
constexpr std::array<std::pair<int, Reason>, 15> reasons{{
    {GNUTLS_E_UNSUPPORTED_VERSION_PACKET, {258, "unsupported protocol"}},
    {GNUTLS_E_NO_CIPHER_SUITES, {193, "no shared cipher"}},
    {GNUTLS_E_UNKNOWN_CIPHER_SUITE, {261, "wrong cipher returned"}},
    {GNUTLS_E_SRP_PWD_ERROR, {223, "psk identity not found"}},
    {GNUTLS_E_DECRYPTION_FAILED, {281, "decryption failed or bad record mac"}},
    {GNUTLS_E_ERROR_IN_FINISHED_PACKET, {149, "digest check failed"}},
    {GNUTLS_E_UNEXPECTED_PACKET, {244, "unexpected message"}},
    {GNUTLS_E_UNEXPECTED_HANDSHAKE_PACKET, {244, "unexpected message"}},
    {GNUTLS_E_UNEXPECTED_PACKET_LENGTH, {198, "packet length too long"}},
    {GNUTLS_E_RECORD_OVERFLOW, {198, "packet length too long"}},
    {GNUTLS_E_HANDSHAKE_TOO_LARGE, {152, "excessive message size"}},
    {GNUTLS_E_UNSAFE_RENEGOTIATION_DENIED, {338, "unsafe legacy renegotiation disabled"}},
    {GNUTLS_E_REHANDSHAKE, {339, "no renegotiation"}},
    {GNUTLS_E_RECEIVED_ILLEGAL_EXTENSION, {110, "bad extension"}},
    {GNUTLS_E_MEMORY_ERROR, {65, "malloc failure"}},
}};

// Keyed by the alert's description number; wording() derives the reason from that key. The size
// has to match the rows: a spare entry would be zero-filled, and description 0 would then match it
// with null words.
constexpr std::array<std::pair<int, const char *>, 33> alertWords{{
    {10, "sslv3 alert unexpected message"},
    {20, "sslv3 alert bad record mac"},
    {21, "tlsv1 alert decryption failed"},
    {22, "tlsv1 alert record overflow"},
    {30, "sslv3 alert decompression failure"},
    {40, "sslv3 alert handshake failure"},
    {41, "sslv3 alert no certificate"},
    {42, "sslv3 alert bad certificate"},
    {43, "sslv3 alert unsupported certificate"},
    {44, "sslv3 alert certificate revoked"},
    {45, "sslv3 alert certificate expired"},
    {46, "sslv3 alert certificate unknown"},
    {47, "sslv3 alert illegal parameter"},
    {48, "tlsv1 alert unknown ca"},
    {49, "tlsv1 alert access denied"},
    {50, "tlsv1 alert decode error"},
    {51, "tlsv1 alert decrypt error"},
    {60, "tlsv1 alert export restriction"},
    {70, "tlsv1 alert protocol version"},
    {71, "tlsv1 alert insufficient security"},
    {80, "tlsv1 alert internal error"},
    {86, "tlsv1 alert inappropriate fallback"},
    {90, "tlsv1 alert user cancelled"},
    {100, "tlsv1 alert no renegotiation"},
    {109, "tlsv13 alert missing extension"},
    {110, "tlsv1 unsupported extension"},
    {111, "tlsv1 certificate unobtainable"},
    {112, "tlsv1 unrecognized name"},
    {113, "tlsv1 bad certificate status response"},
    {114, "tlsv1 bad certificate hash value"},
    {115, "tlsv1 alert unknown psk identity"},
    {116, "tlsv13 alert certificate required"},
    {120, "tlsv1 alert no application protocol"},
}};

QString packed(int reason, const QString &words)
{
    // OpenSSL's library number for its TLS routines, in the top bits.
    constexpr unsigned sslLibrary = 20u << 23;
    // 20 << 23 is 0x0A000000, so reason 281 (0x119) gives A000119, padded to the eight digits
    // 0A000119. A reason has to stay below 2^23, or the OR would run into the library bits.
    const QString code = QString::number(sslLibrary | unsigned(reason), 16).toUpper().rightJustified(8, QLatin1Char('0'));
    return QStringLiteral("error:%1:SSL routines::%2").arg(code, words);
}

} // namespace

QString TlsFailure::wording(int gnutlsError, std::optional<int> alert)
{
    // The alert may be left over from an earlier warning, so it counts only when this error itself
    // reports an alert.
    if (alert && (gnutlsError == GNUTLS_E_FATAL_ALERT_RECEIVED || gnutlsError == GNUTLS_E_WARNING_ALERT_RECEIVED)) {
        // Alert 40 becomes reason 1040 (0x410) and so the code 0A000410.
        const int reason = receivedAlertOffset + *alert;
        for (const auto &[description, words] : alertWords) {
            if (description == *alert)
                return packed(reason, QLatin1String(words));
        }
        // A description outside the table still shows its number: 99 reads as reason(1099).
        return packed(reason, QStringLiteral("reason(%1)").arg(reason));
    }
    for (const auto &[error, reason] : reasons) {
        if (error == gnutlsError)
            return packed(reason.code, QLatin1String(reason.words));
    }
    // Reason 229 is 0xE5, so these failures share the code 0A0000E5 and differ only in the
    // bracketed GnuTLS text.
    return packed(handshakeFailureReason, QStringLiteral("ssl handshake failure (%1)").arg(QLatin1String(gnutls_strerror(gnutlsError))));
}

} // namespace quenlark
