/*
 * Checks the mapping from an Error to one of three connection failures, with one named test per
 * table row. TLS errors mean a key mismatch unless the status says the connection was closed, two
 * DNS codes mean that local network access was denied, and the remaining errors count as no
 * answer.
 */
#include "link/ConnectionFailure.h"

#include "protocol/Error.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cerrno>

using namespace quenlark;

namespace {

struct ClassifyCase {
    const char *name;
    Error error;
    ConnectionFailure expected;

    // Googletest finds this function by argument-dependent lookup and prints the case's name
    // instead of the raw bytes of the struct.
    friend void PrintTo(const ClassifyCase &c, std::ostream *out) { *out << c.name; }
};

class ConnectionFailureClassify : public testing::TestWithParam<ClassifyCase> {};

TEST_P(ConnectionFailureClassify, GivesTheOneMeaningOfTheError)
{
    EXPECT_EQ(ConnectionFailure::classify(GetParam().error), GetParam().expected);
}

// A code counts only together with its kind: -65570 is a denial as a DNS error but no answer as a
// POSIX one, and 1020 is a key mismatch only under TLS. Neighbouring codes pin the edges, as with
// TLS -9806 against -9807. The row names become test names, so they must be unique and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionFailureClassify,
    testing::Values(
        ClassifyCase{"TlsClosedGracefully", NetworkError::tls(NetworkError::tlsClosedGraceful), ConnectionFailure::noAnswer},
        ClassifyCase{"TlsClosedByAbort", NetworkError::tls(-9806), ConnectionFailure::noAnswer},
        ClassifyCase{"TlsClosedWithoutNotify", NetworkError::tls(NetworkError::tlsClosedNoNotify), ConnectionFailure::noAnswer},
        ClassifyCase{"TlsNeighbourOfTheClosedStatuses", NetworkError::tls(-9807), ConnectionFailure::keyMismatch},
        ClassifyCase{"TlsBadRecordMacAlert", NetworkError::tls(1020), ConnectionFailure::keyMismatch},
        ClassifyCase{"TlsDecryptionFailed", NetworkError::tls(281), ConnectionFailure::keyMismatch},
        ClassifyCase{"TlsStatusZero", NetworkError::tls(0), ConnectionFailure::keyMismatch},
        ClassifyCase{"DnsPolicyDenied", NetworkError::dns(-65570), ConnectionFailure::localNetworkDenied},
        ClassifyCase{"DnsNoAuthorisation", NetworkError::dns(NetworkError::dnsNoAuth), ConnectionFailure::localNetworkDenied},
        ClassifyCase{"DnsNoSuchName", NetworkError::dns(NetworkError::dnsNoSuchName), ConnectionFailure::noAnswer},
        ClassifyCase{"DnsOtherCode", NetworkError::dns(-65569), ConnectionFailure::noAnswer},
        ClassifyCase{"PosixConnectionRefused", NetworkError::posix(ECONNREFUSED), ConnectionFailure::noAnswer},
        ClassifyCase{"PosixTimedOut", NetworkError::posix(ETIMEDOUT), ConnectionFailure::noAnswer},
        ClassifyCase{"PosixCodeThatLooksLikeADenial", NetworkError::posix(-65570), ConnectionFailure::noAnswer},
        ClassifyCase{"PosixCodeThatLooksLikeATlsFailure", NetworkError::posix(1020), ConnectionFailure::noAnswer},
        ClassifyCase{"Cancelled", Cancelled{}, ConnectionFailure::noAnswer},
        ClassifyCase{"ConnectTimeOutOfTheController", Failure{QStringLiteral("timed out")}, ConnectionFailure::noAnswer},
        ClassifyCase{"LineTooLong", LineFramer::FrameError::lineTooLong, ConnectionFailure::noAnswer},
        ClassifyCase{"ReceiverError", RemoteError::noActivePlayer(), ConnectionFailure::noAnswer}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
