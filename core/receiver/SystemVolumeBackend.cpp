/*
 * Chooses a path per call: a read asks the reader first and goes on to the fallback only when the
 * answer comes back empty, while a write goes straight to the fallback.
 */
#include "receiver/SystemVolumeBackend.h"

namespace quenlark {

SystemVolumeBackend::SystemVolumeBackend()
    : SystemVolumeBackend(std::make_unique<PulseVolumeReader>(), std::make_unique<PactlVolumeBackend>())
{
}

SystemVolumeBackend::SystemVolumeBackend(std::unique_ptr<PulseVolumeReader> reader,
                                         std::unique_ptr<PactlVolumeBackend> fallback)
    : m_reader(std::move(reader)), m_fallback(std::move(fallback))
{
}

void SystemVolumeBackend::volume(Completion<double> done)
{
    // The completion moves into the callback and from there to the fallback if needed, so only one
    // path uses it. `mutable` lets the callback move it out again.
    m_reader->volume([this, done = std::move(done)](std::optional<double> level) mutable {
        if (level)
            return done(*level);
        m_fallback->volume(std::move(done));
    });
}

void SystemVolumeBackend::setVolume(double level, Completion<void> done)
{
    m_fallback->setVolume(level, std::move(done));
}

void SystemVolumeBackend::isMuted(Completion<bool> done)
{
    m_reader->isMuted([this, done = std::move(done)](std::optional<bool> muted) mutable {
        if (muted)
            return done(*muted);
        m_fallback->isMuted(std::move(done));
    });
}

void SystemVolumeBackend::setMuted(bool muted, Completion<void> done)
{
    m_fallback->setMuted(muted, std::move(done));
}

} // namespace quenlark
