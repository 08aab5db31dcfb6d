/*
 * Runs a CommandExecutor over fake player, volume and fallback backends, then compares the calls
 * the fakes recorded and the result that came back. A Receiver builds the executor, keeps raw
 * pointers to the fakes for scripting and inspection, and holds the settings that the executor
 * reads through callbacks. The table tests run each row twice, with fakes that answer inside the
 * call and with fakes that answer later from the event loop, since both paths must give the same
 * outcome. The last tests leave the tables to check ordering: readings that overlap, settings that
 * change between calls, and an executor destroyed while answers are pending.
 */
#include "receiver/CommandExecutor.h"

#include "FakeBackends.h"
#include "support/Wait.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

using namespace quenlark;
using namespace quenlark::test;
using namespace quenlark::fakes;

namespace {

// Serves both as the app holding the session and as the app the fallback controls, so an ignored
// session and its fallback target can match.
const QString plex = QStringLiteral("tv.plex.desktop");
const QString spotify = QStringLiteral("com.spotify.client");
// The executor's clock is fixed to this instant, which makes the age of a timestamp exact and the
// computed positions repeatable.
const QDateTime now(QDate(2024, 5, 1), QTime(12, 0, 0), Qt::UTC);

// The two faults differ in kind as well as content, so a test can tell which backend's failure
// came through.
const Error adapterFault = RemoteError::processFailed(QStringLiteral("/usr/bin/perl"), 2);
const Error audioFault = Failure{QStringLiteral("no sink")};

constexpr Answer answers[] = {Answer::immediately, Answer::later};

// Runs `start` with a completion and waits for it; checks it is called exactly once.
template <typename T, typename Start>
Result<T> await(Start start)
{
    int calls = 0;
    const std::optional<Result<T>> result = awaitResult<T>(
        [&](Completion<T> done) {
            // Only the first call completes the wait; the count shows any further one.
            start([&calls, done](Result<T> r) {
                if (++calls == 1)
                    done(std::move(r));
            });
        },
        10s);
    // One more pass of the event loop lets a second, queued completion arrive before the count is
    // checked; without it a late duplicate would go unnoticed.
    QCoreApplication::processEvents();
    // A timeout fails here too, with a count of 0. EXPECT is needed because googletest's ASSERT
    // macros work only in functions that return void.
    EXPECT_EQ(calls, 1);
    // A timeout becomes an ordinary error, so the caller's comparison goes on and reports the case
    // instead of reading an empty optional.
    if (!result)
        return Error(Failure{QStringLiteral("never completed")});
    return *result;
}

// Who holds the media session in a case.
enum class Holder { nobody, playingApp, ignoredApp };

// An executor over fakes, with settings that a test may change between calls.
struct Receiver {
    // The raw pointers are taken before ownership moves into the executor, so they are good only
    // while it lives. Without a fallback, the member stays null and the executor receives a null
    // backend; tests must check the pointer before using it.
    explicit Receiver(Answer answer, bool withFallback = true)
    {
        auto playerOwned = std::make_unique<FakeNowPlayingBackend>();
        auto volumeOwned = std::make_unique<FakeVolumeBackend>();
        std::unique_ptr<FakeFallbackPlayerBackend> fallbackOwned;
        player = playerOwned.get();
        volume = volumeOwned.get();
        player->answer = answer;
        volume->answer = answer;
        if (withFallback) {
            fallbackOwned = std::make_unique<FakeFallbackPlayerBackend>();
            fallback = fallbackOwned.get();
            fallback->answer = answer;
        }
        // The settings callbacks capture this, so a Receiver has to stay at the address where it
        // was built. They read the members at call time, which lets a test change a setting after
        // construction.
        executor = std::make_unique<CommandExecutor>(
            std::move(playerOwned), std::move(volumeOwned), [this] { return ignored; },
            [this] { return fallbackApp; }, std::move(fallbackOwned), [] { return now; });
    }

