#pragma once

#include "link/DiscoveredReceiver.h"

#include <QList>

namespace quenlark {

// What discovery reports: the complete sorted list of receivers after every
// change, or one of the browser's two conditions.
struct BrowserEvent {
    enum class Case { receivers, localNetworkDenied, ready };

    Case which = Case::ready;
    // Only for Case::receivers.
    QList<DiscoveredReceiver> list;

    static BrowserEvent receivers(QList<DiscoveredReceiver> list) { return {Case::receivers, std::move(list)}; }
    static BrowserEvent localNetworkDenied() { return {Case::localNetworkDenied, {}}; }
    static BrowserEvent ready() { return {Case::ready, {}}; }

    friend bool operator==(const BrowserEvent &, const BrowserEvent &) = default;
};

} // namespace quenlark
