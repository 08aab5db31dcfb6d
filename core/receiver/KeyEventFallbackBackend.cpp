/*
 * Toggles an application by pressing space in one of its windows, and passes questions about what
 * plays to a Plex lookup. A toggle opens its own display connection for the length of the call and
 * completes before it returns. It walks the application's processes in the order given and stops
 * at the first one that owns a window.
 */
#include "receiver/KeyEventFallbackBackend.h"

#include "receiver/ApplicationProcesses.h"
#include "receiver/X11Display.h"

#include <QCoreApplication>
#include <QUrl>

namespace quenlark {

KeyEventFallbackBackend::KeyEventFallbackBackend(std::function<std::optional<QString>()> plexToken)
    : KeyEventFallbackBackend(std::make_shared<PlexSessionLookup>(
          QUrl(QStringLiteral("http://127.0.0.1:32400")), std::move(plexToken)))
{
}

KeyEventFallbackBackend::KeyEventFallbackBackend(std::shared_ptr<PlexSessionLookup> plex)
    : m_plex(std::move(plex))
{
}

void KeyEventFallbackBackend::togglePlayPause(const QString &bundleIdentifier, Completion<void> done)
{
    const std::unique_ptr<X11Display> display = X11Display::open();
    if (!display || !display->hasXTest())
        return done(Error(RemoteError::accessibilityNeeded()));

    const QList<X11Display::TopLevelWindow> windows = display->topLevelWindows();
    for (std::int64_t pid : ApplicationProcesses::of(bundleIdentifier)) {
        // A shown window first; a minimised one still takes the key.
        const X11Display::TopLevelWindow *target = nullptr;
        for (const X11Display::TopLevelWindow &window : windows) {
            // Among windows of one process, a viewable one displaces only a target that is not
            // viewable. With A hidden, B and C viewable, in that order, A is taken, then B
            // replaces it, and C changes nothing.
            if (window.pid == pid && (!target || (window.viewable && !target->viewable)))
                target = &window;
        }
        if (!target)
            continue;
        if (!display->pressSpace(target->id))
            return done(Error(Failure{QCoreApplication::translate(
                "quenlark::KeyEventFallbackBackend", "The display did not accept the key press.")}));
        return done(Result<void>{});
    }
    done(Error(RemoteError::fallbackNotRunning()));
}

void KeyEventFallbackBackend::nowPlaying(const QString &bundleIdentifier, Lookup<NowPlayingInfo> done)
{
    // The pointer constructor accepts null, so an absent lookup also answers with no item.
    if (bundleIdentifier != PlexSessionLookup::bundleIdentifier || !m_plex)
        return done(std::nullopt);
    m_plex->nowPlaying(std::move(done));
}

} // namespace quenlark