    // Scripts the session reading. An ignored app gets the same playing session as any other; what
    // sets it apart is its entry in the ignored set. Calling this again replaces the reading but
    // takes nothing out of that set.
    void hold(Holder holder, const QString &app)
    {
        if (holder == Holder::nobody) {
            // A successful reading that holds no session, which is a different case from a reading
            // that fails with an error.
            player->reading = std::optional<NowPlayingInfo>();
            return;
        }
        NowPlayingInfo info;
        info.bundleIdentifier = app;
        info.playing = true;
        // No timestamp is set, so the position does not advance with the clock: skip(5) from here
        // aims at 105.
        info.duration = 200;
        info.elapsedTime = 100;
        player->reading = std::optional(info);
        if (holder == Holder::ignoredApp)
            ignored.insert(app);
    }

    Result<void> run(const RemoteCommand &command)
    {
        return await<void>([&](Completion<void> done) { executor->execute(command, done); });
    }
    Result<RemoteState> state()
    {
        return await<RemoteState>([&](Completion<RemoteState> done) { executor->currentState(done); });
    }

    FakeNowPlayingBackend *player = nullptr;
    FakeVolumeBackend *volume = nullptr;
    FakeFallbackPlayerBackend *fallback = nullptr;
    QSet<QString> ignored;
    std::optional<QString> fallbackApp;
    // Declared last so that it is destroyed first, while the settings its callbacks read still
    // exist.
    std::unique_ptr<CommandExecutor> executor;
};

// Maps success to an empty optional, so that {} in a table's error column means the command
// succeeded.
std::optional<Error> errorOf(const Result<void> &r)
{
    return r.ok() ? std::nullopt : std::optional(r.error());
}

} // namespace

// Absolute levels are clamped to 0..1 and passed on. Adjustments first read the current level, add
// the delta and clamp the sum: 0.95 + 0.1 gives 1, and 0.2 - 0.5 gives 0.
TEST(CommandExecutor, ClampsVolumeAndNeedsNoPlayer)
{
    const struct {
        const char *name;
        RemoteCommand command;
        // A Result rather than a number, so a row can make the reading fail. The adjustment then
        // stops with that error and sets no level, as there is nothing to add the delta to.
        Result<double> current;
        Result<void> setter;
        // Records attempts, not successes: the row whose setter fails still expects 0.5 here
        // together with the error.
        std::vector<double> levelsSet;
        std::vector<bool> mutesSet;
        std::optional<Error> error;
    } cases[] = {
        {"above one", RemoteCommand::setVolume(1.7), 0.5, {}, {1}, {}, {}},
        {"below zero", RemoteCommand::setVolume(-0.2), 0.5, {}, {0}, {}, {}},
        {"within range", RemoteCommand::setVolume(0.35), 0.5, {}, {0.35}, {}, {}},
        {"adjust up to the top", RemoteCommand::adjustVolume(0.1), 0.95, {}, {1}, {}, {}},
        {"adjust down to the bottom", RemoteCommand::adjustVolume(-0.5), 0.2, {}, {0}, {}, {}},
        {"adjust within range", RemoteCommand::adjustVolume(0.25), 0.5, {}, {0.75}, {}, {}},
        {"adjust while the reading fails", RemoteCommand::adjustVolume(0.1), audioFault, {}, {}, {}, audioFault},
        {"setter fails", RemoteCommand::setVolume(0.5), 0.5, audioFault, {0.5}, {}, audioFault},
        {"mute", RemoteCommand::setMuted(true), 0.5, {}, {}, {true}, {}},
        {"unmute", RemoteCommand::setMuted(false), 0.5, {}, {}, {false}, {}},
    };
    for (Answer answer : answers) {
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            Receiver r(answer);
            r.player->reading = adapterFault; // proves the player is never consulted
            r.volume->level = c.current;
            r.volume->setVolumeResult = c.setter;
            EXPECT_EQ(errorOf(r.run(c.command)), c.error);
            EXPECT_EQ(r.volume->levelsSet, c.levelsSet);
            EXPECT_EQ(r.volume->mutesSet, c.mutesSet);
            EXPECT_EQ(r.player->readings, 0);
        }
    }
}

