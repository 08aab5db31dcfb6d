/*
 * Feeds small session documents to PlexSessionLookup::parse and checks first which session it
 * chooses, then what it makes of that session. The choice looks at the player's address and state;
 * the conversion fills a NowPlayingInfo and picks a thumbnail path. The first table compares only
 * titles, because a title is enough to tell the sessions apart, while the second compares the
 * whole result. The helpers build the surrounding XML and the expected values, so each case shows
 * only what matters to it.
 */
#include "receiver/PlexSessionLookup.h"

#include <gtest/gtest.h>

using namespace quenlark;

namespace {

using Found = PlexSessionLookup::Found;

// Supplies the closed root element, so the cases hold only its children. The malformed case writes
// its own document because it needs the root left open.
QByteArray sessions(const QByteArray &items)
{
    return "<MediaContainer>" + items + "</MediaContainer>";
}

// Builds the fields shared by the expected results. The rate follows the state, 1 when playing and
// 0 when paused, and whatever is not set here keeps its default and is expected that way.
NowPlayingInfo info(std::optional<QString> title, bool playing)
{
    NowPlayingInfo i;
    i.bundleIdentifier = QStringLiteral("tv.plex.desktop");
    i.title = std::move(title);
    i.playing = playing;
    i.playbackRate = playing ? 1 : 0;
    return i;
}

} // namespace

TEST(PlexSessionLookup, PicksTheFirstPlayingLocalSessionElseTheFirstPausedOne)
{
    struct Case {
        const char *name;
        QByteArray items;
        std::optional<QString> title; // of the chosen session; absent for none
    };
    const Case cases[] = {
        {"another computer's player is ignored even when it alone plays",
         R"(<Video title="Remote"><Player address="192.168.1.20" state="playing"/></Video>)", std::nullopt},
        {"paused first, playing second: the playing one",
         R"(<Video title="P"><Player address="127.0.0.1" state="paused"/></Video>
            <Video title="Q"><Player address="::1" state="playing"/></Video>)",
         "Q"},
        {"two paused: the first",
         R"(<Video title="P1"><Player address="localhost" state="paused"/></Video>
            <Video title="P2"><Player address="127.0.0.1" state="paused"/></Video>)",
         "P1"},
        {"a remote playing one does not win over a local paused one",
         R"(<Video title="Remote"><Player address="10.0.0.5" state="playing"/></Video>
            <Video title="Local"><Player address="127.0.0.1" state="paused"/></Video>)",
         "Local"},
        {"buffering alone is never chosen",
         R"(<Video title="B"><Player address="127.0.0.1" state="buffering"/></Video>)", std::nullopt},
        {"an item without a player is never chosen", R"(<Video title="N"><Media/></Video>)", std::nullopt},
        {"addresses match exactly",
         R"(<Video title="U"><Player address="LOCALHOST" state="playing"/></Video>
            <Video title="V"><Player address=" 127.0.0.1" state="playing"/></Video>)",
         std::nullopt},
        {"states match exactly",
         R"(<Video title="S"><Player address="127.0.0.1" state="Playing"/></Video>)", std::nullopt},
        {"no sessions", "", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Found> found = PlexSessionLookup::parse(sessions(c.items));
        // Stops here if only one side has a value; the check below can then read the result
        // without a case that expects none reaching it.
        ASSERT_EQ(found.has_value(), c.title.has_value());
        if (found) {
            EXPECT_EQ(found->info.title, c.title);
        }
    }
}

TEST(PlexSessionLookup, TurnsTheChosenSessionIntoNowPlaying)
{
    struct Case {
        const char *name;
        QByteArray item;
        Found found;
    };
    // Takes and returns the info by value, so these helpers can be nested around info() to add
    // just the fields a case needs.
    auto withTimes = [](NowPlayingInfo i, std::optional<double> elapsed, std::optional<double> duration) {
        i.elapsedTime = elapsed;
        i.duration = duration;
        return i;
    };
    auto withArtist = [](NowPlayingInfo i, QString artist) {
        i.artist = std::move(artist);
        return i;
    };
    // A track takes parentThumb before its own thumb. The other items take thumb and then
    // grandparentThumb, and a parentThumb alone gives them nothing. Times arrive in milliseconds
    // and leave in seconds: 500 becomes 0.5, 1500.5 becomes 1.5005 and 3e6 becomes 3000. Text that
    // is no number, as well as nan and inf, leaves the time absent without rejecting the session.
    const Case cases[] = {
        {"a playing track: milliseconds as seconds, the album's thumbnail",
         R"(<Track type="track" title="Song" grandparentTitle="Band" viewOffset="500" duration="750"
                   parentThumb="/album/thumb" thumb="/track/thumb">
              <Player address="127.0.0.1" state="playing"/></Track>)",
         {withArtist(withTimes(info("Song", true), 0.5, 0.75), "Band"), "/album/thumb"}},
        {"a track with only its own thumbnail",
         R"(<Track type="track" title="T" thumb="/track/thumb"><Player address="127.0.0.1" state="paused"/></Track>)",
         {info("T", false), "/track/thumb"}},
        {"an episode: its own thumbnail before the show's",
         R"(<Video type="episode" title="E" grandparentTitle="Show" thumb="/ep/thumb" grandparentThumb="/show/thumb"
                   parentThumb="/season/thumb"><Player address="127.0.0.1" state="paused"/></Video>)",
         {withArtist(info("E", false), "Show"), "/ep/thumb"}},
        {"no type: the show's thumbnail when there is no own one",
         R"(<Video title="M" grandparentThumb="/show/thumb"><Player address="127.0.0.1" state="playing"/></Video>)",
         {info("M", true), "/show/thumb"}},
        {"a movie with only a parent thumbnail has none",
         R"(<Video type="movie" title="F" parentThumb="/p"><Player address="127.0.0.1" state="playing"/></Video>)",
         {info("F", true), std::nullopt}},
        {"a missing duration and an unreadable offset",
         R"(<Video viewOffset="soon"><Player address="127.0.0.1" state="playing"/></Video>)",
         {info(std::nullopt, true), std::nullopt}},
        {"times that are no finite number",
         R"(<Video title="X" viewOffset="nan" duration="inf"><Player address="127.0.0.1" state="playing"/></Video>)",
         {info("X", true), std::nullopt}},
        {"decimal times",
         R"(<Video title="D" viewOffset="1500.5" duration="3e6"><Player address="127.0.0.1" state="paused"/></Video>)",
         {withTimes(info("D", false), 1.5005, 3000), std::nullopt}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing the complete Found also catches a field that was filled although the case does
        // not expect it.
        EXPECT_EQ(PlexSessionLookup::parse(sessions(c.item)), std::optional<Found>(c.found));
    }
}

TEST(PlexSessionLookup, AMalformedDocumentGivesNothing)
{
    // The local playing session is complete and would be chosen, but the root is never closed. An
    // error found after a usable session must still discard it.
    EXPECT_EQ(PlexSessionLookup::parse(
                  R"(<MediaContainer><Video title="A"><Player address="127.0.0.1" state="playing"/></Video>)"),
              std::nullopt);
}
