#pragma once

#include <functional>
#include <optional>
#include <utility>
#include <variant>

namespace quenlark {

class Error;

// A value or the error that took its place. Failures travel as values, never as
// exceptions; `Result<void>` carries only success or an error.
template <typename T, typename E = Error>
class [[nodiscard]] Result {
public:
    Result(T value) : m_value(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : m_value(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_value.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T &value() const & { return std::get<0>(m_value); }
    T &value() & { return std::get<0>(m_value); }
    T &&value() && { return std::get<0>(std::move(m_value)); }
    const T &operator*() const & { return value(); }
    T &operator*() & { return value(); }
    const T *operator->() const { return &value(); }

    const E &error() const { return std::get<1>(m_value); }

private:
    std::variant<T, E> m_value;
};

template <typename E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    Result(E error) : m_value(std::move(error)) {}

    bool ok() const { return m_value.index() == 0; }
    explicit operator bool() const { return ok(); }
    const E &error() const { return std::get<1>(m_value); }

private:
    std::variant<std::monostate, E> m_value;
};

// Completion of a one-shot asynchronous operation. Called exactly once, on the
// thread of the object that started the operation, unless that object is
// destroyed first: then it is never called.
template <typename T>
using Completion = std::function<void(Result<T>)>;

// Completion of a lookup that cannot fail but may find nothing (a stored key,
// a cover, a reading): absent instead of an error. Same delivery rule.
template <typename T>
using Lookup = std::function<void(std::optional<T>)>;

} // namespace quenlark
