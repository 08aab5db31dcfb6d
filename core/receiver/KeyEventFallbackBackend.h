#pragma once

#include "receiver/FallbackPlayerBackend.h"
#include "receiver/PlexSessionLookup.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quenlark {

// Toggles the fallback application by sending its top-level window one press
// and release of the space key over X11, without moving the input focus; for
// the Plex desktop player it also asks the local Plex Media Server what plays.
//
// The key goes to the window with XSendEvent: XTEST would inject into the
// server's input stream, which reaches whatever window has the focus. The
// display having XTEST stands for the permission to send synthetic input.
class KeyEventFallbackBackend : public FallbackPlayerBackend {
public:
    // Asks the Plex Media Server at 127.0.0.1:32400 with the token of the moment.
    explicit KeyEventFallbackBackend(std::function<std::optional<QString>()> plexToken);
    // `plex` answers this backend's callers, so it goes with the backend:
    // its pending lookups are dropped together.
    explicit KeyEventFallbackBackend(std::shared_ptr<PlexSessionLookup> plex);

    // accessibilityNeeded without a display with XTEST (checked first);
    // fallbackNotRunning when no process of the application (ApplicationProcesses)
    // has a top-level window there. With several, the lowest process id with a
    // window is toggled. The key is the one the display maps to the space keysym.
    void togglePlayPause(const QString &bundleIdentifier, Completion<void> done) override;

    void nowPlaying(const QString &bundleIdentifier, Lookup<NowPlayingInfo> done) override;

private:
    std::shared_ptr<PlexSessionLookup> m_plex;
};

} // namespace quenlark
