/*
 * Decides when a sent command can be taken as carried out, by comparing the states that arrive
 * afterwards with the one from before it. The constructor works out whether the effect could be
 * told apart from the earlier state at all. Each new state then goes through observe(), and
 * quiet() settles the matter when one state has been seen. Once confirmed, the answer stays true.
 */
#include "CommandConfirmation.h"

#include <algorithm>
#include <cmath>

namespace quenlark {

namespace {

bool sameItem(const NowPlayingInfo &a, const NowPlayingInfo &b)
{
    return a.bundleIdentifier == b.bundleIdentifier && a.title == b.title && a.artist == b.artist
        && a.duration == b.duration;
}

std::optional<double> clampedPosition(double seconds, const NowPlayingInfo &info)
{
    // Without a duration there is no upper bound; with one of 200, a target of 250 becomes 200.
    const double upper = info.duration.value_or(INFINITY);
    return std::clamp(seconds, 0.0, upper);
}

} // namespace

CommandConfirmation::CommandConfirmation(GivenCommand command, RemoteState before, QDateTime sentAt)
    : m_command(command)
    , m_effect(UserCommands::row(command.command).effect)
    , m_before(std::move(before))
    , m_sentAt(std::move(sentAt))
{
    // Another item than none is no effect to see.
    m_visible = m_effect == UserCommands::Effect::otherItem ? m_before.nowPlaying.has_value() : !shows(m_before, m_sentAt);
}

bool CommandConfirmation::shows(const RemoteState &state, const QDateTime &now) const
{
    using Effect = UserCommands::Effect;
    const std::optional<NowPlayingInfo> &info = state.nowPlaying;
    const std::optional<NowPlayingInfo> &was = m_before.nowPlaying;
    const double amount = m_command.amount;
    const auto near = [](std::optional<double> position, std::optional<double> target) {
        return position && target && std::abs(*position - *target) <= positionTolerance;
    };
    // The target is clamped because the volume stops at its ends: 0.95 raised by 0.1 is looked for
    // at 1.0.
    const auto atVolume = [&](double target) {
        return state.volumeAvailable && std::abs(state.volume - std::clamp(target, 0.0, 1.0)) <= volumeTolerance;
    };
    switch (m_effect) {
    case Effect::playing: return info && info->playing;
    case Effect::paused: return info && !info->playing;
    case Effect::toggled: return info && was && info->playing != was->playing;
    case Effect::stopped: return !info || !info->playing;
    case Effect::otherItem: return info && was && !sameItem(*info, *was);
    case Effect::position: return info && near(info->estimatedElapsed(now), clampedPosition(amount, *info));
    case Effect::skipped: {
        if (!info || !was)
            return false;
        const std::optional<double> from = was->estimatedElapsed(m_sentAt);
        if (!from)
            return false;
        // Playback moves on while the answer travels. Sent at 100 s with a skip of 15, a state
        // seen 2 s later should be near 117 if playing, or 115 if paused.
        const double elapsed = info->playing ? m_sentAt.msecsTo(now) / 1000.0 : 0.0;
        return near(info->estimatedElapsed(now), clampedPosition(*from + amount + elapsed, *info));
    }
    case Effect::volume: return atVolume(amount);
    case Effect::volumeMoved: return atVolume(m_before.volume + amount);
    case Effect::muted: return state.muted;
    case Effect::unmuted: return !state.muted;
    }
    return false;
}

bool CommandConfirmation::observe(const RemoteState &state, const QDateTime &now)
{
    if (m_done)
        return true;
    ++m_seen;
    // The first state confirms only a visible effect; the second confirms whatever it shows.
    m_done = m_seen >= 2 || (m_visible && shows(state, now));
    return m_done;
}

bool CommandConfirmation::quiet()
{
    // With no state seen yet, the command stays unconfirmed.
    if (m_seen >= 1)
        m_done = true;
    return m_done;
}

} // namespace quenlark
