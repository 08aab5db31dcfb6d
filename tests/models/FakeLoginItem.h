#pragma once

#include "Quenlark/LoginItemControlling.h"

#include <QString>

#include <optional>

namespace quenlark::test {

// Launch at login in memory; refuses every change while `refusal` holds a
// description.
class FakeLoginItem : public LoginItemControlling {
public:
    bool enabled = false;
    std::optional<QString> refusal;

    bool isEnabled() const override { return enabled; }
    Result<void> registerItem() override { return change(true); }
    Result<void> unregisterItem() override { return change(false); }

private:
    Result<void> change(bool to)
    {
        if (refusal)
            return Error(Failure{*refusal});
        enabled = to;
        return {};
    }
};

} // namespace quenlark::test
