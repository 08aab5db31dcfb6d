#pragma once

namespace quenlark {

// Whether a receiver announces itself on the network, so that controllers
// discover it, or is reached only at its address and port.
enum class Advertising { on, off };

} // namespace quenlark
