/*
 * Runs the now-playing backend against a fake adapter and checks how it turns the adapter's output
 * and exit status into results. A test sets the answer with answer(), starts a call on the
 * backend, waits for its completion through awaitResult and then compares the value, the error or
 * the command line the adapter last received. The answer has to be set before the call starts, and
 * the command line read before the next call replaces it. The last two tests build a backend of
 * their own, one to give it a short time limit and one to destroy it during its calls.
 */
#include "receiver/AdapterNowPlayingBackend.h"

#include "support/Wait.h"
#include "unit/FakeAdapter.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <functional>
#include <limits>

using namespace quenlark;
using namespace quenlark::test;
using quenlark::fakes::FakeAdapter;

namespace {

// Holds one adapter and one backend for a whole test, so the cases of a table run one after
// another through the same backend.
class AdapterNowPlayingBackendTest : public ::testing::Test {
protected:
    // The three layers of the return type answer different questions: the outer optional whether
    // the completion arrived, the Result whether the reading succeeded, and the inner optional
    // whether there is an item at all. Tests check them in that order, since looking into an empty
    // layer is not allowed.
    std::optional<Result<std::optional<NowPlayingInfo>>> read(const QByteArray &output, int status = 0)
    {
        adapter.answer(output, status);
        return awaitResult<std::optional<NowPlayingInfo>>(
            [&](Completion<std::optional<NowPlayingInfo>> done) { backend.nowPlaying(std::move(done)); });
    }

    // Command lines as one text each, for readable failures.
    std::string commandLine(const QStringList &ownArguments) const
    {
        // The script and the framework come first in the adapter's arguments, so {"send", "0"} is
        // compared as script|framework|send|0.
        return (QStringList{adapter.scriptPath(), adapter.frameworkPath()} + ownArguments).join(u'|').toStdString();
    }
    std::string lastCommandLine() const { return adapter.lastArguments().join(u'|').toStdString(); }

    // Declared before the backend because the backend is built from its paths; members are
    // destroyed in reverse, so the adapter also outlives the backend.
    FakeAdapter adapter;
    AdapterNowPlayingBackend backend{adapter.scriptPath(), adapter.frameworkPath()};
};

// Builds an expected item from the bundle identifier plus whatever `fill` sets. The remaining
// fields keep their defaults, so a row that expects a plain item() also checks that nothing else
// was read from the output.
NowPlayingInfo item(std::function<void(NowPlayingInfo &)> fill = {})
{
    NowPlayingInfo info;
    info.bundleIdentifier = QStringLiteral("org.example.Player");
    if (fill)
        fill(info);
    return info;
}

// The day is fixed to 1 March 2024, the one used by the timestamps in the tables; only the time of
// day varies.
QDateTime utc(int hour, int minute, int second)
{
    return QDateTime(QDate(2024, 3, 1), QTime(hour, minute, second), QTimeZone::utc());
}

// All of these outputs are successful readings. An expected nullopt means that nothing plays,
// which covers empty output, a JSON null and an object without a usable bundle identifier, and is
// not an error.
TEST_F(AdapterNowPlayingBackendTest, readsWhatPlays)
{
    const struct {
        const char *name;
        QByteArray output;
        std::optional<NowPlayingInfo> info;
    } cases[] = {
        {"null", "null\n", std::nullopt},
        {"nothing", "", std::nullopt},
        {"white space", "  \n\t\r\n ", std::nullopt},
        {"null in white space", " \n null \n", std::nullopt},
        {"no bundle identifier", R"({"title":"Song","playing":true})", std::nullopt},
        {"null bundle identifier", R"({"bundleIdentifier":null,"title":"Song"})", std::nullopt},
        {"bundle identifier only", R"({"bundleIdentifier":"org.example.Player"})", item()},
        {"nulls are absent", R"({"bundleIdentifier":"org.example.Player","title":null,"playing":null,"duration":null})",
         item()},
        {"everything",
         R"( {"bundleIdentifier":"org.example.Player","title":"Song","artist":"A, B","playing":true,)"
         R"("elapsedTime":12.5,"duration":215,"playbackRate":1,"timestamp":"2024-03-01T10:20:30Z",)"
         R"("artworkData":"aW1hZ2U="} )",
         item([](NowPlayingInfo &i) {
             i.title = QStringLiteral("Song");
             i.artist = QStringLiteral("A, B");
             i.playing = true;
             i.elapsedTime = 12.5;
             i.duration = 215;
             i.playbackRate = 1;
             // Both this timestamp and the one with an offset below name the same instant:
             // 12:20:30 at +02:00 is 10:20:30 in UTC.
             i.timestamp = utc(10, 20, 30);
             // The item carries the decoded bytes, not the Base64 text of the output.
             i.artworkData = QByteArray("image");
         })},
        {"unknown keys ignored", R"({"bundleIdentifier":"org.example.Player","volume":[1,{"x":2}],"Title":7})",
         item()},
        {"bad Base64 drops only the artwork", R"({"bundleIdentifier":"org.example.Player","title":"Song","artworkData":"not base64!"})",
         item([](NowPlayingInfo &i) { i.title = QStringLiteral("Song"); })},
        {"Base64 with white space is bad", R"({"bundleIdentifier":"org.example.Player","artworkData":"aW1h Z2U="})",
         item()},
        {"Base64 without its padding is bad", R"({"bundleIdentifier":"org.example.Player","artworkData":"aW1hZ2U"})",
         item()},
        {"Base64 beyond Latin-1 is bad", R"({"bundleIdentifier":"org.example.Player","artworkData":"aW1hZ2ŕ="})",
         item()},
        {"zone offset", R"({"bundleIdentifier":"org.example.Player","timestamp":"2024-03-01T12:20:30+02:00"})",
         item([](NowPlayingInfo &i) { i.timestamp = utc(10, 20, 30); })},
        {"invalid UTF-8 repaired", "{\"bundleIdentifier\":\"org.example.Player\",\"title\":\"caf\xC3\xA9 \xFF!\"}",
         item([](NowPlayingInfo &i) { i.title = QStringLiteral("caf\u00E9 \uFFFD!"); })},
        {"escaped text", R"({"bundleIdentifier":"org.example.Player","title":"say \"hi\"\n\u00e9\/"})",
         item([](NowPlayingInfo &i) { i.title = QStringLiteral("say \"hi\"\n\u00e9/"); })},
        {"duplicate key keeps the last", R"({"bundleIdentifier":"org.example.Player","playing":true,"playing":false})",
         item()},
    };
    for (const auto &c : cases) {
        const auto result = read(c.output);
        ASSERT_TRUE(result.has_value()) << c.name;
        // The streamed message is evaluated only when the assertion fails, so error() is not asked
        // of a successful result.
        ASSERT_TRUE(result->ok()) << c.name << ": " << result->error().description().toStdString();
        EXPECT_EQ(result->value(), c.info) << c.name;
    }
}

