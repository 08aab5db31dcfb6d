#pragma once

// Small fakes behind the receiver's backend interfaces, for unit tests. Each
// records its calls and answers with the scripted result in its public fields.

#include "protocol/Error.h"
#include "protocol/MediaCommand.h"
#include "protocol/NowPlayingInfo.h"
#include "receiver/FallbackPlayerBackend.h"
#include "receiver/NowPlayingBackend.h"
#include "receiver/VolumeBackend.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>
#include <utility>
#include <vector>

namespace quenlark::fakes {

// When a fake completes a call: inside the call, or from the event loop afterwards.
enum class Answer { immediately, later };

// Completes calls as `answer` says. Later answers have the fake as their
// context, so destroying it drops them, as the interfaces require.
class FakeAnswering : public QObject {
public:
    Answer answer = Answer::immediately;

protected:
    template <typename Done, typename Value>
    void reply(Done done, Value value)
    {
        if (answer == Answer::immediately)
            return done(std::move(value));
        QTimer::singleShot(0, this, [done = std::move(done), value = std::move(value)]() mutable {
            done(std::move(value));
        });
    }
};

// Answers nowPlaying() with `reading`, send() with `sendResult`, seek() with `seekResult`; records each call.
class FakeNowPlayingBackend : public NowPlayingBackend, public FakeAnswering {
public:
    Result<std::optional<NowPlayingInfo>> reading = std::optional<NowPlayingInfo>();
    Result<void> sendResult;
    Result<void> seekResult;

    int readings = 0;
    std::vector<MediaCommand> sent;
    std::vector<double> seeks;

    void nowPlaying(Completion<std::optional<NowPlayingInfo>> done) override
    {
        ++readings;
        reply(std::move(done), reading);
    }
    void send(MediaCommand command, Completion<void> done) override
    {
        sent.push_back(command);
        reply(std::move(done), sendResult);
    }
    void seek(double seconds, Completion<void> done) override
    {
        seeks.push_back(seconds);
        reply(std::move(done), seekResult);
    }
};

// Answers the readings with `level` and `muted`; a successful setter (`setVolumeResult`, `setMutedResult`) updates them.
class FakeVolumeBackend : public VolumeBackend, public FakeAnswering {
public:
    Result<double> level = 0.5;
    Result<bool> muted = false;
    Result<void> setVolumeResult;
    Result<void> setMutedResult;

    int volumeReadings = 0;
    int muteReadings = 0;
    std::vector<double> levelsSet;
    std::vector<bool> mutesSet;

    void volume(Completion<double> done) override
    {
        ++volumeReadings;
        reply(std::move(done), level);
    }
    void setVolume(double value, Completion<void> done) override
    {
        levelsSet.push_back(value);
        if (setVolumeResult.ok())
            level = value;
        reply(std::move(done), setVolumeResult);
    }
    void isMuted(Completion<bool> done) override
    {
        ++muteReadings;
        reply(std::move(done), muted);
    }
    void setMuted(bool value, Completion<void> done) override
    {
        mutesSet.push_back(value);
        if (setMutedResult.ok())
            muted = value;
        reply(std::move(done), setMutedResult);
    }
};

// Answers togglePlayPause() with `toggleResult` and nowPlaying() with `playing`; records the bundle identifiers asked for.
class FakeFallbackPlayerBackend : public FallbackPlayerBackend, public FakeAnswering {
public:
    Result<void> toggleResult;
    std::optional<NowPlayingInfo> playing;

    std::vector<QString> toggled;
    std::vector<QString> asked;

    void togglePlayPause(const QString &bundleIdentifier, Completion<void> done) override
    {
        toggled.push_back(bundleIdentifier);
        reply(std::move(done), toggleResult);
    }
    void nowPlaying(const QString &bundleIdentifier, Lookup<NowPlayingInfo> done) override
    {
        asked.push_back(bundleIdentifier);
        reply(std::move(done), playing);
    }
};

} // namespace quenlark::fakes
