#pragma once

#include "Quenlark/KeyStoring.h"

#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace quenlark {

// Where the programs, the desktop application among them, keep pairing keys:
// in the Secret Service whenever one answers; otherwise in the key file.
struct KeyStoreChoice {
    // A keyring whose activation fails can take twenty seconds to say so;
    // one that has not answered by then counts as absent for this start.
    static constexpr std::chrono::milliseconds answerLimit{3000};

    std::unique_ptr<KeyStoring> store;
    // The key file's path when the fallback was chosen.
    std::optional<QString> keyFile;

    // A Secret Service can answer when a program owns its name on the session
    // bus, or when one can be started there and a display is at hand to ask
    // for the keyring's password; a keyring started without one stays locked.
    // Either way it must answer a ping within `answerWithin`.
    static bool secretServiceReachable(std::chrono::milliseconds answerWithin = answerLimit);

    static KeyStoreChoice make(std::chrono::milliseconds answerWithin = answerLimit);
    // One more store of the kind chosen, for a second owner of keys.
    std::unique_ptr<KeyStoring> another() const;
};

} // namespace quenlark
