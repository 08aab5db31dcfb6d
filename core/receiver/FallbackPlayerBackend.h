#pragma once

#include "protocol/Error.h"
#include "protocol/NowPlayingInfo.h"

#include <QString>

#include <functional>
#include <optional>

namespace quenlark {

// A player that can only be toggled, used while an ignored application holds
// the media session. Completion rules as for NowPlayingBackend.
class FallbackPlayerBackend {
public:
    virtual ~FallbackPlayerBackend() = default;

    virtual void togglePlayPause(const QString &bundleIdentifier, Completion<void> done) = 0;

    // Never fails; by default nothing is known.
    virtual void nowPlaying(const QString &bundleIdentifier, Lookup<NowPlayingInfo> done)
    {
        (void)bundleIdentifier;
        done(std::nullopt);
    }
};

} // namespace quenlark
