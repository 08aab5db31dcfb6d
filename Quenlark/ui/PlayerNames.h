#pragma once

#include <QString>

namespace quenlark {

// Display names of well-known players, for when the controller has no name
// for the playing application.
class PlayerNames {
public:
    PlayerNames() = delete;

    // The known name, or the identifier itself.
    static QString fallback(const QString &bundleIdentifier);
};

} // namespace quenlark
