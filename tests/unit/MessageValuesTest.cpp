/*
 * Runs tables of cases against the protocol's value types: when a playing item can be seeked, how
 * its position is estimated, when artwork is carried from one state to the next, and how commands
 * map to integers. The two helpers build items and states with fixed filler, so that a case
 * differs from its neighbour only in what it tests. Time enters as an argument, so no result
 * depends on the clock.
 */
#include "protocol/MediaCommand.h"
#include "protocol/RemoteState.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

using namespace quenlark;

namespace {

const QDateTime now(QDate(2024, 3, 1), QTime(12, 0, 0), Qt::UTC);

// A null title or artist leaves that field unset, which the cases about absent values rely on.
NowPlayingInfo item(const char *title, const char *artist, std::optional<QString> artworkID = std::nullopt)
{
    NowPlayingInfo info{.bundleIdentifier = "X", .playing = true, .artworkID = std::move(artworkID)};
    if (title)
        info.title = title;
    if (artist)
        info.artist = artist;
    return info;
}

RemoteState stateOf(std::optional<NowPlayingInfo> info)
{
    // The two fixed values are equal in all states built here, so a comparison of two states turns
    // on the item alone.
    return RemoteState{std::move(info), 0.5, false};
}

} // namespace

TEST(NowPlayingInfo, IsSeekableOnlyWithAPositiveDuration)
{
    // NaN compares false with everything, so it must end up as not seekable, while 0.001 shows
    // that there is no minimum length.
    const std::pair<std::optional<double>, bool> cases[] = {
        {std::nullopt, false}, {0.0, false}, {-1.0, false}, {std::nan(""), false}, {0.001, true}, {215.0, true},
    };
    for (const auto &[duration, seekable] : cases) {
        // The -999 only labels the absent duration in a failure message; it is never passed to the
        // code under test.
        SCOPED_TRACE(duration ? *duration : -999);
        EXPECT_EQ(NowPlayingInfo{.duration = duration}.isSeekable(), seekable);
    }
}

TEST(NowPlayingInfo, EstimatedElapsedExtrapolatesWhilePlaying)
{
    // The estimate is elapsed plus rate times the age of the timestamp: 10 + 2 * 4 s = 18. An
    // absent rate counts as 1, and a timestamp 3 s ahead leaves 10 rather than going back to 7.
    const struct {
        const char *name;
        std::optional<double> elapsed;
        bool playing;
        std::optional<double> rate;
        std::optional<QDateTime> timestamp;
        std::optional<double> expected;
    } cases[] = {
        {"playing, rate absent", 10, true, std::nullopt, now.addSecs(-4), 14},
        {"paused", 10, false, std::nullopt, now.addSecs(-4), 10},
        {"timestamp in the future", 10, true, std::nullopt, now.addSecs(3), 10},
        {"rate 2", 10, true, 2, now.addSecs(-4), 18},
        {"rate 0.5, a fraction of a second", 10, true, 0.5, now.addMSecs(-1500), 10.75},
        {"elapsed absent", std::nullopt, true, 1, now.addSecs(-4), std::nullopt},
        {"timestamp absent", 10, true, 1, std::nullopt, 10},
        {"timestamp not valid", 10, true, 1, QDateTime(), 10},
        {"not limited to the duration", 200, true, 1, now.addSecs(-100), 300},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The duration stays at 250 so that the last case, 200 + 100 = 300, runs past it.
        NowPlayingInfo info{.bundleIdentifier = "b", .playing = c.playing, .elapsedTime = c.elapsed,
                            .duration = 250, .playbackRate = c.rate, .timestamp = c.timestamp};
        EXPECT_EQ(info.estimatedElapsed(now), c.expected);
    }
}

TEST(RemoteState, KeepingArtworkCarriesTheIdOfTheSameItemOnly)
{
    const RemoteState previous = stateOf(item("T", "R", "A1"));
    const struct {
        const char *name;
        std::optional<RemoteState> previous;
        RemoteState next;
        std::optional<QString> artworkID;
    } cases[] = {
        {"same item without an id", previous, stateOf(item("T", "R")), "A1"},
        {"other title", previous, stateOf(item("T2", "R")), std::nullopt},
        {"other artist", previous, stateOf(item("T", "R2")), std::nullopt},
        {"artist now absent", previous, stateOf(item("T", nullptr)), std::nullopt},
        {"its own id", previous, stateOf(item("T", "R", "A2")), "A2"},
        {"no previous state", std::nullopt, stateOf(item("T", "R")), std::nullopt},
        {"nothing played before", stateOf(std::nullopt), stateOf(item("T", "R")), std::nullopt},
        {"both absent title and artist", stateOf(item(nullptr, nullptr, "A3")), stateOf(item(nullptr, nullptr)), "A3"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const RemoteState kept = c.next.keepingArtwork(c.previous);
        // Starting from a copy of the next state makes the comparison also prove that nothing but
        // the artwork id changed. The dereference needs an item in every row's next state, so the
        // case without one is checked after the loop.
        RemoteState expected = c.next;
        expected.nowPlaying->artworkID = c.artworkID;
        EXPECT_TRUE(kept == expected);
    }

    NowPlayingInfo otherApp = item("T", "R");
    otherApp.bundleIdentifier = "Y";
    EXPECT_FALSE(stateOf(otherApp).keepingArtwork(previous).nowPlaying->artworkID.has_value());
    EXPECT_TRUE(stateOf(std::nullopt).keepingArtwork(previous) == stateOf(std::nullopt));
}

TEST(MediaCommand, ConvertsToAndFromItsNumber)
{
    // The numbers are written out so that reordering the enumerators fails here.
    const std::pair<int, MediaCommand> cases[] = {
        {0, MediaCommand::play}, {1, MediaCommand::pause}, {2, MediaCommand::togglePlayPause},
        {3, MediaCommand::stop}, {4, MediaCommand::next},  {5, MediaCommand::previous},
    };
    for (const auto &[number, command] : cases) {
        EXPECT_EQ(mediaCommandFromInt(number), command);
        EXPECT_EQ(toInt(command), number);
    }
    // Covers both direct neighbours of the range 0 to 5 and the extremes of int.
    for (int outside : {-1, 6, INT_MIN, INT_MAX})
        EXPECT_EQ(mediaCommandFromInt(outside), std::nullopt) << outside;
}
