/*
 * Runs the change watchers against private sound servers, and against addresses where nothing
 * listens, and counts the signals they send. The fixture starts a server and keeps changing the
 * default sink until the watcher hears it, so each parameterised test begins with a live
 * subscription and a count of zero. From there a test acts on the server through pactl or by
 * stopping it, then runs the event loop, without which no signal would be counted. Expected
 * signals are waited for, while expected silence is checked after a fixed span.
 */
#include "receiver/MprisChangeWatcher.h"
#include "receiver/PulseVolumeReader.h"
#include "receiver/SinkChangeWatcher.h"

#include "support/PulseAudioServer.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <pthread.h>
#include <unistd.h>
#include <memory>
#include <set>
#include <string>

using namespace quenlark;
using namespace quenlark::test;

namespace {

// What a watcher told, on this thread.
struct Heard {
    // The lambdas hold `this`, so a Heard has to stay at its address for as long as the watcher
    // can signal.
    explicit Heard(ChangeWatcher &watcher)
    {
        QObject::connect(&watcher, &ChangeWatcher::changed, &watcher, [this] { ++changes; });
        QObject::connect(&watcher, &ChangeWatcher::unavailable, &watcher,
                         [this](const QString &reason) { reasons.append(reason); });
    }
    int changes = 0;
    QStringList reasons;
};

// On PulseAudio and on PipeWire's PulseAudio service.
class SinkChangeWatcherTest : public ::testing::TestWithParam<PulseAudioServer::Implementation> {
protected:
    void SetUp() override
    {
        QString why;
        server = PulseAudioServer::start(&why, GetParam());
        ASSERT_TRUE(server) << why.toStdString();
        // A second sink beside the default one, `test`, gives the tests something to switch to and
        // something that should stay unheard.
        ASSERT_TRUE(server->pactl({"load-module", "module-null-sink", "sink_name=other"}));
        watcher = std::make_unique<SinkChangeWatcher>(server->address());
        heard = std::make_unique<Heard>(*watcher);
        watcher->watch();
        // Subscribing takes a moment: the default sink changes until the watcher hears it.
        for (int percent = 40; percent < 60 && heard->changes == 0; ++percent) {
            // Each try sets another percentage, from 40 up to 59, so that each is a real change;
            // with up to 200 ms a try, the loop gives up after about four seconds.
            ASSERT_TRUE(setVolume("test", percent));
            waitUntil([&] { return heard->changes > 0; }, std::chrono::milliseconds(200));
        }
        ASSERT_GT(heard->changes, 0);
        settle();
    }

    bool setVolume(const char *sink, int percent)
    {
        return server->pactl({"set-sink-volume", sink, QString::number(percent) + QStringLiteral("%")});
    }

    // Lets the events still on their way arrive, then starts counting afresh.
    void settle()
    {
        runEventsFor(std::chrono::milliseconds(200));
        // Only the changes start afresh; the reasons are kept, so a test can check them over its
        // whole run.
        heard->changes = 0;
    }

