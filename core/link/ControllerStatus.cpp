#include "link/ControllerStatus.h"

namespace quenlark {

ControllerStatus ControllerStatus::derive(const Input &input)
{
    if (input.link == LinkState::connected)
        return {Connected{}};
    if (input.localNetworkDenied)
        return {LocalNetworkDenied{}};
    if (const auto &name = input.selectedName) {
        // A wrong key stays worth telling even once the receiver has gone
        // from the list; every other link problem of an invisible receiver
        // is reported as its absence.
        if (input.link == LinkState::keyMismatch)
            return {KeyMismatch{*name}};
        if (!input.selectedVisible)
            return {NotVisible{*name}};
        if (input.link == LinkState::noAnswer)
            return {NoAnswer{*name}};
        if (input.link == LinkState::lost)
            return {Lost{*name}};
        return {Connecting{*name, input.selectedKind}};
    }
    if (const auto &name = input.rememberedName)
        return input.searchGraceOver ? ControllerStatus{NotVisible{*name}} : ControllerStatus{Searching{*name}};
    if (input.anyReceivers)
        return {NeedsReceiver{}};
    if (input.searchGraceOver)
        return {NotVisible{std::nullopt}};
    return {Searching{std::nullopt}};
}

} // namespace quenlark
