#pragma once

#include "protocol/LineFramer.h"
#include "protocol/NetworkError.h"
#include "protocol/RemoteError.h"
#include "protocol/Result.h"

#include <QString>

#include <variant>

namespace quenlark {

// An operation was cancelled by its owner before it completed.
struct Cancelled {
    friend bool operator==(const Cancelled &, const Cancelled &) = default;
};

// Any other failure, described in a short text: encoding and decoding
// problems, a child process that could not be launched, a file that could not be read.
struct Failure {
    QString description;
    friend bool operator==(const Failure &, const Failure &) = default;
};

// Every error an operation of the system can report.
class Error {
public:
    using Value = std::variant<RemoteError, NetworkError, LineFramer::FrameError, Cancelled, Failure>;

    Error(RemoteError e) : m_value(std::move(e)) {}
    Error(NetworkError e) : m_value(std::move(e)) {}
    Error(LineFramer::FrameError e) : m_value(e) {}
    Error(Cancelled e) : m_value(e) {}
    Error(Failure e) : m_value(std::move(e)) {}

    const Value &value() const { return m_value; }
    template <typename T>
    const T *as() const { return std::get_if<T>(&m_value); }

    // A short human-readable description.
    QString description() const;

    friend bool operator==(const Error &, const Error &) = default;

private:
    Value m_value;
};

} // namespace quenlark
