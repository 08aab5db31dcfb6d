/*
 * Runs the adapter's now-playing backend against real mpv processes and scripted players on a
 * sandbox's bus, and compares each reading with what the players were given to say. The fixture
 * builds a sandbox, the adapter's paths and a backend for each test, in that order, and the test
 * then starts its players. Calls into the backend are asynchronous: the helpers run the event loop
 * until the completion comes, and turn a missing answer into an error. Where a command takes time
 * to show, readings are repeated until the expected state appears or the attempts run out. Two
 * tables at the end feed in malformed metadata and players that answer late or leave the bus.
 */
#include "desktop/ResourcePaths.h"
#include "receiver/AdapterNowPlayingBackend.h"
#include "receiver/AdapterPaths.h"

#include "support/MediaAdapterSandbox.h"
#include "support/ScriptedPlayer.h"
#include "support/Wait.h"

#include <QBuffer>
#include <QDBusObjectPath>
#include <QDateTime>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <limits>
#include <ostream>
#include <functional>

using namespace quenlark;
using namespace quenlark::test;

namespace {

using Reading = Result<std::optional<NowPlayingInfo>>;

// Runs the event loop until `done` is called; a generous net, not a measure.
template <typename T, typename Start>
std::optional<Result<T>> await(Start start)
{
    // An empty optional means that no completion came within 30 s; read() and command() turn it
    // into a "no answer" error.
    return awaitResult<T>(std::move(start), 30s);
}

// Builds the PNG in memory so that the same bytes can be handed to makeTone and later be expected
// in artworkData. The comparison is byte for byte, so the adapter has to pass the picture on
// without encoding it anew.
QByteArray coverImage()
{
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Quotes, a backslash, a tab and a letter outside ASCII: a reading equal to this title shows that
// escaping and encoding hold all the way from the file's tag to the backend.
const QString firstTitle = QStringLiteral("First \"Tone\" \\ \u00FCber\tline");
const QString secondTitle = QStringLiteral("Second Tone");

// The fixture for all the tests here, the parameterised ones included. Its helpers wait for
// completions, so a test body reads as a plain sequence of steps.
class MediaAdapterTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests use sandbox, paths and
    // backend without checking them first.
    void SetUp() override
    {
        QString why;
        sandbox = MediaAdapterSandbox::start(&why);
        ASSERT_TRUE(sandbox) << why.toStdString();
        paths = AdapterPaths::located(ResourcePaths::resourcesFolder());
        ASSERT_TRUE(paths.has_value()) << "the adapter is not in the build's resources folder";
        backend = std::make_unique<AdapterNowPlayingBackend>(*paths);
    }

    // Takes one reading and waits for it. Three outcomes stay distinct: an error, a success
    // without a value (nothing is playing) and a success with a player's information.
    Reading read()
    {
        auto result = await<std::optional<NowPlayingInfo>>([&](auto done) { backend->nowPlaying(done); });
        return result ? std::move(*result) : Reading(Error(Failure{QStringLiteral("no answer")}));
    }

    // Runs one backend call that ends in a plain success or failure. The std::function parameter
    // fixes the completion's type, so a test can pass a generic lambda that starts either send or
    // seek.
    Result<void> command(std::function<void(Completion<void>)> start)
    {
        auto result = await<void>(start);
        return result ? *result : Result<void>(Error(Failure{QStringLiteral("no answer")}));
    }

    // Reads until `accept` holds, the players being slightly behind their commands.
    Reading readUntil(const std::function<bool(const std::optional<NowPlayingInfo> &)> &accept)
    {
        // The first reading is taken at once; up to 100 more follow, 50 ms apart, which adds about
        // 5 s of pauses to the time the readings take.
        Reading last = read();
        // An error is retried like a reading that was not accepted. The ok() check has to come
        // first, because `accept` is given the value, which only a success has.
        for (int attempt = 0; attempt < 100 && !(last.ok() && accept(last.value())); ++attempt) {
            runEventsFor(50ms);
            last = read();
        }
        // The last reading is returned even if `accept` never held, so callers must check again
        // what they waited for. That also lets a failed test show the state it was left with.
        return last;
    }

    // Leaves mpv playing the first of two 300 s tones, only the first having a cover. An ASSERT in
    // a helper returns from the helper alone, so callers wrap this in ASSERT_NO_FATAL_FAILURE to
    // stop as well.
    void startPlaylist()
    {
        const QString first = sandbox->makeTone(QStringLiteral("first"), firstTitle,
                                               QStringLiteral("Ann \u00C5berg"), 300, cover);
        const QString second = sandbox->makeTone(QStringLiteral("second"), secondTitle, QStringLiteral("Bo"), 300);
        ASSERT_FALSE(first.isEmpty());
        ASSERT_FALSE(second.isEmpty());
        ASSERT_NE(sandbox->startPlayer({first, second}), 0);
        // Until mpv has read the tags, it names the item by its file.
        const Reading reading = readUntil([](const auto &info) { return info && info->playing && info->title == firstTitle; });
        ASSERT_TRUE(reading.ok()) << reading.error().description().toStdString();
        ASSERT_TRUE(reading.value().has_value()) << "mpv never showed up on the bus";
    }

    // A scripted player on the sandbox's bus; its bundle identifier is its name.
    std::unique_ptr<ScriptedPlayer> startScripted(const QString &name, ScriptedPlayer::Script script)
    {
        // EXPECT and not ASSERT, since a fatal assertion can only be used in a function returning
        // void. Callers therefore have to check the pointer before they use the player.
        QString why;
        auto player = ScriptedPlayer::start(sandbox->busAddress(), name, std::move(script), &why);
        EXPECT_TRUE(player) << why.toStdString();
        return player;
    }

    // A paused player that answers at once, to show which player a reading chose.
    std::unique_ptr<ScriptedPlayer> startPrompt()
    {
        ScriptedPlayer::Script script;
        script.playbackStatus = QStringLiteral("Paused");
        script.metadata = {{QStringLiteral("xesam:title"), QStringLiteral("Prompt")}};
        return startScripted(QStringLiteral("prompt"), script);
    }

    // Members are destroyed in reverse order, so the backend goes before the sandbox whose bus it
    // reads from. Keep the sandbox declared ahead of the backend.
    std::unique_ptr<MediaAdapterSandbox> sandbox;
    std::optional<AdapterPaths> paths;
    std::unique_ptr<AdapterNowPlayingBackend> backend;
    const QByteArray cover = coverImage();
};

TEST_F(MediaAdapterTest, readsWhatMpvPlays)
{
    ASSERT_NO_FATAL_FAILURE(startPlaylist());
    const Reading reading = read();
    ASSERT_TRUE(reading.ok());
    ASSERT_TRUE(reading.value().has_value());
    const NowPlayingInfo &info = *reading.value();
    EXPECT_EQ(info.bundleIdentifier, "mpv");
    EXPECT_EQ(info.title, firstTitle);
    EXPECT_EQ(info.artist, QStringLiteral("Ann \u00C5berg"));
    EXPECT_TRUE(info.playing);
    // An exact comparison works here: MPRIS gives lengths in microseconds, and 300'000'000 / 1e6
    // is exactly 300.0.
    EXPECT_EQ(info.duration, 300.0);
    EXPECT_EQ(info.playbackRate, 1.0);
    // The tone runs on while the test does, so the position can only be held to the bounds of the
    // track.
    ASSERT_TRUE(info.elapsedTime.has_value());
    EXPECT_GE(*info.elapsedTime, 0.0);
    EXPECT_LT(*info.elapsedTime, 300.0);
    ASSERT_TRUE(info.timestamp.has_value());
    // secsTo is negative for a timestamp ahead of the clock, so the absolute value is what limits
    // the difference both ways.
    EXPECT_LE(std::abs(info.timestamp->secsTo(QDateTime::currentDateTimeUtc())), 60) << "not a reading of now";
    EXPECT_EQ(info.artworkData, cover);
    EXPECT_FALSE(info.artworkID.has_value());
}

TEST_F(MediaAdapterTest, drivesPlayAndPause)
{
    // The playlist starts out playing and every step flips that state: false, true, false, true. A
    // command without effect would leave the previous state in place and fail its step, so keep
    // the alternation when adding steps.
    ASSERT_NO_FATAL_FAILURE(startPlaylist());
    const struct {
        MediaCommand command;
        bool playing;
    } steps[] = {
        {MediaCommand::pause, false},
        {MediaCommand::play, true},
        {MediaCommand::togglePlayPause, false},
        {MediaCommand::togglePlayPause, true},
    };
    for (const auto &step : steps) {
        const auto sent = command([&](auto done) { backend->send(step.command, done); });
        ASSERT_TRUE(sent.ok()) << toInt(step.command) << ": " << sent.error().description().toStdString();
        const Reading reading = readUntil([&](const auto &info) { return info && info->playing == step.playing; });
        ASSERT_TRUE(reading.ok());
        ASSERT_TRUE(reading.value().has_value());
        EXPECT_EQ(reading.value()->playing, step.playing) << toInt(step.command);
        // The rate follows the state: a paused player is expected to read as 0.0, not as the speed
        // it would resume at.
        EXPECT_EQ(reading.value()->playbackRate, step.playing ? 1.0 : 0.0);
    }
}

TEST_F(MediaAdapterTest, movesThroughThePlaylist)
{
    // Each step starts from the track the one before it reached: next goes from the first tone to
    // the second, previous goes back again.
    ASSERT_NO_FATAL_FAILURE(startPlaylist());
    const struct {
        MediaCommand command;
        QString title;
    } steps[] = {
        {MediaCommand::next, secondTitle},
        {MediaCommand::previous, firstTitle},
    };
    for (const auto &step : steps) {
        ASSERT_TRUE(command([&](auto done) { backend->send(step.command, done); }).ok());
        const Reading reading = readUntil([&](const auto &info) { return info && info->title == step.title; });
        ASSERT_TRUE(reading.ok());
        ASSERT_TRUE(reading.value().has_value());
        EXPECT_EQ(reading.value()->title, step.title);
    }
    // The second tone has no cover beside it.
    ASSERT_TRUE(command([&](auto done) { backend->send(MediaCommand::next, done); }).ok());
    // Waiting for the title makes sure that the artwork checked below belongs to the second tone.
    // A cover kept from the first one would show up here.
    const Reading second = readUntil([&](const auto &info) { return info && info->title == secondTitle; });
    ASSERT_TRUE(second.ok() && second.value());
    EXPECT_FALSE(second.value()->artworkData.has_value());
}

TEST_F(MediaAdapterTest, seeksWhereMpvThenReports)
{
    ASSERT_NO_FATAL_FAILURE(startPlaylist());
    // Paused first, so that the position stands still and can be compared with the target however
    // long the readings take.
    ASSERT_TRUE(command([&](auto done) { backend->send(MediaCommand::pause, done); }).ok());
    // The targets go forward, back, to a fraction of a second and to the very start. Neighbours
    // lie far more than the 1.5 s tolerance apart (120.0 and 30.5 differ by 89.5), so the old
    // position cannot pass for the new one.
    for (double target : {120.0, 30.5, 250.0, 0.0}) {
        ASSERT_TRUE(command([&](auto done) { backend->seek(target, done); }).ok()) << target;
        const Reading reading = readUntil([&](const auto &info) {
            return info && info->elapsedTime && std::abs(*info->elapsedTime - target) < 1.5;
        });
        ASSERT_TRUE(reading.ok() && reading.value() && reading.value()->elapsedTime);
        EXPECT_NEAR(*reading.value()->elapsedTime, target, 1.5);
        // Seeking must not set a paused player going again.
        EXPECT_FALSE(reading.value()->playing);
    }
}

TEST_F(MediaAdapterTest, nothingPlaysWithoutAPlayer)
{
    // Having no player is a valid answer: the reading succeeds with an empty value, unlike the
    // missing session bus in selfTestNeedsTheSessionBus, which is an error.
    const Reading reading = read();
    ASSERT_TRUE(reading.ok()) << reading.error().description().toStdString();
    EXPECT_EQ(reading.value(), std::nullopt);

    // A command with no one to receive it is a failure of the adapter, not a success.
    const auto sent = command([&](auto done) { backend->send(MediaCommand::play, done); });
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error(), Error(RemoteError::noActivePlayer()));
}

