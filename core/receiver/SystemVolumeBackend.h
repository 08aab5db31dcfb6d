#pragma once

#include "receiver/PactlVolumeBackend.h"
#include "receiver/PulseVolumeReader.h"
#include "receiver/VolumeBackend.h"

#include <QDeadlineTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quenlark {

// The receiver's volume backend: reads through libpulse and falls back to
// pactl when libpulse gives no answer; writes always through pactl. Lives on
// the thread that made it.
//
// A write completes once libpulse reads what was written. PipeWire's pulse
// server acknowledges a write before its graph has applied it, and a reading
// in that moment shows the former value: a relative step read then would
// build on it and lose the step before. Waiting for the value, rather than
// remembering what was written, keeps every reading the server's own, so
// that a change by another program in the meantime is never hidden. A
// reading that does not show the value within settleLimit (another program
// changed it, or libpulse has no answer) completes the write all the same.
class SystemVolumeBackend : public VolumeBackend {
public:
    static constexpr std::chrono::milliseconds settleLimit{1000};
    static constexpr std::chrono::milliseconds settlePoll{10};

    SystemVolumeBackend();
    // With a reader and a pactl of the caller's choice (another server, other time-outs).
    SystemVolumeBackend(std::unique_ptr<PulseVolumeReader> reader, std::unique_ptr<PactlVolumeBackend> fallback);

    void volume(Completion<double> done) override;
    void setVolume(double level, Completion<void> done) override;
    void isMuted(Completion<bool> done) override;
    void setMuted(bool muted, Completion<void> done) override;

private:
    // Reads through libpulse until `shows` holds or the deadline passes, then completes.
    void settle(std::function<void(Lookup<bool>)> shows, QDeadlineTimer deadline, Completion<void> done);

    std::unique_ptr<PulseVolumeReader> m_reader;
    std::unique_ptr<PactlVolumeBackend> m_fallback;
};

} // namespace quenlark
