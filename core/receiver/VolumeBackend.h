#pragma once

#include "protocol/Error.h"

namespace quenlark {

// The receiver's output volume (0…1) and mute. Completion rules as for NowPlayingBackend.
class VolumeBackend {
public:
    virtual ~VolumeBackend() = default;

    virtual void volume(Completion<double> done) = 0;
    virtual void setVolume(double level, Completion<void> done) = 0;
    virtual void isMuted(Completion<bool> done) = 0;
    virtual void setMuted(bool muted, Completion<void> done) = 0;
};

} // namespace quenlark
