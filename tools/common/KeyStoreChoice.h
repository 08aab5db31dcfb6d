#pragma once

#include "Quenlark/KeyStoring.h"

#include <QString>

#include <memory>
#include <optional>

namespace quenlark {

// Where the programs keep pairing keys: in the Secret Service, as the desktop
// application does, whenever one can answer; otherwise in the key file.
struct KeyStoreChoice {
    std::unique_ptr<KeyStoring> store;
    // The key file's path when the fallback was chosen.
    std::optional<QString> keyFile;

    // A Secret Service can answer when a program owns its name on the session
    // bus, or when one can be started there and a display is at hand to ask
    // for the keyring's password; a keyring started without one stays locked.
    static bool secretServiceReachable();

    static KeyStoreChoice make();
};

} // namespace quenlark
