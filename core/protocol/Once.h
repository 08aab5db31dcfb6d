#pragma once

#include <optional>
#include <utility>

namespace quenlark {

// Holds one value until the first taker: of several events that could
// resume a waiting caller, only the first one does. Its owner is confined to
// one thread, so no lock is needed.
template <typename T>
class Once {
public:
    explicit Once(T value) : m_value(std::move(value)) {}

    std::optional<T> take() { return std::exchange(m_value, std::nullopt); }

private:
    std::optional<T> m_value;
};

} // namespace quenlark
