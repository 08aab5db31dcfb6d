#pragma once

namespace quenlark {

// The process's limit on open descriptors. Every controller holds one, and
// programs are often started with a soft limit of 1,024 under a hard limit
// that is hundreds of times larger.
class DescriptorLimit {
public:
    DescriptorLimit() = delete;

    // Raises the soft limit to the hard one; left as it is when that fails.
    // Safe here: what waits on descriptors in this process (Qt's event loop,
    // libpulse, XCB, Avahi through our poll adapter) uses poll(), never
    // select(), so descriptors above 1,024 work.
    static void raiseToHardLimit();
};

} // namespace quenlark
