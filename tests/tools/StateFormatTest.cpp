/*
 * Checks how a receiver's state is turned into text. StateFormat::fields() first reduces the
 * state, the receiver's name and the current time to a JSON object; a format, either parsed from a
 * template or the default table, then renders that object. Time is passed in, so positions that
 * advance during playback can be checked exactly.
 */
#include "StateFormat.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace quenlark;

namespace {

const QDateTime readAt = QDateTime(QDate(2026, 12, 18), QTime(14, 0, 0), Qt::UTC);

RemoteState playingState()
{
    RemoteState state;
    state.nowPlaying = NowPlayingInfo{.bundleIdentifier = "mpv", .title = "Tone", .artist = "Sox", .playing = true,
                                      .elapsedTime = 62.5, .duration = 3725, .playbackRate = 1, .timestamp = readAt};
    state.volume = 0.5;
    return state;
}

} // namespace

TEST(StateFormat, TemplatesShowFieldsAsPlayersDo)
{
    // Two seconds after the reading, while playing: 64.5 s.
    const QJsonObject fields = StateFormat::fields(playingState(), "Den", readAt.addSecs(2));
    // Positions drop the fraction, so 64.5 s reads 1:04. Hours appear when needed: 3725 s is 3600
    // + 120 + 5, or 1:02:05. Spaces inside the braces are ignored.
    const std::vector<std::pair<QString, QString>> cases = {
        {"{{artist}} - {{title}}", "Sox - Tone"},
        {"{{status}} on {{receiver}} by {{player}}", "Playing on Den by mpv"},
        {"{{position}}/{{duration}}", "1:04/1:02:05"},
        {"{{ volume }} {{muted}}", "0.50 false"},
        {"no fields", "no fields"},
    };
    for (const auto &[pattern, expected] : cases)
        EXPECT_EQ(StateFormat::parse(pattern)->render(fields), expected) << pattern.toStdString();
}

TEST(StateFormat, NothingPlayingLeavesFieldsEmptyAndJsonNull)
{
    RemoteState state;
    // Makes the volume null, while muted keeps its value of false.
    state.volumeAvailable = false;
    const QJsonObject fields = StateFormat::fields(state, "Den", readAt);
    EXPECT_EQ(StateFormat::parse("[{{status}}|{{title}}|{{position}}|{{volume}}]")->render(fields), "[Stopped|||]");
    EXPECT_EQ(QJsonDocument(fields).toJson(QJsonDocument::Compact),
              R"({"artist":null,"duration":null,"muted":false,"player":null,"position":null,"receiver":"Den","status":"Stopped","title":null,"volume":null})");
    // The table leaves out what has no value.
    EXPECT_EQ(StateFormat().render(fields), "receiver Den\nstatus   Stopped\nmuted    false");
}

TEST(StateFormat, APausedPositionStaysWhereItWasRead)
{
    RemoteState state = playingState();
    state.nowPlaying->playing = false;
    state.nowPlaying->playbackRate = 0;
    // Thirty seconds later the position is still 62.5, as a rate of 0 adds nothing.
    const QJsonObject fields = StateFormat::fields(state, "Den", readAt.addSecs(30));
    EXPECT_DOUBLE_EQ(fields.value("position").toDouble(), 62.5);
    EXPECT_EQ(fields.value("status").toString(), "Paused");
}
