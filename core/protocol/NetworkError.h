#pragma once

#include <QString>

#include <utility>

namespace quenlark {

// An error of the network layer, reduced to a domain and a code so that
// classifying it stays a pure function of plain values.
//
// posix: an errno value. dns: a DNS-SD error number (the kDNSServiceErr_*
// values). tls: one of the three "peer went away" statuses below, or else the
// OpenSSL reason code of the failure (received alerts are 1000 + the alert).
struct NetworkError {
    enum class Domain { posix, dns, tls };

    static constexpr int dnsNoSuchName = -65538;
    static constexpr int dnsNoSuchRecord = -65554;
    static constexpr int dnsNoAuth = -65555;
    static constexpr int dnsPolicyDenied = -65570;

    static constexpr int tlsClosedGraceful = -9805;
    static constexpr int tlsClosedAbort = -9806;
    static constexpr int tlsClosedNoNotify = -9816;
    // The peer hung up during the handshake after our key had reached it: it
    // refused the key, which some TLS stacks do without an alert.
    static constexpr int tlsPeerHandshakeFail = -9824;

    Domain domain = Domain::posix;
    int code = 0;
    QString description;

    static NetworkError posix(int code, QString description = {}) { return {Domain::posix, code, std::move(description)}; }
    static NetworkError dns(int code, QString description = {}) { return {Domain::dns, code, std::move(description)}; }
    static NetworkError tls(int code, QString description = {}) { return {Domain::tls, code, std::move(description)}; }

    friend bool operator==(const NetworkError &, const NetworkError &) = default;
};

} // namespace quenlark
