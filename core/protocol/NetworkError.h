#pragma once

#include <QString>

namespace quenlark {

// An error of the network layer, reduced to a domain and a code so that
// classifying it stays a pure function of plain values.
struct NetworkError {
    enum class Domain { posix, dns, tls };

    Domain domain = Domain::posix;
    int code = 0;
    QString description;

    friend bool operator==(const NetworkError &, const NetworkError &) = default;
};

} // namespace quenlark
