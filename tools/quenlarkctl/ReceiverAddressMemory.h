#pragma once

#include "protocol/ServiceEndpoint.h"

#include <QString>

#include <optional>

namespace quenlark {

// The addresses and port at which each receiver was last reached, by name,
// so that the next run can connect at once and browse only when that fails.
// Kept in one small JSON file, written atomically; an unreadable or damaged
// file, or something other than a file in its place, counts as empty, and a
// write that fails only costs the next run a browse.
class ReceiverAddressMemory {
public:
    // $XDG_STATE_HOME/quenlark/receiver-addresses.json.
    static QString defaultPath();

    explicit ReceiverAddressMemory(QString path = defaultPath());

    // Absent when the receiver was never reached or its entry is unusable.
    std::optional<ServiceEndpoint> recall(const QString &name) const;
    void remember(const QString &name, const ServiceEndpoint &endpoint) const;
    void forget(const QString &name) const;

private:
    const QString m_path;
};

} // namespace quenlark
