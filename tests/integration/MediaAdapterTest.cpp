#include "receiver/AdapterNowPlayingBackend.h"
#include "receiver/AdapterPaths.h"
#include "receiver/ResourcePaths.h"

#include "support/MediaAdapterSandbox.h"
#include "support/Wait.h"

#include <QBuffer>
#include <QDateTime>
#include <QImage>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

using namespace quenlark;
using namespace quenlark::test;

namespace {

using Reading = Result<std::optional<NowPlayingInfo>>;

// Runs the event loop until `done` is called; a generous net, not a measure.
template <typename T, typename Start>
std::optional<Result<T>> await(Start start)
{
    return awaitResult<T>(std::move(start), 30s);
}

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

const QString firstTitle = QStringLiteral("First \"Tone\" \\ \u00FCber\tline");
const QString secondTitle = QStringLiteral("Second Tone");

class MediaAdapterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sandbox.started()) << "no private session bus";
        paths = AdapterPaths::located(ResourcePaths::resourcesFolder());
        ASSERT_TRUE(paths.has_value()) << "the adapter is not in the build's resources folder";
        backend = std::make_unique<AdapterNowPlayingBackend>(*paths);
    }

    Reading read()
    {
        auto result = await<std::optional<NowPlayingInfo>>([&](auto done) { backend->nowPlaying(done); });
        return result ? std::move(*result) : Reading(Error(Failure{QStringLiteral("no answer")}));
    }

    Result<void> command(std::function<void(Completion<void>)> start)
    {
        auto result = await<void>(start);
        return result ? *result : Result<void>(Error(Failure{QStringLiteral("no answer")}));
    }

    // Reads until `accept` holds, the players being slightly behind their commands.
    Reading readUntil(const std::function<bool(const std::optional<NowPlayingInfo> &)> &accept)
    {
        Reading last = read();
        for (int attempt = 0; attempt < 100 && !(last.ok() && accept(last.value())); ++attempt) {
            runEventsFor(50ms);
            last = read();
        }
        return last;
    }

    void startPlaylist()
    {
        const QString first = sandbox.makeTone(QStringLiteral("first"), firstTitle,
                                               QStringLiteral("Ann \u00C5berg"), 300, cover);
        const QString second = sandbox.makeTone(QStringLiteral("second"), secondTitle, QStringLiteral("Bo"), 300);
        ASSERT_FALSE(first.isEmpty());
        ASSERT_FALSE(second.isEmpty());
        ASSERT_NE(sandbox.startPlayer({first, second}), 0);
        // Until mpv has read the tags, it names the item by its file.
        const Reading reading = readUntil([](const auto &info) { return info && info->playing && info->title == firstTitle; });
        ASSERT_TRUE(reading.ok()) << reading.error().description().toStdString();
        ASSERT_TRUE(reading.value().has_value()) << "mpv never showed up on the bus";
    }

    MediaAdapterSandbox sandbox;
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
    EXPECT_EQ(info.duration, 300.0);
    EXPECT_EQ(info.playbackRate, 1.0);
    ASSERT_TRUE(info.elapsedTime.has_value());
    EXPECT_GE(*info.elapsedTime, 0.0);
    EXPECT_LT(*info.elapsedTime, 300.0);
    ASSERT_TRUE(info.timestamp.has_value());
    EXPECT_LE(std::abs(info.timestamp->secsTo(QDateTime::currentDateTimeUtc())), 60) << "not a reading of now";
    EXPECT_EQ(info.artworkData, cover);
    EXPECT_FALSE(info.artworkID.has_value());
}

TEST_F(MediaAdapterTest, drivesPlayAndPause)
{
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
        EXPECT_EQ(reading.value()->playbackRate, step.playing ? 1.0 : 0.0);
    }
}

TEST_F(MediaAdapterTest, movesThroughThePlaylist)
{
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
    const Reading second = readUntil([&](const auto &info) { return info && info->title == secondTitle; });
    ASSERT_TRUE(second.ok() && second.value());
    EXPECT_FALSE(second.value()->artworkData.has_value());
}

TEST_F(MediaAdapterTest, seeksWhereMpvThenReports)
{
    ASSERT_NO_FATAL_FAILURE(startPlaylist());
    ASSERT_TRUE(command([&](auto done) { backend->send(MediaCommand::pause, done); }).ok());
    for (double target : {120.0, 30.5, 250.0, 0.0}) {
        ASSERT_TRUE(command([&](auto done) { backend->seek(target, done); }).ok()) << target;
        const Reading reading = readUntil([&](const auto &info) {
            return info && info->elapsedTime && std::abs(*info->elapsedTime - target) < 1.5;
        });
        ASSERT_TRUE(reading.ok() && reading.value() && reading.value()->elapsedTime);
        EXPECT_NEAR(*reading.value()->elapsedTime, target, 1.5);
        EXPECT_FALSE(reading.value()->playing);
    }
}

TEST_F(MediaAdapterTest, nothingPlaysWithoutAPlayer)
{
    const Reading reading = read();
    ASSERT_TRUE(reading.ok()) << reading.error().description().toStdString();
    EXPECT_EQ(reading.value(), std::nullopt);

    // A command with no one to receive it is a failure of the adapter, not a success.
    const auto sent = command([&](auto done) { backend->send(MediaCommand::play, done); });
    ASSERT_FALSE(sent.ok());
    ASSERT_NE(sent.error().as<RemoteError>(), nullptr);
    EXPECT_EQ(sent.error().as<RemoteError>()->kind(), RemoteError::Case::processFailed);
}

TEST_F(MediaAdapterTest, aHungPlayerCountsAsAbsent)
{
    ASSERT_NO_FATAL_FAILURE(startPlaylist());
    ASSERT_TRUE(command([&](auto done) { backend->send(MediaCommand::pause, done); }).ok());
    const QString other = sandbox.makeTone(QStringLiteral("other"), QStringLiteral("Other"), QStringLiteral("C"), 300);
    const qint64 hung = sandbox.startPlayer({other});
    ASSERT_NE(hung, 0);
    // A playing player goes before a paused one.
    const Reading playing = readUntil([](const auto &info) { return info && info->title == QStringLiteral("Other"); });
    ASSERT_TRUE(playing.ok() && playing.value() && playing.value()->playing);

    // Stopped, it keeps its bus name but answers nothing.
    ASSERT_EQ(::kill(static_cast<pid_t>(hung), SIGSTOP), 0);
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

    sandbox.unsetEnvironment("DBUS_SESSION_BUS_ADDRESS");
    passed = await<bool>([&](auto done) { paths->selfTest(&context, done); });
    ASSERT_TRUE(passed && passed->ok());
    EXPECT_FALSE(passed->value());

    const Reading reading = read();
    ASSERT_FALSE(reading.ok());
    ASSERT_NE(reading.error().as<RemoteError>(), nullptr);
    EXPECT_EQ(*reading.error().as<RemoteError>(), RemoteError::processFailed(QStringLiteral("/usr/bin/perl"), 2));
}

} // namespace