// One wrong part fails the whole reading here, unlike bad Base64, which costs only the artwork.
// The timestamp rows mark how strict the format is: a fraction of a second, a missing zone, a
// space in place of the T and month 13 are all refused.
TEST_F(AdapterNowPlayingBackendTest, rejectsOutputOfTheWrongShape)
{
    const QByteArray cases[] = {
        "not json",
        "nullx",
        "null null",
        "[]",
        R"(["bundleIdentifier"])",
        R"("org.example.Player")",
        "{",
        R"({"bundleIdentifier":"org.example.Player"} {})",
        R"({"bundleIdentifier":42})",
        R"({"bundleIdentifier":"org.example.Player","playing":"true"})",
        R"({"bundleIdentifier":"org.example.Player","playing":1})",
        R"({"bundleIdentifier":"org.example.Player","title":7})",
        R"({"bundleIdentifier":"org.example.Player","artist":["A","B"]})",
        R"({"bundleIdentifier":"org.example.Player","elapsedTime":"12"})",
        R"({"bundleIdentifier":"org.example.Player","duration":true})",
        R"({"bundleIdentifier":"org.example.Player","playbackRate":{}})",
        R"({"bundleIdentifier":"org.example.Player","artworkData":12})",
        R"({"bundleIdentifier":"org.example.Player","timestamp":1709288430})",
        R"({"bundleIdentifier":"org.example.Player","timestamp":"2024-03-01T10:20:30.5Z"})",
        R"({"bundleIdentifier":"org.example.Player","timestamp":"2024-03-01T10:20:30"})",
        R"({"bundleIdentifier":"org.example.Player","timestamp":"2024-03-01 10:20:30Z"})",
        R"({"bundleIdentifier":"org.example.Player","timestamp":"2024-13-01T10:20:30Z"})",
        R"({"bundleIdentifier":"org.example.Player","timestamp":"yesterday"})",
        // The wrong type fails the reading even where the item would be absent.
        R"({"playing":"yes"})",
    };
    for (const QByteArray &output : cases) {
        const auto result = read(output);
        ASSERT_TRUE(result.has_value()) << output.constData();
        ASSERT_FALSE(result->ok()) << output.constData();
        // The adapter ended with status 0, so the error can come only from its output.
        EXPECT_EQ(result->error(), Error(RemoteError::invalidAdapterOutput())) << output.constData();
    }
}