TEST_F(MediaAdapterTest, aHungPlayerCountsAsAbsent)
{
    ASSERT_NO_FATAL_FAILURE(startPlaylist());
    // The first player is paused so that the second, playing one is preferred. Once the second
    // hangs, the fallback is recognisable by both its title and its paused state.
    ASSERT_TRUE(command([&](auto done) { backend->send(MediaCommand::pause, done); }).ok());
    const QString other = sandbox->makeTone(QStringLiteral("other"), QStringLiteral("Other"), QStringLiteral("C"), 300);
    const qint64 hung = sandbox->startPlayer({other});
    ASSERT_NE(hung, 0);
    // A playing player goes before a paused one.
    const Reading playing = readUntil([](const auto &info) { return info && info->title == QStringLiteral("Other"); });
    // Needed for the result below to mean anything: the second player is the one chosen until it
    // is stopped.
    ASSERT_TRUE(playing.ok() && playing.value() && playing.value()->playing);

    // Stopped, it keeps its bus name but answers nothing.
    ASSERT_EQ(::kill(static_cast<pid_t>(hung), SIGSTOP), 0);
    // The process is resumed directly after this reading and before any assertion, because a fatal
    // one would end the test with the player still stopped.
    const Reading reading = read();
    ::kill(static_cast<pid_t>(hung), SIGCONT);
    ASSERT_TRUE(reading.ok()) << reading.error().description().toStdString();
    ASSERT_TRUE(reading.value().has_value());
    EXPECT_EQ(reading.value()->title, firstTitle);
    EXPECT_FALSE(reading.value()->playing);
}

