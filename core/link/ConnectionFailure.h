#pragma once

namespace quenlark {

class Error;

// What a failed connection means to the user.
class ConnectionFailure {
public:
    enum Case { localNetworkDenied, keyMismatch, noAnswer };

    constexpr ConnectionFailure(Case c) : m_case(c) {}

    // Pure and total: every error has exactly one meaning.
    static ConnectionFailure classify(const Error &error);

    constexpr Case value() const { return m_case; }

    friend constexpr bool operator==(ConnectionFailure, ConnectionFailure) = default;

private:
    Case m_case;
};

} // namespace quenlark
