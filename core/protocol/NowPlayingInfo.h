#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace quenlark {

// What plays on the receiver.
struct NowPlayingInfo {
    // Every member has a default, so that a value can be built naming only
    // the fields it has.
    QString bundleIdentifier = {};
    std::optional<QString> title = {};
    std::optional<QString> artist = {};
    bool playing = false;
    std::optional<double> elapsedTime = {};  // seconds, valid at `timestamp`
    std::optional<double> duration = {};     // seconds
    std::optional<double> playbackRate = {}; // 1 is normal speed
    std::optional<QDateTime> timestamp = {}; // when `elapsedTime` was read
    std::optional<QString> artworkID = {};
    std::optional<QByteArray> artworkData = {}; // raw cover from the backend; never sent

    bool isSeekable() const;

    // The position at `now`, extrapolated from the last reading while playing.
    std::optional<double> estimatedElapsed(const QDateTime &now) const;

    friend bool operator==(const NowPlayingInfo &, const NowPlayingInfo &) = default;
};

} // namespace quenlark
