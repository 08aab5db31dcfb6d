#pragma once

#include "protocol/Error.h"

namespace quenlark {

// Whether the application starts when the user logs in. The changes are
// quick local operations, so they answer at once.
class LoginItemControlling {
public:
    virtual ~LoginItemControlling() = default;

    virtual bool isEnabled() const = 0;
    // Each fails with a readable description of what went wrong.
    virtual Result<void> registerItem() = 0;
    virtual Result<void> unregisterItem() = 0;
};

} // namespace quenlark
