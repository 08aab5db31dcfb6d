/*
 * Tests when a sent command counts as carried out, judged by the states that arrive after it. Each
 * sequence builds a CommandConfirmation from the command, the state before it and the time of
 * sending, then feeds states to observe(), which answers true once the wait is over. A first state
 * ends the wait only when it shows an effect that was not there before; otherwise the second one
 * does. The object counts what it has seen, so every sequence needs a fresh one.
 */
#include "CommandConfirmation.h"

#include <gtest/gtest.h>

using namespace quenlark;

namespace {

// One fixed instant is both the time of sending and the time of reading, so no playback time
// passes between them unless a test adds some.
const QDateTime sentAt = QDateTime(QDate(2026, 12, 18), QTime(14, 0, 0), Qt::UTC);

RemoteState playing(const QString &title = "One", double elapsed = 50, bool isPlaying = true)
{
    RemoteState state;
    // The rate drops to 0 together with the playing flag, so a paused state does not describe a
    // position that still moves.
    state.nowPlaying = NowPlayingInfo{.bundleIdentifier = "mpv", .title = title, .playing = isPlaying,
                                      .elapsedTime = elapsed, .duration = 300,
                                      .playbackRate = isPlaying ? 1.0 : 0.0, .timestamp = sentAt};
    state.volume = 0.5;
    return state;
}

// The state comes in by value, so the change lands on a copy and the caller's state stays as it
// was.
RemoteState with(RemoteState state, const std::function<void(RemoteState &)> &change)
{
    change(state);
    return state;
}

} // namespace

// A state that shows the command's effect ends the wait at once; one that
// does not leaves it to the second state.
TEST(CommandConfirmation, TheFirstStateCountsOnlyWhenItShowsTheEffect)
{
    struct Case {
        const char *name;
        GivenCommand command;
        RemoteState before;
        RemoteState showing;
        RemoteState notShowing;
    };
    const RemoteState paused = playing("One", 50, false);
    // Positions need not match exactly: a seek to 120 is shown by 119.2, and a skip of 30 from 50
    // by 80.6. Targets out of range count at its edge: a seek to 900 in a track of 300 s is shown
    // by 299.5, a skip of -60 from 50 by 0, and a volume of 7 by 1.
    const std::vector<Case> cases = {
        {"play", {UserCommand::play}, paused, playing(), paused},
        {"pause", {UserCommand::pause}, playing(), paused, playing()},
        {"toggle", {UserCommand::playPause}, playing(), paused, playing()},
        {"stop", {UserCommand::stop}, playing(), RemoteState{}, playing()},
        {"next", {UserCommand::next}, playing("One"), playing("Two", 0), playing("One")},
        {"seek", {UserCommand::seek, 120}, playing(), playing("One", 119.2), playing()},
        {"seek past the end", {UserCommand::seek, 900}, playing(), playing("One", 299.5), playing()},
        {"skip", {UserCommand::forward10, 30}, playing(), playing("One", 80.6), playing("One", 50)},
        {"skip back", {UserCommand::back20, -60}, playing(), playing("One", 0), playing("One", 50)},
        {"set volume", {UserCommand::setVolume, 0.3}, playing(), with(playing(), [](auto &s) { s.volume = 0.3; }), playing()},
        {"set volume clamped", {UserCommand::setVolume, 7}, playing(), with(playing(), [](auto &s) { s.volume = 1; }), playing()},
        {"adjust volume", {UserCommand::volumeDown, -0.1}, playing(), with(playing(), [](auto &s) { s.volume = 0.4; }), playing()},
        {"mute", {UserCommand::mute}, playing(), with(playing(), [](auto &s) { s.muted = true; }), playing()},
        {"unmute", {UserCommand::unmute}, with(playing(), [](auto &s) { s.muted = true; }), playing(),
         with(playing(), [](auto &s) { s.muted = true; })},
    };
    for (const Case &c : cases) {
        CommandConfirmation shown(c.command, c.before, sentAt);
        EXPECT_TRUE(shown.expectsVisibleEffect()) << c.name;
        EXPECT_TRUE(shown.observe(c.showing, sentAt)) << c.name;

        // The same unchanged state goes in twice, so only its being the second can end the wait.
        CommandConfirmation notShown(c.command, c.before, sentAt);
        EXPECT_FALSE(notShown.observe(c.notShowing, sentAt)) << c.name;
        EXPECT_TRUE(notShown.observe(c.notShowing, sentAt)) << c.name << ": the second state is the batch's";
    }
}

// When the state before already shows the effect, any state would: only the
// second one, or quiet after the first, tells that the command ran.
TEST(CommandConfirmation, AnEffectAlreadyInPlaceWaitsForTheBatchState)
{
    const RemoteState paused = playing("One", 50, false);
    CommandConfirmation pause({UserCommand::pause}, paused, sentAt);
    EXPECT_FALSE(pause.expectsVisibleEffect());
    EXPECT_FALSE(pause.quiet()) << "quiet before any state is no answer";
    EXPECT_FALSE(pause.observe(paused, sentAt));
    EXPECT_TRUE(pause.quiet());

    // With nothing playing there is no track for "next" to replace, so no effect can be expected.
    RemoteState nothing;
    CommandConfirmation next({UserCommand::next}, nothing, sentAt);
    EXPECT_FALSE(next.expectsVisibleEffect());
    EXPECT_FALSE(next.observe(nothing, sentAt));
    EXPECT_TRUE(next.observe(nothing, sentAt));
}

TEST(CommandConfirmation, SkipCountsTheTimePlayedSinceSending)
{
    CommandConfirmation skip({UserCommand::forward10, 10}, playing("One", 50), sentAt);
    // Read 4 s after sending: 50 + 10 + 4.
    const QDateTime later = sentAt.addSecs(4);
    RemoteState landed = playing("One", 64);
    // The timestamp has to move with the reading: left at sentAt, 64 would be the position at
    // sending, not 4 s after it.
    landed.nowPlaying->timestamp = later;
    EXPECT_TRUE(skip.observe(landed, later));
}
