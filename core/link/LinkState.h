#pragma once

namespace quenlark {

// The state of the controller's connection attempt to the selected receiver.
enum class LinkState {
    idle,        // no connection and no attempt in progress
    connecting,  // an attempt, first or retry, is in progress
    noAnswer,    // the last attempt got no answer; a retry is scheduled
    keyMismatch, // the handshake says the pairing key is wrong; no retry
    connected,   // the secure channel is up
    lost,        // an established connection ended; a retry is scheduled
};

} // namespace quenlark
