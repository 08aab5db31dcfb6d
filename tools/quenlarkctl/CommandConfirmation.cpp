/*
 * Judges from the states that follow a command whether it has run. The constructor decides once
 * whether the effect can be recognised, by testing the state before sending; observe() then
 * accepts the first state that shows it or otherwise the second, and quiet() settles for one.
 * shows() is the shared test, comparing with m_before and allowing for the time since m_sentAt.
 * Once m_done is set it stays set.
 */
#include "CommandConfirmation.h"

#include "protocol/Overloaded.h"

#include <algorithm>
#include <cmath>

namespace quenlark {

namespace {

// Leaves out playing and position, which change within one item.
bool sameItem(const NowPlayingInfo &a, const NowPlayingInfo &b)
{
    return a.bundleIdentifier == b.bundleIdentifier && a.title == b.title && a.artist == b.artist
        && a.duration == b.duration;
}

std::optional<double> clampedPosition(double seconds, const NowPlayingInfo &info)
{
    // Without a duration there is no upper bound. Seeking to 500 in a 240-second item gives 240.
    const double upper = info.duration.value_or(INFINITY);
    return std::clamp(seconds, 0.0, upper);
}

} // namespace

CommandConfirmation::CommandConfirmation(RemoteCommand command, RemoteState before, QDateTime sentAt)
    : m_command(std::move(command))
    , m_before(std::move(before))
    , m_sentAt(std::move(sentAt))
{
    // For next and previous shows() is false on the state before, whatever it holds, so what
    // matters is whether there was an item to compare with.
    const bool itemChanging = m_command.as<RemoteCommand::Next>() || m_command.as<RemoteCommand::Previous>();
    m_visible = itemChanging ? m_before.nowPlaying.has_value() : !shows(m_before, m_sentAt);
}

bool CommandConfirmation::shows(const RemoteState &state, const QDateTime &now) const
{
    const std::optional<NowPlayingInfo> &info = state.nowPlaying;
    const std::optional<NowPlayingInfo> &was = m_before.nowPlaying;
    const auto near = [](std::optional<double> position, std::optional<double> target) {
        return position && target && std::abs(*position - *target) <= positionTolerance;
    };
    return std::visit(
        Overloaded{
            [&](const RemoteCommand::Play &) { return info && info->playing; },
            [&](const RemoteCommand::Pause &) { return info && !info->playing; },
            [&](const RemoteCommand::TogglePlayPause &) { return info && was && info->playing != was->playing; },
            [&](const RemoteCommand::Stop &) { return !info || !info->playing; },
            [&](const RemoteCommand::Next &) { return info && was && !sameItem(*info, *was); },
            [&](const RemoteCommand::Previous &) { return info && was && !sameItem(*info, *was); },
            [&](const RemoteCommand::Seek &seek) {
                return info && near(info->estimatedElapsed(now), clampedPosition(seek.to, *info));
            },
            [&](const RemoteCommand::Skip &skip) {
                if (!info || !was)
                    return false;
                const std::optional<double> from = was->estimatedElapsed(m_sentAt);
                if (!from)
                    return false;
                // Playback goes on after the skip: from 60, +15 and a state 2 seconds later expect
                // 77, so 75.5 to 78.5 passes. When paused, the target stays 75.
                const double elapsed = info->playing ? m_sentAt.msecsTo(now) / 1000.0 : 0.0;
                return near(info->estimatedElapsed(now), clampedPosition(*from + skip.seconds + elapsed, *info));
            },
            [&](const RemoteCommand::SetVolume &set) {
                return state.volumeAvailable && std::abs(state.volume - std::clamp(set.level, 0.0, 1.0)) <= volumeTolerance;
            },
            [&](const RemoteCommand::AdjustVolume &adjust) {
                // 0.95 raised by 0.1 expects 1.0, not 1.05.
                const double target = std::clamp(m_before.volume + adjust.delta, 0.0, 1.0);
                return state.volumeAvailable && std::abs(state.volume - target) <= volumeTolerance;
            },
            [&](const RemoteCommand::SetMuted &set) { return state.muted == set.muted; },
        },
        m_command.value);
}

bool CommandConfirmation::observe(const RemoteState &state, const QDateTime &now)
{
    if (m_done)
        return true;
    ++m_seen;
    m_done = m_seen >= 2 || (m_visible && shows(state, now));
    return m_done;
}

bool CommandConfirmation::quiet()
{
    // Without any state the silence proves nothing, and the caller's answer limit decides.
    if (m_seen >= 1)
        m_done = true;
    return m_done;
}

} // namespace quenlark