// Fixes the arguments for reading and for each of the six media commands listed. The numbers 0 to
// 5 are part of the command line the adapter expects, so reordering MediaCommand must not change
// them.
TEST_F(AdapterNowPlayingBackendTest, runsTheAdapterWithItsCommandLines)
{
    const struct {
        const char *name;
        // Gives the calls one common shape. nowPlaying completes with an item, so its row passes
        // on just success or the error.
        std::function<void(Completion<void>)> call;
        QStringList arguments;
    } cases[] = {
        {"get", [&](Completion<void> done) { backend.nowPlaying([done](auto r) { r.ok() ? done({}) : done(r.error()); }); },
         {"get", "--allow-missing-title"}},
        {"play", [&](Completion<void> done) { backend.send(MediaCommand::play, done); }, {"send", "0"}},
        {"pause", [&](Completion<void> done) { backend.send(MediaCommand::pause, done); }, {"send", "1"}},
        {"toggle", [&](Completion<void> done) { backend.send(MediaCommand::togglePlayPause, done); }, {"send", "2"}},
        {"stop", [&](Completion<void> done) { backend.send(MediaCommand::stop, done); }, {"send", "3"}},
        {"next", [&](Completion<void> done) { backend.send(MediaCommand::next, done); }, {"send", "4"}},
        {"previous", [&](Completion<void> done) { backend.send(MediaCommand::previous, done); }, {"send", "5"}},
    };
    // Only "get" reads the output and so needs valid JSON. The commands must succeed on status 0
    // whatever is printed, which text that is not JSON shows.
    for (const auto &c : cases) {
        if (c.arguments.first() == QLatin1String("get"))
            adapter.answer("null");
        else
            adapter.answer("ignored output that is not JSON");
        const auto result = awaitResult<void>(c.call);
        ASSERT_TRUE(result.has_value()) << c.name;
        EXPECT_TRUE(result->ok()) << c.name;
        EXPECT_EQ(lastCommandLine(), commandLine(c.arguments)) << c.name;
    }
}

// Seconds become whole microseconds, rounded to the nearest with halves going up, and kept between
// 0 and the largest signed 64-bit number. For example 2.4999996 s is 2499999.6 and gives 2500000,
// while 0.0000025 s is 2.5 and gives 3. 1e13 s would be 1e19 microseconds, above the limit, so it
// gives 9223372036854775807. NaN and negative values give 0.
TEST_F(AdapterNowPlayingBackendTest, seeksToWholeMicroseconds)
{
    const struct {
        double seconds;
        // Compared as text, since that is how the adapter receives it; this also rules out a "-0"
        // or an exponent.
        const char *microseconds;
    } cases[] = {
        {-3, "0"},
        {0, "0"},
        {-0.0, "0"},
        {std::nan(""), "0"},
        {-std::numeric_limits<double>::infinity(), "0"},
        {1.5, "1500000"},
        {0.0000005, "1"},
        {0.0000004, "0"},
        {2.4999996, "2500000"},
        {0.0000025, "3"},
        {12.0000015, "12000002"},
        {3600.25, "3600250000"},
        {9.2e12, "9200000000000000000"},
        {1e13, "9223372036854775807"},
        {1e300, "9223372036854775807"},
        {std::numeric_limits<double>::infinity(), "9223372036854775807"},
    };
    // Set once for all rows: a seek needs no output, only status 0.
    adapter.answer("");
    for (const auto &c : cases) {
        const auto result = awaitResult<void>([&](Completion<void> done) { backend.seek(c.seconds, done); });
        ASSERT_TRUE(result.has_value()) << c.seconds;
        EXPECT_TRUE(result->ok()) << c.seconds;
        EXPECT_EQ(lastCommandLine(), commandLine({QStringLiteral("seek"), QString::fromLatin1(c.microseconds)}))
            << c.seconds;
    }
}