// A skip starts from the estimated current position: elapsed time plus, while playing, the
// timestamp's age times the rate. With 100 elapsed, age 5 and rate 2, skip(30) gives 100 + 10 + 30
// = 140. The target is then clamped to 0..duration, so skip(-500) at rate 1 goes from -395 to 0. A
// seek clamps its own target and needs no elapsed time.
TEST(CommandExecutor, ComputesSkipAndSeekPositions)
{
    const struct {
        const char *name;
        RemoteCommand command;
        // Both commands need a positive duration for the clamp. An absent, zero or negative one
        // ends in positionUnavailable, with no seek sent.
        std::optional<double> duration;
        std::optional<double> elapsed;
        bool playing;
        std::optional<double> rate;
        // An age below zero counts as no gap at all: with -5 the skip lands on 130, not on 125.
        std::optional<int> timestampAge; // seconds before now; negative is in the future
        std::vector<double> seeks;
        std::optional<Error> error;
    } cases[] = {
        {"skip while playing", RemoteCommand::skip(30), 200, 100, true, 1, 5, {135}, {}},
        {"skip while paused", RemoteCommand::skip(30), 200, 100, false, 1, 5, {130}, {}},
        {"absent rate counts as one", RemoteCommand::skip(30), 200, 100, true, {}, 5, {135}, {}},
        {"rate scales the gap", RemoteCommand::skip(30), 200, 100, true, 2, 5, {140}, {}},
        {"timestamp in the future", RemoteCommand::skip(30), 200, 100, true, 1, -5, {130}, {}},
        {"no timestamp", RemoteCommand::skip(30), 200, 100, true, 1, {}, {130}, {}},
        {"skip back before the start", RemoteCommand::skip(-500), 200, 100, true, 1, 5, {0}, {}},
        {"skip past the end", RemoteCommand::skip(500), 200, 100, true, 1, 5, {200}, {}},
        {"skip without duration", RemoteCommand::skip(30), {}, 100, true, 1, 5, {}, RemoteError::positionUnavailable()},
        {"skip with zero duration", RemoteCommand::skip(30), 0, 100, true, 1, 5, {}, RemoteError::positionUnavailable()},
        {"skip with negative duration", RemoteCommand::skip(30), -1, 100, true, 1, 5, {}, RemoteError::positionUnavailable()},
        {"skip without elapsed time", RemoteCommand::skip(30), 200, {}, true, 1, 5, {}, RemoteError::positionUnavailable()},
        {"seek past the end", RemoteCommand::seek(250), 200, 100, true, 1, 5, {200}, {}},
        {"seek before the start", RemoteCommand::seek(-3), 200, 100, true, 1, 5, {0}, {}},
        {"seek within", RemoteCommand::seek(42.5), 200, 100, true, 1, 5, {42.5}, {}},
        {"seek needs no elapsed time", RemoteCommand::seek(50), 200, {}, false, {}, {}, {50}, {}},
        {"seek with zero duration", RemoteCommand::seek(10), 0, 100, true, 1, 5, {}, RemoteError::positionUnavailable()},
        {"seek without duration", RemoteCommand::seek(10), {}, 100, true, 1, 5, {}, RemoteError::positionUnavailable()},
    };
    for (Answer answer : answers) {
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            Receiver r(answer);
            NowPlayingInfo info;
            info.bundleIdentifier = spotify;
            info.playing = c.playing;
            info.duration = c.duration;
            info.elapsedTime = c.elapsed;
            info.playbackRate = c.rate;
            // The sign is flipped because a positive age lies in the past: 5 gives 11:59:55 and -5
            // gives 12:00:05. An absent age leaves the timestamp unset.
            if (c.timestampAge)
                info.timestamp = now.addSecs(-*c.timestampAge);
            r.player->reading = std::optional(info);
            EXPECT_EQ(errorOf(r.run(c.command)), c.error);
            // Exact comparison of doubles works here because the expected positions are whole
            // numbers or 42.5, which binary floating point holds without rounding.
            EXPECT_EQ(r.player->seeks, c.seeks);
        }
    }
}

