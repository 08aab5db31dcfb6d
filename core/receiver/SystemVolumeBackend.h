#pragma once

#include "receiver/PactlVolumeBackend.h"
#include "receiver/PulseVolumeReader.h"
#include "receiver/VolumeBackend.h"

#include <memory>

namespace quenlark {

// The receiver's volume backend: reads through libpulse and falls back to
// pactl when libpulse gives no answer; writes always through pactl. Lives on
// the thread that made it.
class SystemVolumeBackend : public VolumeBackend {
public:
    SystemVolumeBackend();
    // With a reader and a pactl of the caller's choice (another server, other time-outs).
    SystemVolumeBackend(std::unique_ptr<PulseVolumeReader> reader, std::unique_ptr<PactlVolumeBackend> fallback);

    void volume(Completion<double> done) override;
    void setVolume(double level, Completion<void> done) override;
    void isMuted(Completion<bool> done) override;
    void setMuted(bool muted, Completion<void> done) override;

private:
    std::unique_ptr<PulseVolumeReader> m_reader;
    std::unique_ptr<PactlVolumeBackend> m_fallback;
};

} // namespace quenlark
