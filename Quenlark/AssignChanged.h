#pragma once

#include <utility>

namespace quenlark {

// The one step of every property setter: assigns `value` to `field` and says
// whether that changed it, for the setter to emit (or note) the change.
// Always assigns: values equal by == may still differ in what == leaves out
// (a receiver's port, say), and the field takes the newest.
template <typename T, typename U>
bool assignChanged(T &field, U &&value)
{
    const bool changed = !(field == value);
    field = std::forward<U>(value);
    return changed;
}

} // namespace quenlark