    // Members are destroyed in reverse order, so the watcher goes while its server still runs and
    // teardown is no outage to it.
    std::unique_ptr<PulseAudioServer> server;
    std::unique_ptr<SinkChangeWatcher> watcher;
    std::unique_ptr<Heard> heard;
};

INSTANTIATE_TEST_SUITE_P(Servers, SinkChangeWatcherTest,
                         ::testing::Values(PulseAudioServer::Implementation::PulseAudio,
                                           PulseAudioServer::Implementation::PipeWire),
                         [](const ::testing::TestParamInfo<PulseAudioServer::Implementation> &info) {
                             return info.param == PulseAudioServer::Implementation::PulseAudio ? "PulseAudio"
                                                                                               : "PipeWire";
                         });

TEST_P(SinkChangeWatcherTest, HearsTheDefaultSinkAndTheServerButNoOtherSink)
{
    // The order matters: the fourth case makes `other` the default, which turns round what the
    // last two expect of `other` and `test`.
    const struct {
        const char *what;
        std::function<bool()> act;
        bool heard;
    } cases[] = {
        {"the default sink's volume", [&] { return setVolume("test", 31); }, true},
        {"the default sink's mute", [&] { return server->pactl({"set-sink-mute", "@DEFAULT_SINK@", "1"}); }, true},
        {"another sink's volume", [&] { return setVolume("other", 32); }, false},
        {"a new default sink", [&] { return server->setDefaultSink("other"); }, true},
        {"the new default sink's volume", [&] { return setVolume("other", 33); }, true},
        {"the former default sink's volume", [&] { return setVolume("test", 34); }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.act());
        if (c.heard) {
            // A change ends the wait as soon as it arrives; silence has no such moment, so the
            // other branch lets 200 ms pass.
            EXPECT_TRUE(waitUntil([&] { return heard->changes > 0; }));
        } else {
            runEventsFor(std::chrono::milliseconds(200));
            EXPECT_EQ(heard->changes, 0);
        }
        // One act can bring several events, and a late one must not count for the next case.
        settle();
    }
    EXPECT_TRUE(heard->reasons.isEmpty());
}

TEST_P(SinkChangeWatcherTest, HearsNothingOnceUnwatchedAndAgainWhenWatchedAgain)
{
    watcher->unwatch();
    ASSERT_TRUE(setVolume("test", 21));
    runEventsFor(std::chrono::milliseconds(200));
    EXPECT_EQ(heard->changes, 0);

    // Subscribing takes time again, hence the same loop as in SetUp(); it starts at 22 because the
    // volume already stands at 21.
    watcher->watch();
    for (int percent = 22; percent < 40 && heard->changes == 0; ++percent) {
        ASSERT_TRUE(setVolume("test", percent));
        waitUntil([&] { return heard->changes > 0; }, std::chrono::milliseconds(200));
    }
    EXPECT_GT(heard->changes, 0);
}

TEST_P(SinkChangeWatcherTest, SaysOnceThatTheServerWentAway)
{
    server->stop();
    ASSERT_TRUE(waitUntil([&] { return !heard->reasons.isEmpty(); }));
    // A new watch during the same outage must not report it again, so the count below stays at
    // one. The 200 ms leave room for several tries at 25 ms each.
    watcher->unwatch();
    watcher->watch();
    runEventsFor(std::chrono::milliseconds(200));
    ASSERT_EQ(heard->reasons.size(), 1);
    EXPECT_TRUE(heard->reasons.first().contains(QStringLiteral("sound server"))) << heard->reasons.first().toStdString();
}

TEST_P(SinkChangeWatcherTest, ComesBackByItselfAfterEachRestartAndSaysSoOnceEach)
{
    QStringList available;
    QObject::connect(watcher.get(), &ChangeWatcher::available, watcher.get(),
                     [&](const QString &what) { available.append(what); });
    // The second round shows that coming back makes the watcher ready to report the next outage.
    for (int outage = 1; outage <= 2; ++outage) {
        SCOPED_TRACE(outage);
        server->stop();
        ASSERT_TRUE(waitUntil([&] { return heard->reasons.size() == outage; }));
        // Tried again while away, and not reported again.
        runEventsFor(SinkChangeWatcher::slowestRetryDelay * 2);
        QString why;
        ASSERT_TRUE(server->restart(&why)) << why.toStdString();
        ASSERT_TRUE(waitUntil([&] { return available.size() == outage; }));
        // Drops the `changed` that follows `available`, so that only the volume set next can
        // satisfy the last wait.
        settle();
        ASSERT_TRUE(setVolume("test", 40 + outage));
        EXPECT_TRUE(waitUntil([&] { return heard->changes > 0; })) << "heard again without a new watch()";
    }
    EXPECT_EQ(heard->reasons.size(), 2);
}

// libpulse names a running loop's thread by renaming the thread that asks.
TEST_P(SinkChangeWatcherTest, LibpulseThreadsAreNamedAndTheCallerKeepsItsName)
{
    // A thread may end between the listing and the opening of its file; it then yields an empty
    // name instead of a failure. Trimming removes the newline that ends the file's text.
    auto threadName = [](const QString &task) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        return comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll()).trimmed().toStdString()
                                              : std::string();
    };
    const QString self = QString::number(::gettid());
    // A known name is set before the watcher and the reader are made, so that a rename left behind
    // by either would show. Linux allows 15 characters, which this name and both expected ones
    // keep to.
    ASSERT_EQ(::pthread_setname_np(::pthread_self(), "test.caller"), 0);
    SinkChangeWatcher another(server->address());
    another.watch();
    PulseVolumeReader reader(server->address());
    EXPECT_EQ(threadName(self), "test.caller");
    // Each new thread names itself once it runs.
    std::set<std::string> names;
    EXPECT_TRUE(waitUntil([&] {
        // Each poll collects the names anew, so both must be present in the same listing.
        names.clear();
        for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            names.insert(threadName(task));
        return names.contains("quenlark.sinks") && names.contains("quenlark.pulse");
    }));
}

// A watcher with nothing to hear reports it on its first watch alone.
TEST(ChangeWatcherWithoutService, SaysOnceWhatItCannotHear)
{
    // The folder is new and empty, so neither socket path below exists and connecting fails.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const struct {
        const char *what;
        std::function<std::unique_ptr<ChangeWatcher>()> make;
        QString says;
    } cases[] = {
        {"no session bus",
         [&] { return std::make_unique<MprisChangeWatcher>(QStringLiteral("unix:path=") + folder.filePath("bus")); },
         QStringLiteral("session bus")},
        {"no sound server",
         [&] { return std::make_unique<SinkChangeWatcher>(QStringLiteral("unix:") + folder.filePath("native")); },
         QStringLiteral("sound server")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<ChangeWatcher> watcher = c.make();
        Heard heard(*watcher);
        for (int visit = 0; visit < 3; ++visit) {
            watcher->watch();
            // Runs the event loop before unwatching, so that a report queued by this visit can
            // still arrive.
            runEventsFor(std::chrono::milliseconds(100));
            watcher->unwatch();
        }
        // Three visits must leave exactly one reason. The check is fatal because first() below
        // needs a list that is not empty.
        ASSERT_EQ(heard.reasons.size(), 1);
        EXPECT_TRUE(heard.reasons.first().contains(c.says)) << heard.reasons.first().toStdString();
        EXPECT_EQ(heard.changes, 0);
    }
}

} // namespace