// The session's holder decides the route. A playing app that is not ignored gets the command
// through the player backend, even with a fallback configured. An ignored app sends play, pause
// and toggle to the fallback as a toggle, while the other transport commands are refused. With no
// session at all, the fallback is not tried.
TEST(CommandExecutor, RoutesTransportBySession)
{
    const struct {
        const char *name;
        Holder holder;
        // The fallback needs both this backend and an app setting. If either is missing the error
        // is noActivePlayer, even for seek and skip, which would otherwise give
        // fallbackUnsupported; so availability is decided before support.
        bool withFallback;
        std::optional<QString> fallbackApp;
        RemoteCommand command;
        std::vector<MediaCommand> sent;
        // Holds the app named in the setting, which shows that the executor passes that identifier
        // on to the backend.
        std::vector<QString> toggled;
        std::optional<Error> error;
    } cases[] = {
        {"play", Holder::playingApp, true, plex, RemoteCommand::play(), {MediaCommand::play}, {}, {}},
        {"pause", Holder::playingApp, true, plex, RemoteCommand::pause(), {MediaCommand::pause}, {}, {}},
        {"toggle", Holder::playingApp, true, plex, RemoteCommand::togglePlayPause(), {MediaCommand::togglePlayPause}, {}, {}},
        {"stop", Holder::playingApp, true, plex, RemoteCommand::stop(), {MediaCommand::stop}, {}, {}},
        {"next", Holder::playingApp, true, plex, RemoteCommand::next(), {MediaCommand::next}, {}, {}},
        {"previous", Holder::playingApp, false, {}, RemoteCommand::previous(), {MediaCommand::previous}, {}, {}},

        {"ignored: play toggles", Holder::ignoredApp, true, plex, RemoteCommand::play(), {}, {plex}, {}},
        {"ignored: pause toggles", Holder::ignoredApp, true, plex, RemoteCommand::pause(), {}, {plex}, {}},
        {"ignored: toggle toggles", Holder::ignoredApp, true, plex, RemoteCommand::togglePlayPause(), {}, {plex}, {}},
        {"ignored: stop", Holder::ignoredApp, true, plex, RemoteCommand::stop(), {}, {}, RemoteError::fallbackUnsupported()},
        {"ignored: next", Holder::ignoredApp, true, plex, RemoteCommand::next(), {}, {}, RemoteError::fallbackUnsupported()},
        {"ignored: previous", Holder::ignoredApp, true, plex, RemoteCommand::previous(), {}, {}, RemoteError::fallbackUnsupported()},
        {"ignored: seek", Holder::ignoredApp, true, plex, RemoteCommand::seek(10), {}, {}, RemoteError::fallbackUnsupported()},
        {"ignored: skip", Holder::ignoredApp, true, plex, RemoteCommand::skip(10), {}, {}, RemoteError::fallbackUnsupported()},

        {"ignored, no fallback app: pause", Holder::ignoredApp, true, {}, RemoteCommand::pause(), {}, {}, RemoteError::noActivePlayer()},
        {"ignored, no fallback app: seek", Holder::ignoredApp, true, {}, RemoteCommand::seek(10), {}, {}, RemoteError::noActivePlayer()},
        {"ignored, no fallback: pause", Holder::ignoredApp, false, plex, RemoteCommand::pause(), {}, {}, RemoteError::noActivePlayer()},
        {"ignored, no fallback: skip", Holder::ignoredApp, false, plex, RemoteCommand::skip(10), {}, {}, RemoteError::noActivePlayer()},
        {"nothing plays: pause", Holder::nobody, true, plex, RemoteCommand::pause(), {}, {}, RemoteError::noActivePlayer()},
        {"nothing plays: seek", Holder::nobody, true, plex, RemoteCommand::seek(10), {}, {}, RemoteError::noActivePlayer()},
    };
    for (Answer answer : answers) {
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            Receiver r(answer, c.withFallback);
            r.hold(c.holder, plex);
            r.fallbackApp = c.fallbackApp;
            EXPECT_EQ(errorOf(r.run(c.command)), c.error);
            EXPECT_EQ(r.player->sent, c.sent);
            // Holds for the whole table: the seek and skip rows end in an error, so no position
            // may reach the ignored app's session.
            EXPECT_TRUE(r.player->seeks.empty());
            // Rows without a fallback leave this pointer null.
            if (r.fallback) {
                EXPECT_EQ(r.fallback->toggled, c.toggled);
            }
        }
    }
}

