/*
 * Routes remote commands to the player, volume and fallback backends and assembles the state that
 * controllers see. Transport, skip and seek commands first pass through activeSession, which sorts
 * the media session into usable, ignored or absent; volume and mute commands go straight to the
 * volume backend. Errors travel back through the same completion as results. The continuations
 * capture this, so they depend on the backends dropping pending work when the executor goes.
 */
#include "receiver/CommandExecutor.h"

#include "protocol/Overloaded.h"

#include <algorithm>
#include <utility>

namespace quenlark {

namespace {

// A value that is not a number passes unchanged.
double floorAtZero(double x)
{
    return x <= 0 ? 0 : x;
}

// Bounds a volume level to 0 through 1: 1.3 becomes 1 and -0.2 becomes 0.
double unitClamp(double x)
{
    return std::min(1.0, floorAtZero(x));
}

// Bounds a position in the track to 0 through its duration: with a duration of 200, 210 becomes
// 200 and -5 becomes 0.
double clampToDuration(double x, double duration)
{
    return std::min(duration, floorAtZero(x));
}

} // namespace

CommandExecutor::CommandExecutor(std::unique_ptr<NowPlayingBackend> player,
                                 std::unique_ptr<VolumeBackend> volume, IgnoredApps ignoredApps,
                                 FallbackApp fallbackApp,
                                 std::unique_ptr<FallbackPlayerBackend> fallback, Clock now)
    : m_player(std::move(player))
    , m_volume(std::move(volume))
    , m_ignoredApps(std::move(ignoredApps))
    , m_fallbackApp(std::move(fallbackApp))
    , m_fallback(std::move(fallback))
    , m_now(std::move(now))
{
}

void CommandExecutor::execute(const RemoteCommand &command, Completion<void> done)
{
    // Each handler moves done, which is fine because std::visit runs exactly one of them. There is
    // no catch-all, so a new command alternative needs its own handler here.
    std::visit(Overloaded{
                   [&](RemoteCommand::Play) { transport(MediaCommand::play, std::move(done)); },
                   [&](RemoteCommand::Pause) { transport(MediaCommand::pause, std::move(done)); },
                   [&](RemoteCommand::TogglePlayPause) {
                       transport(MediaCommand::togglePlayPause, std::move(done));
                   },
                   [&](RemoteCommand::Stop) { transport(MediaCommand::stop, std::move(done)); },
                   [&](RemoteCommand::Next) { transport(MediaCommand::next, std::move(done)); },
                   [&](RemoteCommand::Previous) { transport(MediaCommand::previous, std::move(done)); },
                   [&](RemoteCommand::Skip c) { skip(c.seconds, std::move(done)); },
                   [&](RemoteCommand::Seek c) { seek(c.to, std::move(done)); },
                   [&](RemoteCommand::SetVolume c) {
                       m_volume->setVolume(unitClamp(c.level), std::move(done));
                   },
                   [&](RemoteCommand::AdjustVolume c) { adjustVolume(c.delta, std::move(done)); },
                   [&](RemoteCommand::SetMuted c) { m_volume->setMuted(c.muted, std::move(done)); },
               },
               command.value);
}

void CommandExecutor::currentState(Completion<RemoteState> done)
{
    // Shared by the three callbacks below, which may finish in any order. The counter is a plain
    // int, so it relies on all completions running on the executor's one thread.
    struct Readings {
        std::optional<Result<SessionReading>> session;
        std::optional<double> volume;
        std::optional<bool> muted;
        // Starts at the full count rather than growing with each call, so a backend that completes
        // at once cannot finish the state early. It must equal the number of readings started
        // below.
        int outstanding = 3;
    };
    auto readings = std::make_shared<Readings>();

    auto complete = [this, readings, done = std::move(done)] {
        if (--readings->outstanding > 0)
            return;
        // Set by now, since each callback stores its reading before it calls complete and the
        // count has reached zero.
        const Result<SessionReading> &session = *readings->session;
        if (!session.ok())
            return done(session.error());
        const SessionReading reading = session.value();
        auto build = [this, reading, readings, done](std::optional<NowPlayingInfo> nowPlaying) {
            RemoteState state;
            state.nowPlaying = std::move(nowPlaying);
            state.volume = readings->volume.value_or(0);
            state.muted = readings->muted.value_or(false);
            // Lets a controller tell a real level of 0 from a failed reading, which also shows as
            // 0.
            state.volumeAvailable = readings->volume.has_value();
            state.ignoredApp = reading.ignored;
            state.fallbackControl = fallbackTarget(reading).has_value();
            done(std::move(state));
        };
        // An ignored session carries no info, so what plays is asked of the fallback instead. A
        // value from fallbackTarget also guarantees that m_fallback is not null.
        if (const std::optional<QString> app = fallbackTarget(reading); app && !reading.info)
            m_fallback->nowPlaying(*app, std::move(build));
        else
            build(reading.info);
    };

    // All three start before any is awaited; the last to finish completes the state.
    activeSession([readings, complete](Result<SessionReading> session) mutable {
        readings->session = std::move(session);
        complete();
    });
    m_volume->volume([readings, complete](Result<double> level) mutable {
        if (level.ok())
            readings->volume = level.value();
        complete();
    });
    m_volume->isMuted([readings, complete](Result<bool> muted) mutable {
        if (muted.ok())
            readings->muted = muted.value();
        complete();
    });
}

// Reads the session and applies the ignore list. No session gives an empty reading, and an ignored
// application gives its identifier alone, so its track info never reaches the callers.
void CommandExecutor::activeSession(Completion<SessionReading> done)
{
    m_player->nowPlaying([this, done = std::move(done)](Result<std::optional<NowPlayingInfo>> info) {
        if (!info.ok())
            return done(info.error());
        if (!info.value())
            return done(SessionReading{});
        if (m_ignoredApps().contains(info.value()->bundleIdentifier))
            return done(SessionReading{std::nullopt, info.value()->bundleIdentifier});
        done(SessionReading{std::move(info).value(), std::nullopt});
    });
}

// Gives skip and seek the info of a usable player, or the error that fits. An ignored session with
// a fallback fails as unsupported, because a player that only toggles cannot change position;
// without one it counts as no active player.
void CommandExecutor::requirePlayer(Completion<NowPlayingInfo> done)
{
    activeSession([this, done = std::move(done)](Result<SessionReading> session) {
        if (!session.ok())
            return done(session.error());
        if (session->info)
            return done(*session->info);
        if (fallbackTarget(session.value()))
            return done(Error(RemoteError::fallbackUnsupported()));
        done(Error(RemoteError::noActivePlayer()));
    });
}

// Sends the command to the session's own player when that is usable, and turns to the fallback
// only when an ignored application holds the session.
void CommandExecutor::transport(MediaCommand command, Completion<void> done)
{
    activeSession([this, command, done = std::move(done)](Result<SessionReading> session) {
        if (!session.ok())
            return done(session.error());
        if (session->info)
            return m_player->send(command, done);
        const std::optional<QString> app = fallbackTarget(session.value());
        if (!app)
            return done(Error(RemoteError::noActivePlayer()));
        switch (command) {
        case MediaCommand::play:
        case MediaCommand::pause:
        case MediaCommand::togglePlayPause:
            // The fallback can only toggle, so all three become the same toggle.
            return m_fallback->togglePlayPause(*app, done);
        // A toggle cannot stand in for these, so they are refused without touching the fallback.
        case MediaCommand::stop:
        case MediaCommand::next:
        case MediaCommand::previous:
            return done(Error(RemoteError::fallbackUnsupported()));
        }
    });
}

// Works out an absolute target from the position estimated for this moment. At 195 of 200,
// skipping 15 gives 210 and seeks to 200; at 10, skipping -15 gives -5 and seeks to 0.
void CommandExecutor::skip(double seconds, Completion<void> done)
{
    requirePlayer([this, seconds, done = std::move(done)](Result<NowPlayingInfo> info) {
        if (!info.ok())
            return done(info.error());
        // The unchecked read of duration below relies on this test having passed.
        if (!info->isSeekable())
            return done(Error(RemoteError::positionUnavailable()));
        const std::optional<double> position = info->estimatedElapsed(m_now());
        if (!position)
            return done(Error(RemoteError::positionUnavailable()));
        m_player->seek(clampToDuration(*position + seconds, *info->duration), done);
    });
}

void CommandExecutor::seek(double to, Completion<void> done)
{
    requirePlayer([this, to, done = std::move(done)](Result<NowPlayingInfo> info) {
        if (!info.ok())
            return done(info.error());
        if (!info->isSeekable())
            return done(Error(RemoteError::positionUnavailable()));
        m_player->seek(clampToDuration(to, *info->duration), done);
    });
}

// Reads the current level and sets the bounded sum: 0.95 plus 0.1 sets 1. When the reading fails,
// nothing is set.
void CommandExecutor::adjustVolume(double delta, Completion<void> done)
{
    m_volume->volume([this, delta, done = std::move(done)](Result<double> level) {
        if (!level.ok())
            return done(level.error());
        m_volume->setVolume(unitClamp(level.value() + delta), done);
    });
}

// Callers may use m_fallback unchecked once this returns a value. The configured application may
// itself be absent, and then no fallback applies either.
std::optional<QString> CommandExecutor::fallbackTarget(const SessionReading &session) const
{
    if (!session.ignored || !m_fallback)
        return std::nullopt;
    return m_fallbackApp();
}

} // namespace quenlark