TEST_F(MediaAdapterTest, selfTestNeedsTheSessionBus)
{
    QObject context;
    auto passed = await<bool>([&](auto done) { paths->selfTest(&context, done); });
    ASSERT_TRUE(passed && passed->ok());
    EXPECT_TRUE(passed->value());

    sandbox->unsetEnvironment("DBUS_SESSION_BUS_ADDRESS");
    passed = await<bool>([&](auto done) { paths->selfTest(&context, done); });
    // The self-test itself still succeeds and reports false: a missing bus is its finding, not a
    // failure to run.
    ASSERT_TRUE(passed && passed->ok());
    EXPECT_FALSE(passed->value());

    const Reading reading = read();
    ASSERT_FALSE(reading.ok());
    EXPECT_EQ(reading.error(), Error(RemoteError::sessionBusUnavailable()));
}

// Metadata as players get it wrong, and the reading that the adapter makes
// of it: the fields it cannot read are absent, the rest stays.
struct OddMetadata {
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // letters, digits and underscores only.
    const char *name;
    QVariantMap metadata;
    // Sent in place of the map when set, to give the property a wrong type altogether. An invalid
    // variant leaves `metadata` in use.
    QVariant metadataOverride;
    std::optional<QString> title;
    std::optional<QString> artist;
    // In seconds, while the length in the metadata is in microseconds.
    std::optional<double> duration;