// Each row breaks one backend call and expects the very same error back, neither wrapped nor
// replaced by a general one such as noActivePlayer.
TEST(CommandExecutor, PassesBackendFailuresOnUnchanged)
{
    const Error notRunning = RemoteError::fallbackNotRunning();
    const struct {
        const char *name;
        Holder holder;
        RemoteCommand command;
        // A plain function pointer is enough because the lambdas capture nothing. The row's error
        // is handed in, so the injected and the expected error cannot drift apart.
        void (*script)(Receiver &, const Error &);
        Error error;
    } cases[] = {
        {"reading fails", Holder::playingApp, RemoteCommand::pause(),
         [](Receiver &r, const Error &e) { r.player->reading = e; }, adapterFault},
        {"reading fails before seeking", Holder::playingApp, RemoteCommand::seek(3),
         [](Receiver &r, const Error &e) { r.player->reading = e; }, adapterFault},
        {"send fails", Holder::playingApp, RemoteCommand::next(),
         [](Receiver &r, const Error &e) { r.player->sendResult = e; }, RemoteError::invalidAdapterOutput()},
        {"seek fails", Holder::playingApp, RemoteCommand::skip(5),
         [](Receiver &r, const Error &e) { r.player->seekResult = e; }, adapterFault},
        {"fallback toggle fails", Holder::ignoredApp, RemoteCommand::pause(),
         [](Receiver &r, const Error &e) { r.fallback->toggleResult = e; }, notRunning},
    };
    for (Answer answer : answers) {
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            Receiver r(answer);
            r.hold(c.holder, plex);
            r.fallbackApp = plex;
            // Has to come after hold(), which assigns the player's reading and would overwrite a
            // scripted failure.
            c.script(r, c.error);
            EXPECT_EQ(errorOf(r.run(c.command)), c.error);
        }
    }
}

// Volume and mute failures do not fail the state; they show up inside it. An unreadable volume
// gives level 0 and clears the flag after the mute value, while an unreadable mute gives false and
// leaves that flag set.
TEST(CommandExecutor, BuildsCurrentState)
{
    NowPlayingInfo playing;
    playing.bundleIdentifier = plex;
    playing.playing = true;
    playing.duration = 200;
    playing.elapsedTime = 100;
    NowPlayingInfo fromFallback;
    fromFallback.bundleIdentifier = plex;
    fromFallback.title = QStringLiteral("From the media server");

    const struct {
        const char *name;
        Holder holder;
        bool withFallback;
        std::optional<QString> fallbackApp;
        std::optional<NowPlayingInfo> fallbackPlaying;
        Result<double> level;
        Result<bool> muted;
        // For an ignored session, the session's own item is left out, the app is named in the
        // fifth value, and the last flag is true only if both fallback backend and app are there.
        // Without the app setting, an item known to the backend is not shown either.
        RemoteState expected;
    } cases[] = {
        {"playing", Holder::playingApp, true, plex, {}, 0.4, true, {playing, 0.4, true, true, {}, false}},
        {"volume unreadable", Holder::playingApp, true, {}, {}, audioFault, true, {playing, 0, true, false, {}, false}},
        {"mute unreadable", Holder::playingApp, true, {}, {}, 0.4, audioFault, {playing, 0.4, false, true, {}, false}},
        {"ignored, fallback knows the item", Holder::ignoredApp, true, plex, fromFallback, 0.4, false,
         {fromFallback, 0.4, false, true, plex, true}},
        {"ignored, fallback knows nothing", Holder::ignoredApp, true, plex, {}, 0.4, false,
         {{}, 0.4, false, true, plex, true}},
        {"ignored, no fallback app", Holder::ignoredApp, true, {}, fromFallback, 0.4, false,
         {{}, 0.4, false, true, plex, false}},
        {"ignored, no fallback", Holder::ignoredApp, false, plex, {}, 0.4, false, {{}, 0.4, false, true, plex, false}},
        {"nothing plays", Holder::nobody, true, plex, fromFallback, 0.7, true, {{}, 0.7, true, true, {}, false}},
    };
    for (Answer answer : answers) {
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            Receiver r(answer, c.withFallback);
            r.hold(c.holder, plex);
            // Replaces the reading from hold() with the object that the expected rows copy, so the
            // comparison does not depend on the values hold() picks.
            if (c.holder == Holder::playingApp)
                r.player->reading = std::optional(playing);
            r.fallbackApp = c.fallbackApp;
            if (r.fallback)
                r.fallback->playing = c.fallbackPlaying;
            r.volume->level = c.level;
            r.volume->muted = c.muted;
            const Result<RemoteState> state = r.state();
            // Stops the test on failure, because the next line reads the value.
            ASSERT_TRUE(state.ok());
            EXPECT_EQ(state.value(), c.expected);
        }
    }
}

