/*
 * Fills in a missing artwork id from the preceding state when app, title and artist all match.
 */
#include "protocol/RemoteState.h"

namespace quenlark {

RemoteState RemoteState::keepingArtwork(const std::optional<RemoteState> &previous) const
{
    if (!previous || !previous->nowPlaying || !nowPlaying || nowPlaying->artworkID)
        return *this;
    const NowPlayingInfo &before = *previous->nowPlaying;
    // Two absent titles or artists compare equal, so the app alone may decide.
    if (before.bundleIdentifier != nowPlaying->bundleIdentifier || before.title != nowPlaying->title
        || before.artist != nowPlaying->artist)
        return *this;
    RemoteState kept = *this;
    kept.nowPlaying->artworkID = before.artworkID;
    return kept;
}

} // namespace quenlark