// Runs each status against all three kinds of call, because the error must depend on the status
// and not on what was asked.
TEST_F(AdapterNowPlayingBackendTest, aFailingAdapterFailsTheCall)
{
    const std::function<void(Completion<void>)> calls[] = {
        [&](Completion<void> done) { backend.nowPlaying([done](auto r) { r.ok() ? done({}) : done(r.error()); }); },
        [&](Completion<void> done) { backend.send(MediaCommand::togglePlayPause, done); },
        [&](Completion<void> done) { backend.seek(10, done); },
    };
    // The bridge's statuses say what went wrong; others are the helper's own faults.
    const std::pair<int, RemoteError> cases[] = {
        {1, RemoteError::processFailed(QStringLiteral("/usr/bin/perl"), 1)},
        {2, RemoteError::sessionBusUnavailable()},
        {3, RemoteError::noActivePlayer()},
        {4, RemoteError::playerRefused()},
        {6, RemoteError::playerNotAnswering()},
        {255, RemoteError::processFailed(QStringLiteral("/usr/bin/perl"), 255)},
    };
    // Statuses 2, 3, 4 and 6 have errors of their own. 1 and 255 become processFailed, which keeps
    // the program and the status, so the two stay distinguishable.
    for (const auto &[status, error] : cases) {
        // The output is a valid item on purpose: a non-zero status must win over output that could
        // be read.
        adapter.answer(R"({"bundleIdentifier":"org.example.Player"})", status);
        for (const auto &call : calls) {
            const auto result = awaitResult<void>(call);
            ASSERT_TRUE(result.has_value());
            ASSERT_FALSE(result->ok());
            EXPECT_EQ(result->error(), Error(error)) << status;
        }
    }
}

// The adapter runs whose command line names `framework`, from /proc.
int runsOf(const QString &framework)
{
    // The arguments in a cmdline file are separated by zero bytes, so the path is searched for in
    // the raw bytes. A process that ends between the listing and the opening fails to open and is
    // not counted.
    int runs = 0;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs)) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(framework.toUtf8()))
            ++runs;
    }
    return runs;
}

// Gives the backend a limit of 300 ms and an adapter that does not end by itself. The three calls
// must then report playerNotAnswering, the same error as status 6, and leave no process behind.
TEST(AdapterNowPlayingBackendTimeout, AHangingAdapterIsKilledAndEveryCallFailsAsAPlayerThatDidNotAnswer)
{
    FakeAdapter adapter;
    adapter.answer("null");
    adapter.hang();
    AdapterNowPlayingBackend backend{adapter.scriptPath(), adapter.frameworkPath(), 300ms};
    const std::function<void(Completion<void>)> calls[] = {
        [&](Completion<void> done) {
            backend.nowPlaying([done = std::move(done)](auto result) {
                // Drops the item but keeps the error, so all three calls can be awaited as
                // Result<void>.
                done(result.ok() ? Result<void>() : Result<void>(result.error()));
            });
        },
        [&](Completion<void> done) { backend.send(MediaCommand::play, std::move(done)); },
        [&](Completion<void> done) { backend.seek(12, std::move(done)); },
    };
    for (const auto &call : calls) {
        // Waits far longer than the backend's 300 ms, so the failure that arrives is the backend's
        // own and not the end of this wait.
        const auto result = awaitResult<void>(call, 5s);
        ASSERT_TRUE(result.has_value());
        ASSERT_FALSE(result->ok());
        EXPECT_EQ(result->error(), Error(RemoteError::playerNotAnswering()));
    }
    // Polled instead of checked once, because a killed process may stay listed for a moment after
    // its call has failed.
    EXPECT_TRUE(waitUntil([&] { return runsOf(adapter.frameworkPath()) == 0; }, 5s));
}

// Completions may capture objects that die together with the backend's owner, so none may run once
// the backend is gone.
TEST_F(AdapterNowPlayingBackendTest, destroyingTheBackendDropsItsCompletions)
{
    adapter.answer("null");
    // A backend on the heap, since the fixture's own lives until the test has ended.
    auto owned = std::make_unique<AdapterNowPlayingBackend>(adapter.scriptPath(), adapter.frameworkPath());
    bool called = false;
    owned->nowPlaying([&](auto) { called = true; });
    owned->send(MediaCommand::play, [&](auto) { called = true; });
    // Destroys the backend before the test has run the event loop, with both calls still waiting
    // for their answers.
    owned.reset();
    // Gives a late answer time to be delivered; without running events the check below would prove
    // little.
    runEventsFor(200ms);
    EXPECT_FALSE(called);
}

} // namespace