// The session reading fails at once while volume and mute are still pending. The state must wait
// for those before completing, and must then report the session's error, not the volume's.
TEST(CommandExecutor, StateFailsOnlyWithTheSessionAfterAllReadingsEnd)
{
    Receiver r(Answer::later);
    // Overrides the player alone, so its failure is known before the other two answers arrive.
    r.player->answer = Answer::immediately;
    r.player->reading = adapterFault;
    r.volume->level = audioFault;

    bool completed = false;
    std::optional<Error> error;
    r.executor->currentState([&](Result<RemoteState> state) {
        completed = true;
        if (!state.ok())
            error = state.error();
    });
    EXPECT_FALSE(completed); // the volume and mute readings are still out
    // Waiting for this second state also runs the event loop, which delivers the first call's
    // outstanding answers. That is why completed can be expected to be true below.
    const Result<RemoteState> again = r.state();
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), adapterFault);
    EXPECT_TRUE(completed);
    EXPECT_EQ(error, adapterFault);
}

// The fakes answer later and no event has been processed when the counters are checked, so a
// reading that waited for another one would still show 0.
TEST(CommandExecutor, StartsTheThreeReadingsTogetherAndLetsCommandsInterleave)
{
    Receiver r(Answer::later);
    r.hold(Holder::playingApp, spotify);
    std::optional<Result<RemoteState>> state;
    std::optional<Result<void>> seek;
    r.executor->currentState([&](Result<RemoteState> s) { state = std::move(s); });
    EXPECT_EQ(r.player->readings, 1);
    EXPECT_EQ(r.volume->volumeReadings, 1);
    EXPECT_EQ(r.volume->muteReadings, 1);

    r.executor->execute(RemoteCommand::seek(20), [&](Result<void> s) { seek = std::move(s); });
    EXPECT_EQ(r.player->readings, 2); // started while the state reading waits

    // Both results must arrive in this one wait, in either order.
    waitUntil([&] { return state && seek; }, 10s);
    // ASSERT, since the lines below dereference both optionals.
    ASSERT_TRUE(state && seek);
    EXPECT_TRUE(state->ok());
    EXPECT_TRUE(seek->ok());
    EXPECT_EQ(r.player->seeks, std::vector<double>{20});
}

// The session reading stays the same throughout; only the settings change. A cached setting would
// send the second pause to the player or the third to the fallback.
TEST(CommandExecutor, AsksTheSettingsOnEveryUse)
{
    Receiver r(Answer::immediately);
    r.hold(Holder::playingApp, plex);
    r.fallbackApp = plex;

    EXPECT_TRUE(r.run(RemoteCommand::pause()).ok());
    EXPECT_EQ(r.player->sent, std::vector{MediaCommand::pause});

    r.ignored = {plex};
    EXPECT_TRUE(r.run(RemoteCommand::pause()).ok());
    EXPECT_EQ(r.fallback->toggled, std::vector{plex});
    EXPECT_TRUE(r.state()->fallbackControl);

    r.fallbackApp.reset();
    // The app is still ignored, so clearing the fallback app leaves the command without a target.
    EXPECT_EQ(errorOf(r.run(RemoteCommand::pause())), Error(RemoteError::noActivePlayer()));
    EXPECT_FALSE(r.state()->fallbackControl);
}

// Starts commands of several kinds plus a state reading, then destroys the executor before any
// answer is delivered. Their completions must never run, because the objects they refer to may be
// gone by then.
TEST(CommandExecutor, DestroyedWhileWaitingCompletesNothing)
{
    const RemoteCommand commands[] = {RemoteCommand::pause(), RemoteCommand::skip(5),
                                      RemoteCommand::adjustVolume(0.1), RemoteCommand::setMuted(true)};
    for (Holder holder : {Holder::playingApp, Holder::ignoredApp}) {
        Receiver r(Answer::later);
        r.hold(holder, plex);
        r.fallbackApp = plex;
        int completions = 0;
        for (const RemoteCommand &command : commands)
            r.executor->execute(command, [&](Result<void>) { ++completions; });
        r.executor->currentState([&](Result<RemoteState>) { ++completions; });
        // Destroys the fakes as well, as the executor owns them; the Receiver's raw pointers must
        // not be used after this.
        r.executor.reset();
        // Two passes, so that an event posted while the first one runs is delivered as well before
        // the count is checked.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(completions, 0);
    }
}
