/*
 * Checks the volume backends against a real sound server started for each test, with PulseAudio
 * and with PipeWire. Changes are made through SystemVolumeBackend, a CommandExecutor or the
 * server's own pactl, then read back through libpulse, pactl or both, so that one path can confirm
 * the other. The operations are asynchronous: await turns them into plain return values, and
 * afterChange allows for a server that answers before a change shows. Other tests take away the
 * sink, the server or its answers and compare the resulting error or fallback reading. The
 * environment has to name the private server before a backend is built.
 */
#include "receiver/CommandExecutor.h"
#include "receiver/SystemVolumeBackend.h"

#include "support/PulseAudioServer.h"
#include "support/ScopedEnvironment.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QLocalServer>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>

using namespace quenlark;
using namespace quenlark::test;

namespace {

const QString pactlPath = QStringLiteral("/usr/bin/pactl");
// At 37 %, 0.37 * 65536 is 24248.32, so the nearest level libpulse can hold is 24248/65536, about
// 0.369995. Readings through libpulse are therefore compared within one step, not for equality.
constexpr double pulseStep = 1.0 / 65536; // libpulse's volume grain at 100%

// Runs one asynchronous operation and hands back its Result. If it never completes, the test is
// marked as failed, yet the caller still gets an error Result, so its own ok() check ends it
// normally instead of reading an empty optional. T cannot be deduced from the callable, so callers
// name it.
template <typename T, typename Start>
Result<T> await(Start start)
{
    std::optional<Result<T>> outcome = awaitResult<T>(start);
    EXPECT_TRUE(outcome.has_value()) << "the operation never completed";
    return outcome.value_or(Result<T>(Error(Failure{QStringLiteral("no completion")})));
}

Result<double> volumeOf(VolumeBackend &backend)
{
    return await<double>([&](Completion<double> done) { backend.volume(done); });
}

Result<bool> muteOf(VolumeBackend &backend)
{
    return await<bool>([&](Completion<bool> done) { backend.isMuted(done); });
}

// Reads fall back to pactl, and pactl fails as writes do.
void expectEveryOperationFails(VolumeBackend &backend, const Error &failed)
{
    // Each ok() is asserted before error() is read. A fatal assertion here returns from this
    // helper only, not from the test, which is why the tests call it as their last step.
    const Result<double> volume = volumeOf(backend);
    ASSERT_FALSE(volume.ok());
    EXPECT_EQ(volume.error(), failed);
    const Result<bool> muted = muteOf(backend);
    ASSERT_FALSE(muted.ok());
    EXPECT_EQ(muted.error(), failed);
    const Result<void> setVolume = await<void>([&](Completion<void> done) { backend.setVolume(0.5, done); });
    ASSERT_FALSE(setVolume.ok());
    EXPECT_EQ(setVolume.error(), failed);
    const Result<void> setMuted = await<void>([&](Completion<void> done) { backend.setMuted(true, done); });
    ASSERT_FALSE(setMuted.ok());
    EXPECT_EQ(setMuted.error(), failed);
}

// A private server, PulseAudio or PipeWire's PulseAudio service, and this
// process and its children pointed at it alone.
class SystemVolume : public ::testing::TestWithParam<PulseAudioServer::Implementation> {
protected:
    // The server starts first because its directories and address feed the variables. If it does
    // not start, the assertion leaves SetUp, GoogleTest skips the test body, and the optionals
    // stay empty.
    void SetUp() override
    {
        QString why;
        server = PulseAudioServer::start(&why, GetParam());
        ASSERT_TRUE(server) << why.toStdString();
        runtime.emplace("XDG_RUNTIME_DIR", server->runtimeDirectory());
        home.emplace("HOME", server->home());
        address.emplace("PULSE_SERVER", server->address());
        system.emplace();
        pactl.emplace();
    }

    // A reading after a change. PulseAudio has applied the change when it
    // answers; PipeWire's service answers first and its graph applies the
    // change a moment later, so there the reading may take that moment to
    // show `applied`.
    template <typename T>
    Result<T> afterChange(const std::function<Result<T>()> &read, const std::function<bool(T)> &applied)
    {
        std::optional<Result<T>> result;
        // A failed read counts as not yet applied, so polling goes on past it. The dereference at
        // the end needs this to have run at least once.
        const auto shows = [&] {
            result.emplace(read());
            return result->ok() && applied(result->value());
        };
        // PulseAudio gets a single reading, so a change that shows late there fails the test
        // instead of being hidden by polling.
        if (GetParam() == PulseAudioServer::Implementation::PulseAudio)
            shows();
        else
            waitUntil(shows);
        // Running out of time is not reported here: the last reading goes back as it is, and the
        // caller's expectation then fails with the actual value.
        return *result;
    }

