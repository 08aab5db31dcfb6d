/*
 * Reads volume and mute from the reader first and hands the question to the fallback when no value
 * comes back. Writes go to the fallback, and a successful one is then polled through the reader by
 * settle(), which calls itself again from a timer until the value shows. Both setters share that
 * loop and differ only in the comparison they pass in.
 */
#include "receiver/SystemVolumeBackend.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace quenlark {

namespace {

// What pactl sets for `level`, in whole percentages, as libpulse reads it back:
// within a step of libpulse's volume grain, and far from the next percentage.
bool showsLevel(double reading, double level)
{
    // A level of 0.456 is compared as 0.46, so a reading of 0.4601 matches and one of 0.45 does
    // not. Levels above 1 count as 1, negative ones as 0.
    const double written = level > 0 ? std::lround(std::min(1.0, level) * 100) / 100.0 : 0.0;
    return std::abs(reading - written) < 0.002;
}

} // namespace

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
    m_reader->volume([this, done = std::move(done)](std::optional<double> level) mutable {
        if (level)
            return done(*level);
        m_fallback->volume(std::move(done));
    });
}

void SystemVolumeBackend::setVolume(double level, Completion<void> done)
{
    m_fallback->setVolume(level, [this, level, done = std::move(done)](Result<void> written) mutable {
        // A failed write is passed on at once, since there is no new value to wait for.
        if (!written.ok())
            return done(written);
        settle(
            [this, level](Lookup<bool> shows) {
                m_reader->volume([level, shows = std::move(shows)](std::optional<double> reading) {
                    shows(reading ? std::optional<bool>(showsLevel(*reading, level)) : std::nullopt);
                });
            },
            QDeadlineTimer(settleLimit), std::move(done));
    });
}

void SystemVolumeBackend::isMuted(Completion<bool> done)
{
    m_reader->isMuted([this, done = std::move(done)](std::optional<bool> muted) mutable {
        // This tests for an answer, not for its value: a reading of false is an answer too and
        // does not go to the fallback.
        if (muted)
            return done(*muted);
        m_fallback->isMuted(std::move(done));
    });
}

void SystemVolumeBackend::setMuted(bool muted, Completion<void> done)
{
    m_fallback->setMuted(muted, [this, muted, done = std::move(done)](Result<void> written) mutable {
        if (!written.ok())
            return done(written);
        settle(
            [this, muted](Lookup<bool> shows) {
                // No reading stays distinct from a reading that differs: the first ends the wait,
                // the second leads to another poll.
                m_reader->isMuted([muted, shows = std::move(shows)](std::optional<bool> reading) {
                    shows(reading ? std::optional<bool>(*reading == muted) : std::nullopt);
                });
            },
            QDeadlineTimer(settleLimit), std::move(done));
    });
}

void SystemVolumeBackend::settle(std::function<void(Lookup<bool>)> shows, QDeadlineTimer deadline,
                                 Completion<void> done)
{
    // The reader is the context of its answers and of the next poll, so
    // destroying the backend drops both.
    auto next = [this, shows, deadline, done = std::move(done)](std::optional<bool> shown) mutable {
        // The deadline is looked at only after an answer, so at least one reading is made. Each of
        // the three endings reports success, because the write itself was accepted.
        if (!shown || *shown || deadline.hasExpired())
            return done(Result<void>{});
        // The pause starts once the previous answer is in, so the readings of one write never
        // overlap. The deadline is handed on unchanged, not started afresh.
        QTimer::singleShot(settlePoll, m_reader.get(),
                           [this, shows = std::move(shows), deadline, done = std::move(done)]() mutable {
                               settle(std::move(shows), deadline, std::move(done));
                           });
    };
    // `next` holds a copy of `shows`, as the original is still called here.
    shows(std::move(next));
}

} // namespace quenlark
