/*
 * Checks which reason number the translator gives a failed TLS handshake, one table row per test.
 * Each row passes a socket error, its description and perhaps an alert through translate, and
 * expects a tls error with that number and the description unchanged. A packed code in the text
 * comes first, then the alert, then a general handshake failure.
 */
#include "protocol/SocketErrorTranslator.h"

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <ostream>

using namespace quenlark;

namespace {

// The codes of the tls domain are OpenSSL's own numbers, read here from
// OpenSSL's headers: the translator has them without OpenSSL.
struct TlsCase {
    // This becomes part of the test's name, so it must be unique and made of letters and digits
    // only.
    const char *name;
    QAbstractSocket::SocketError error;
    const char *description;
    std::optional<QSsl::AlertType> alert;
    int expected;

    // GoogleTest finds this by argument lookup and prints the name instead of the raw bytes of the
    // struct.
    friend void PrintTo(const TlsCase &c, std::ostream *out) { *out << c.name; }
};

class SocketErrorTranslatorTls : public testing::TestWithParam<TlsCase> {};

TEST_P(SocketErrorTranslatorTls, GivesOpenSslsReason)
{
    const TlsCase &c = GetParam();
    const NetworkError translated = SocketErrorTranslator::translate(
        c.error, QString::fromLatin1(c.description), SocketErrorTranslator::Phase::keyOffered, c.alert);
    EXPECT_EQ(translated, NetworkError::tls(c.expected, QString::fromLatin1(c.description)));
}

// The reason is the low part of the packed code: 0A000119 gives 0x119, and 0A00045B gives 0x45B =
// 1115, the alert offset 1000 plus alert 115. With several codes the last nonzero reason wins, so
// 0x102 is taken and the closing reason(0) passed over.
INSTANTIATE_TEST_SUITE_P(
    Cases, SocketErrorTranslatorTls,
    testing::Values(
        TlsCase{"ReasonOfThePackedCode", QAbstractSocket::SslHandshakeFailedError,
                "Error during SSL handshake: error:0A000119:SSL routines::decryption failed or bad record mac",
                std::nullopt, SSL_R_DECRYPTION_FAILED_OR_BAD_RECORD_MAC},
        TlsCase{"AReceivedAlertsPackedCode", QAbstractSocket::SslHandshakeFailedError,
                "Error during SSL handshake: error:0A00045B:SSL routines::tlsv1 alert unknown psk identity",
                QSsl::AlertType::UnknownPskIdentity, SSL_AD_REASON_OFFSET + SSL_AD_UNKNOWN_PSK_IDENTITY},
        TlsCase{"TheLastCodeWithAReason", QAbstractSocket::SslHandshakeFailedError,
                "error:0A0000C1:SSL routines::no shared cipher error:0A000102:SSL routines::unsupported protocol "
                "error:0A000000:SSL routines::reason(0)",
                std::nullopt, SSL_R_UNSUPPORTED_PROTOCOL},
        TlsCase{"AnAlertWithoutACode", QAbstractSocket::SslHandshakeFailedError, "The remote host sent an alert",
                QSsl::AlertType::HandshakeFailure, SSL_AD_REASON_OFFSET + SSL_AD_HANDSHAKE_FAILURE},
        TlsCase{"NeitherCodeNorAlert", QAbstractSocket::SslInternalError, "Something failed", std::nullopt,
                SSL_R_SSL_HANDSHAKE_FAILURE}),
    [](const testing::TestParamInfo<TlsCase> &info) { return std::string(info.param.name); });

} // namespace