    // Declared in the order of construction that matters: the backends
    // start with the environment pointing at the server.
    std::unique_ptr<PulseAudioServer> server;
    // Destruction runs the other way: the backends go first, then the variables, and the server
    // last.
    std::optional<ScopedEnvironment> runtime;
    std::optional<ScopedEnvironment> home;
    std::optional<ScopedEnvironment> address;
    std::optional<SystemVolumeBackend> system;
    std::optional<PactlVolumeBackend> pactl;
};

std::string implementationName(const ::testing::TestParamInfo<PulseAudioServer::Implementation> &info)
{
    return info.param == PulseAudioServer::Implementation::PulseAudio ? "PulseAudio" : "PipeWire";
}

} // namespace

// The generator turns each parameter into a readable suffix, as in
// Servers/SystemVolume.SetsAndReadsMute/PipeWire.
INSTANTIATE_TEST_SUITE_P(Servers, SystemVolume,
                         ::testing::Values(PulseAudioServer::Implementation::PulseAudio,
                                           PulseAudioServer::Implementation::PipeWire),
                         implementationName);

TEST_P(SystemVolume, SetsWholePercentagesThatBothReadersSee)
{
    struct Case {
        double level;
        int percent;
    };
    // Levels are rounded to whole percentages and clamped: 0.005 is 0.5 % and goes up to 1, 0.004
    // goes down to 0, 0.999 becomes 100, while -1 and 2 end at 0 and 100.
    const Case cases[] = {{0.37, 37}, {0.005, 1}, {0.004, 0}, {0.5, 50}, {-1, 0}, {2, 100}, {0.999, 100}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.level);
        const Result<void> set = await<void>([&](Completion<void> done) { system->setVolume(c.level, done); });
        ASSERT_TRUE(set.ok()) << set.error().description().toStdString();

        // One libpulse step is tight enough for pactl too, since neighbouring percentages lie
        // about 655 steps apart.
        const auto isSet = [&](double level) { return std::abs(level - c.percent / 100.0) <= pulseStep; };
        const Result<double> throughPulse = afterChange<double>([&] { return volumeOf(*system); }, isSet);
        ASSERT_TRUE(throughPulse.ok());
        EXPECT_NEAR(throughPulse.value(), c.percent / 100.0, pulseStep);

        const Result<double> throughPactl = afterChange<double>([&] { return volumeOf(*pactl); }, isSet);
        ASSERT_TRUE(throughPactl.ok());
        EXPECT_DOUBLE_EQ(throughPactl.value(), c.percent / 100.0);
    }
}

TEST_P(SystemVolume, ClampsAVolumeAboveFullOnlyInTheLibpulseReading)
{
    // Set with pactl itself, because the backend's setVolume stops at 100 % and could not bring
    // the sink to this level.
    ASSERT_TRUE(server->pactl({"set-sink-volume", "test", "150%"}));
    const Result<double> throughPactl = afterChange<double>([&] { return volumeOf(*pactl); },
                                                            [](double level) { return level > 1.0; });
    // Read once, without polling: the pactl reading above has already waited for the change to
    // show.
    const Result<double> throughPulse = volumeOf(*system);
    ASSERT_TRUE(throughPulse.ok());
    EXPECT_EQ(throughPulse.value(), 1.0);
    ASSERT_TRUE(throughPactl.ok());
    EXPECT_DOUBLE_EQ(throughPactl.value(), 1.5);
}

TEST_P(SystemVolume, SetsAndReadsMute)
{
    for (bool muted : {true, false, true}) {
        SCOPED_TRACE(muted);
        const Result<void> set = await<void>([&](Completion<void> done) { system->setMuted(muted, done); });
        ASSERT_TRUE(set.ok()) << set.error().description().toStdString();
        const auto isSet = [&](bool reading) { return reading == muted; };
        const Result<bool> throughPulse = afterChange<bool>([&] { return muteOf(*system); }, isSet);
        ASSERT_TRUE(throughPulse.ok());
        EXPECT_EQ(throughPulse.value(), muted);
        const Result<bool> throughPactl = afterChange<bool>([&] { return muteOf(*pactl); }, isSet);
        ASSERT_TRUE(throughPactl.ok());
        EXPECT_EQ(throughPactl.value(), muted);
    }
}

