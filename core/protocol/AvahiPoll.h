#pragma once

#include "protocol/NetworkError.h"

#include <memory>

struct AvahiPoll;

namespace quenlark {

// Runs libavahi-client on Qt's event loop of the thread that makes it: file
// descriptors are watched with QSocketNotifier, timeouts are QTimers, so no
// extra thread is needed. Must outlive every Avahi client made with api().
class AvahiPoll {
public:
    AvahiPoll();
    ~AvahiPoll();

    AvahiPoll(const AvahiPoll &) = delete;
    AvahiPoll &operator=(const AvahiPoll &) = delete;

    const ::AvahiPoll *api() const { return m_api.get(); }

    // An Avahi error code in the DNS-SD numbering that NetworkError carries;
    // a missing daemon reads "The Avahi daemon is not running."
    static NetworkError error(int avahiCode);

private:
    std::unique_ptr<::AvahiPoll> m_api;
};

} // namespace quenlark
