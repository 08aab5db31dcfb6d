/*
 * Checks how a state is turned into text. StateFormat::fields() makes a JSON object from a
 * RemoteState, the receiver's name and the time of reading; a parsed template or the default table
 * then renders that object. Position depends on the time handed in, so the tests choose it to move
 * playback on by an exact amount.
 */
#include "StateFormat.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace quenlark;

namespace {

// The moment the state's position was taken; a later time given to fields() counts as playback
// since then.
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
    // 64.5 s shows as 1:04, the half second dropped. 3725 s is 3600 + 120 + 5, so 1:02:05; the
    // hours appear only when there are some. Spaces inside the braces do not matter.
    const std::vector<std::pair<QString, QString>> cases = {
        {"{{artist}} - {{title}}", "Sox - Tone"},
        {"{{status}} on {{receiver}} by {{player}}", "Playing on Den by mpv"},
        {"{{position}}/{{duration}}", "1:04/1:02:05"},
        {"{{ volume }} {{muted}}", "0.5 false"},
        {"no fields", "no fields"},
        // playerctl's names; the album is never sent.
        {"{{xesam:artist}} - {{xesam:title}} [{{mpris:length}}] {{playerName}}", "Sox - Tone [1:02:05] mpv"},
        {"[{{album}}{{xesam:album}}]", "[]"},
    };
    // The dereference relies on each pattern above being well formed, since parsing one can fail.
    for (const auto &[pattern, expected] : cases)
        EXPECT_EQ(StateFormat::parse(pattern)->render(fields), expected) << pattern.toStdString();
}

TEST(StateFormat, NothingPlayingLeavesFieldsEmptyAndJsonNull)
{
    RemoteState state;
    // Takes the value away from `volume` alone: below it is null in the JSON, while `muted` still
    // reads false.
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
    const QJsonObject fields = StateFormat::fields(state, "Den", readAt.addSecs(30));
    // At rate 0 the 30 s add nothing; a playing state would have reached 92.5.
    EXPECT_DOUBLE_EQ(fields.value("position").toDouble(), 62.5);
    EXPECT_EQ(fields.value("status").toString(), "Paused");
}

// A float volume or an extrapolated position reads as people write it, in the
// fields that JSON prints and in the text alike.
TEST(StateFormat, NumbersHaveAtMostSixDecimalsAndNoFloatNoise)
{
    RemoteState state = playingState();
    state.volume = 0.54998779296875; // 36044 of PulseAudio's 65536 steps
    state.nowPlaying->elapsedTime = 10.001683937000001;
    // The position becomes 10.001683937 + 2 = 12.001683937, which at six decimals is 12.001684.
    const QJsonObject fields = StateFormat::fields(state, "Den", readAt.addSecs(2));
    EXPECT_EQ(QJsonDocument(QJsonObject{{"volume", fields.value("volume")}, {"position", fields.value("position")}})
                  .toJson(QJsonDocument::Compact),
              R"({"position":12.001684,"volume":0.55})");
    // Widening 0.2f to a double brings out the float's error, about 0.200000003, which six
    // decimals remove. 1e-7 rounds to nothing and has to print as a plain 0, without an exponent
    // or trailing zeros.
    const std::vector<std::pair<double, QString>> cases = {
        {double(0.2f), "0.2"},
        {double(0.55f), "0.55"},
        {12.001683937000001, "12.001684"},
        {30, "30"},
        {0, "0"},
        {1e-7, "0"},
    };
    for (const auto &[value, text] : cases)
        EXPECT_EQ(StateFormat::number(value), text) << value;
    EXPECT_EQ(StateFormat::parse("{{volume}}")->render(fields), "0.55");
    state.volume = 0.2f;
    // Compared exactly: the field must hold the double closest to 0.2, not the widened float, or
    // the JSON would print the extra digits.
    EXPECT_EQ(StateFormat::fields(state, "Den", readAt).value("volume").toDouble(), 0.2);
}