TEST_P(SystemVolume, ReadsThroughPactlWhenLibpulseHasNoAnswer)
{
    // The state is set and seen through pactl before the loop, because the readings in the loop
    // are taken once and do not wait for PipeWire to catch up.
    ASSERT_TRUE(server->pactl({"set-sink-volume", "test", "42%"}));
    ASSERT_TRUE(server->pactl({"set-sink-mute", "test", "1"}));
    ASSERT_TRUE(afterChange<bool>([&] { return muteOf(*pactl); }, [](bool muted) { return muted; }).ok());
    ASSERT_TRUE(
        afterChange<double>([&] { return volumeOf(*pactl); }, [](double level) { return level == 0.42; }).ok());

    // Accepts connections and never says a word.
    QLocalServer silent;
    const QString silentPath = server->runtimeDirectory() + QStringLiteral("/silent");
    ASSERT_TRUE(silent.listen(silentPath));

    // Two ways of having no answer: at the first address nothing listens, at the second a
    // connection is accepted and the reader has to run into its 300 ms limit.
    const QString addresses[] = {QStringLiteral("unix:") + server->runtimeDirectory() + QStringLiteral("/nobody"),
                                 QStringLiteral("unix:") + silentPath};
    for (const QString &readerAddress : addresses) {
        SCOPED_TRACE(readerAddress.toStdString());
        // Only the libpulse reader is given the dead address. PULSE_SERVER still names the working
        // server, so pactl can answer in its place.
        SystemVolumeBackend backend(std::make_unique<PulseVolumeReader>(readerAddress, std::chrono::milliseconds(300)),
                                    std::make_unique<PactlVolumeBackend>());
        // Whole percentages come from pactl; libpulse would read 27525/65536.
        const Result<double> volume = volumeOf(backend);
        ASSERT_TRUE(volume.ok()) << volume.error().description().toStdString();
        EXPECT_EQ(volume.value(), 0.42);
        const Result<bool> muted = muteOf(backend);
        ASSERT_TRUE(muted.ok());
        EXPECT_TRUE(muted.value());
    }
}

// A controller's steps reach the receiver one after the other, each as soon
// as the one before is done; none may be lost to a reading that has not yet
// caught up with the step before.
TEST_P(SystemVolume, StepsInQuickSuccessionAllCount)
{
    CommandExecutor executor(nullptr, std::make_unique<SystemVolumeBackend>(), [] { return QSet<QString>(); },
                             [] { return std::optional<QString>(); }, nullptr);
    // Waits for the command's completion but not for the new level to be readable, which is the
    // gap the steps have to survive.
    const auto execute = [&](RemoteCommand command) {
        const Result<void> done = await<void>([&](Completion<void> d) { executor.execute(command, d); });
        ASSERT_TRUE(done.ok()) << done.error().description().toStdString();
    };
    execute({RemoteCommand::SetVolume{0.30}});
    ASSERT_TRUE(afterChange<double>([&] { return volumeOf(*pactl); }, [](double level) { return level == 0.30; }).ok());
    // 0.30 and four steps of 0.05 make 0.50. If one step started from the reading before its
    // predecessor, two steps would count as one and the level would end at 0.45.
    for (int step = 0; step < 4; ++step)
        execute({RemoteCommand::AdjustVolume{0.05}});
    const Result<double> level = afterChange<double>([&] { return volumeOf(*pactl); },
                                                     [](double level) { return level == 0.50; });
    ASSERT_TRUE(level.ok());
    EXPECT_DOUBLE_EQ(level.value(), 0.50);
}

// PipeWire's session manager puts a dummy output in place of the last sink
// that goes, so only PulseAudio is ever without a default sink.
class SystemVolumeWithoutSinks : public SystemVolume {};
// A suite of its own, so that it can have its own list of servers. The tests written for
// SystemVolume are not run again for it.
INSTANTIATE_TEST_SUITE_P(Servers, SystemVolumeWithoutSinks,
                         ::testing::Values(PulseAudioServer::Implementation::PulseAudio), implementationName);

TEST_P(SystemVolumeWithoutSinks, WithoutADefaultSinkEveryOperationFails)
{
    // Shows that the sink was readable, so the failures below come from unloading it.
    ASSERT_TRUE(volumeOf(*system).ok());
    ASSERT_TRUE(server->pactl({"unload-module", "module-null-sink"}));
    expectEveryOperationFails(*system, RemoteError::processFailed(pactlPath, 1));
}

TEST_P(SystemVolume, WhenTheServerGoesAwayEveryOperationFails)
{
    ASSERT_TRUE(volumeOf(*system).ok()); // connected before, so the reader sees the connection break
    server->stop();
    // PULSE_SERVER still names the stopped server, so the fallback to pactl finds nobody either
    // and its error is the one reported.
    expectEveryOperationFails(*system, RemoteError::processFailed(pactlPath, 1));
}

TEST_P(SystemVolume, AServerThatNeverAnswersFailsEveryOperationInsteadOfHanging)
{
    QLocalServer silent;
    const QString silentPath = server->runtimeDirectory() + QStringLiteral("/silent");
    ASSERT_TRUE(silent.listen(silentPath));
    // Takes the place of the fixture's address for this test. It has to stand before the backend
    // is built, and pactl inherits it as a child process.
    ScopedEnvironment stalled("PULSE_SERVER", QStringLiteral("unix:") + silentPath);

    // Both parts get a short limit, as a read may wait for libpulse first and then again for
    // pactl.
    SystemVolumeBackend backend(std::make_unique<PulseVolumeReader>(QString(), std::chrono::milliseconds(300)),
                                std::make_unique<PactlVolumeBackend>(pactlPath, std::chrono::milliseconds(300)));
    // The error is the one for a pactl that ran out of time, not for one that exited with a
    // failure.
    expectEveryOperationFails(backend, Failure{QStringLiteral("/usr/bin/pactl did not answer in time.")});
}
