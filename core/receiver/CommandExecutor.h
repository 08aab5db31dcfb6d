#pragma once

#include "protocol/Error.h"
#include "protocol/MediaCommand.h"
#include "protocol/NowPlayingInfo.h"
#include "protocol/RemoteCommand.h"
#include "protocol/RemoteState.h"
#include "receiver/FallbackPlayerBackend.h"
#include "receiver/NowPlayingBackend.h"
#include "receiver/VolumeBackend.h"

#include <QDateTime>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quenlark {

// Carries out controllers' commands on the receiver's backends and reads the
// state that controllers see. Confined to one thread; its completions run on
// it. While one operation waits on a backend another may start, so backends
// must accept concurrent calls. Every continuation of an operation waits in a
// backend, and the executor owns its backends: destroying it destroys them,
// and they drop what is pending, so no completion comes afterwards.
class CommandExecutor {
public:
    // Asked on every use, so that a change of the settings applies to the next
    // command or reading. May be called from any thread.
    using IgnoredApps = std::function<QSet<QString>()>;
    using FallbackApp = std::function<std::optional<QString>()>;
    using Clock = std::function<QDateTime()>;

    // `fallback` may be null: then no fallback applies at all.
    CommandExecutor(std::unique_ptr<NowPlayingBackend> player, std::unique_ptr<VolumeBackend> volume,
                    IgnoredApps ignoredApps, FallbackApp fallbackApp,
                    std::unique_ptr<FallbackPlayerBackend> fallback,
                    Clock now = &QDateTime::currentDateTimeUtc);
    CommandExecutor(const CommandExecutor &) = delete;
    CommandExecutor &operator=(const CommandExecutor &) = delete;

    // Completes when the backend call has; fails with a RemoteError or with the
    // backend's own error, unchanged.
    void execute(const RemoteCommand &command, Completion<void> done);

    // Reads the session, volume and mute together. Fails only when the session
    // reading fails; a failed volume or mute reading counts as absent.
    void currentState(Completion<RemoteState> done);

private:
    // At most one of the two is present: the playing application's info, or the
    // bundle identifier of an ignored application that holds the session.
    struct SessionReading {
        std::optional<NowPlayingInfo> info;
        std::optional<QString> ignored;
        friend bool operator==(const SessionReading &, const SessionReading &) = default;
    };

    void activeSession(Completion<SessionReading> done);
    void requirePlayer(Completion<NowPlayingInfo> done);
    void transport(MediaCommand command, Completion<void> done);
    void skip(double seconds, Completion<void> done);
    void seek(double to, Completion<void> done);
    void adjustVolume(double delta, Completion<void> done);

    // The application the fallback drives, when the fallback applies to `session`.
    std::optional<QString> fallbackTarget(const SessionReading &session) const;

    std::unique_ptr<NowPlayingBackend> m_player;
    std::unique_ptr<VolumeBackend> m_volume;
    IgnoredApps m_ignoredApps;
    FallbackApp m_fallbackApp;
    std::unique_ptr<FallbackPlayerBackend> m_fallback;
    Clock m_now;
};

} // namespace quenlark