    // GoogleTest finds this by argument lookup and prints the case's name; without it a failure
    // would show the struct as raw bytes.
    friend void PrintTo(const OddMetadata &c, std::ostream *out) { *out << c.name; }
};

class MediaAdapterOddMetadata : public MediaAdapterTest, public ::testing::WithParamInterface<OddMetadata> {};

TEST_P(MediaAdapterOddMetadata, readsWhatItCanAndLeavesTheRestOut)
{
    const OddMetadata &c = GetParam();
    // No playback status is set: the script's default is a playing player, which the expectations
    // below rely on.
    ScriptedPlayer::Script script;
    script.metadata = c.metadata;
    script.metadataOverride = c.metadataOverride;
    // 2'000'000 microseconds, read as 2.0 s. Every row has this valid position, so one unreadable
    // field cannot take the others with it unnoticed.
    script.position = qlonglong(2'000'000);
    auto player = startScripted(QStringLiteral("odd"), script);
    ASSERT_TRUE(player);

    const Reading reading = read();
    ASSERT_TRUE(reading.ok()) << reading.error().description().toStdString();
    ASSERT_TRUE(reading.value().has_value());
    const NowPlayingInfo &info = *reading.value();
    EXPECT_EQ(info.bundleIdentifier, "odd");
    EXPECT_TRUE(info.playing);
    // These compare optionals, so a field that could not be read must be absent; an empty string
    // or a zero duration in its place would fail.
    EXPECT_EQ(info.title, c.title);
    EXPECT_EQ(info.artist, c.artist);
    EXPECT_EQ(info.duration, c.duration);
    ASSERT_TRUE(info.elapsedTime.has_value()) << "the position is read beside odd metadata";
    EXPECT_NEAR(*info.elapsedTime, 2.0, 1.0);
}

const QString title = QStringLiteral("xesam:title");
const QString artist = QStringLiteral("xesam:artist");
const QString length = QStringLiteral("mpris:length");

// Each row breaks one thing and expects only that field to be lost. In Plain, 3'000'000
// microseconds become 3.0 s and two artists are joined to "A, B". A title of 42 is dropped while
// the artist beside it stays; an empty artist list gives no artist rather than an empty one. A
// length may be a double, 2.5e6 giving 2.5 s, but the text "300" is not parsed and a negative
// length is left out.
INSTANTIATE_TEST_SUITE_P(
    Cases, MediaAdapterOddMetadata,
    ::testing::Values(
        OddMetadata{"Plain",
                    {{title, QStringLiteral("Song")}, {artist, QStringList{"A", "B"}}, {length, qlonglong(3'000'000)}},
                    {}, QStringLiteral("Song"), QStringLiteral("A, B"), 3.0},
        OddMetadata{"NoTitle", {{artist, QStringList{"A"}}}, {}, std::nullopt, QStringLiteral("A"), std::nullopt},
        OddMetadata{"TitleOfAnotherType", {{title, 42}, {artist, QStringList{"A"}}}, {}, std::nullopt,
                    QStringLiteral("A"), std::nullopt},
        // D-Bus carries only valid UTF-8 in strings; other bytes come as an array of bytes.
        OddMetadata{"TitleAsBytes", {{title, QByteArray("\xff\xfe caf\xe9")}}, {}, std::nullopt, std::nullopt,
                    std::nullopt},
        OddMetadata{"ArtistAsAString", {{title, QStringLiteral("Song")}, {artist, QStringLiteral("Solo")}}, {},
                    QStringLiteral("Song"), QStringLiteral("Solo"), std::nullopt},
        OddMetadata{"NoArtists", {{title, QStringLiteral("Song")}, {artist, QStringList{}}}, {},
                    QStringLiteral("Song"), std::nullopt, std::nullopt},
        OddMetadata{"ArtistsOfAnotherType", {{title, QStringLiteral("Song")}, {artist, QVariantList{1, 2}}}, {},
                    QStringLiteral("Song"), std::nullopt, std::nullopt},
        OddMetadata{"NegativeLength", {{title, QStringLiteral("Song")}, {length, qlonglong(-5'000'000)}}, {},
                    QStringLiteral("Song"), std::nullopt, std::nullopt},
        // Held at the largest whole number of microseconds, never wrapped round to a negative one.
        OddMetadata{"HugeLength",
                    {{title, QStringLiteral("Song")}, {length, std::numeric_limits<qulonglong>::max()}}, {},
                    QStringLiteral("Song"), std::nullopt, double(std::numeric_limits<qint64>::max()) / 1e6},
        OddMetadata{"LengthAsDouble", {{title, QStringLiteral("Song")}, {length, 2.5e6}}, {},
                    QStringLiteral("Song"), std::nullopt, 2.5},
        OddMetadata{"LengthAsText", {{title, QStringLiteral("Song")}, {length, QStringLiteral("300")}}, {},
                    QStringLiteral("Song"), std::nullopt, std::nullopt},
        OddMetadata{"TrackIdNotAPath",
                    {{title, QStringLiteral("Song")}, {QStringLiteral("mpris:trackid"), QStringLiteral("no path")}},
                    {}, QStringLiteral("Song"), std::nullopt, std::nullopt},
        OddMetadata{"MetadataNotAMap", {}, QStringLiteral("not a map"), std::nullopt, std::nullopt, std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

// Players that keep the adapter waiting: one that answers after the limit
// counts as absent, one that leaves mid-call costs only what it did not
// answer. Either way the reading comes, and the prompt player is in it
// where the other one gave nothing to choose by.
struct UnrulyPlayer {
    const char *name;
    // Delay by property name; a property not listed is answered without one.
    QMap<QString, std::chrono::milliseconds> lateAnswers;
    // The property whose reading makes the player leave the bus; empty for a player that stays.
    QString vanishOn;
    // What the reading shows: the prompt player's title, or the unruly one without a title.
    bool promptChosen;

    friend void PrintTo(const UnrulyPlayer &c, std::ostream *out) { *out << c.name; }
};

class MediaAdapterUnrulyPlayer : public MediaAdapterTest, public ::testing::WithParamInterface<UnrulyPlayer> {};

TEST_P(MediaAdapterUnrulyPlayer, neitherHangsNorBreaksTheReading)
{
    const UnrulyPlayer &c = GetParam();
    auto prompt = startPrompt();
    ASSERT_TRUE(prompt);
    ScriptedPlayer::Script script;
    // No row expects this title. It would appear only if the adapter had waited for metadata that
    // came too late.
    script.metadata = {{title, QStringLiteral("Unruly")}};
    script.lateAnswers = c.lateAnswers;
    script.vanishOn = c.vanishOn;
    // Playing, so it goes before the paused prompt player when it answers in time.
    auto unruly = startScripted(QStringLiteral("unruly"), script);
    ASSERT_TRUE(unruly);

    // A single reading without retries, since the point is what the adapter makes of the first
    // encounter.
    const Reading reading = read();
    ASSERT_TRUE(reading.ok()) << reading.error().description().toStdString();
    ASSERT_TRUE(reading.value().has_value());
    // The status decides the choice. Without it the unruly player is passed over for the prompt
    // one; with the status but no metadata it is still chosen as playing, only without a title.
    if (c.promptChosen) {
        EXPECT_EQ(reading.value()->title, QStringLiteral("Prompt"));
        EXPECT_FALSE(reading.value()->playing);
    } else {
        EXPECT_EQ(reading.value()->bundleIdentifier, "unruly");
        EXPECT_EQ(reading.value()->title, std::nullopt);
        EXPECT_TRUE(reading.value()->playing);
    }
    if (!c.vanishOn.isEmpty()) {
        // Confirms that the script really left during the first reading, so the row has tested
        // what its name says.
        EXPECT_FALSE(unruly->connected());
        // Gone from the bus, the next reading is of the prompt player alone.
        const Reading next = read();
        ASSERT_TRUE(next.ok() && next.value().has_value());
        EXPECT_EQ(next.value()->title, QStringLiteral("Prompt"));
    }
    // One look at the prompt player per reading: the helper went on past the other one.
    EXPECT_EQ(prompt->reads(QStringLiteral("PlaybackStatus")), c.vanishOn.isEmpty() ? 1 : 2);
}

// The 400 ms must stay above the adapter's limit for an answer. If that limit were raised past it,
// the late rows would read the title "Unruly" and fail. Late or lost status gives the prompt
// player; late or lost metadata gives the unruly one.
INSTANTIATE_TEST_SUITE_P(
    Cases, MediaAdapterUnrulyPlayer,
    ::testing::Values(UnrulyPlayer{"StatusAfterTheLimit", {{QStringLiteral("PlaybackStatus"), 400ms}}, {}, true},
                      UnrulyPlayer{"MetadataAfterTheLimit", {{QStringLiteral("Metadata"), 400ms}}, {}, false},
                      UnrulyPlayer{"VanishesWhenAskedForItsStatus", {}, QStringLiteral("PlaybackStatus"), true},
                      UnrulyPlayer{"VanishesWhenAskedForItsMetadata", {}, QStringLiteral("Metadata"), false}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
