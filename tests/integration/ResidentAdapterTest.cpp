/*
 * Drives the resident now-playing helper end to end against mpv and scripted players on a
 * sandboxed bus. The fixture puts a Perl filter in front of the build's helper, gives that wrapped
 * adapter to a backend in resident mode, and counts the resident's signals. Tests bring players
 * up, wait until a reading shows them, then send commands or inflict faults through the backend
 * and the marker files. What the backend reports is then checked against the logs that the filter
 * leaves in its folder, which tell whether the resident helper or a one-shot run did the work.
 */
#include "desktop/ResourcePaths.h"
#include "receiver/AdapterNowPlayingBackend.h"
#include "receiver/AdapterPaths.h"
#include "receiver/ResidentAdapter.h"

#include "support/MediaAdapterSandbox.h"
#include "support/ScriptedPlayer.h"
#include "support/Wait.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cmath>
#include <functional>
#include <ostream>

using namespace quenlark;
using namespace quenlark::test;

namespace {

using Reading = Result<std::optional<NowPlayingInfo>>;

// The build's adapter, its helper wrapped by a Perl filter that the test
// steers through marker files: it counts one-shot runs and resident starts
// (with its process id), notes the length of every answer, passes everything
// through, and on cue writes a line
// of garbage in place of the next answer, or dies at once when started resident.
class WrappedAdapter {
public:
    explicit WrappedAdapter(const AdapterPaths &real)
    {
        // Mirrors the adapter's layout in the temporary folder: the script is a copy, while the
        // framework folder holds just the wrapper under the helper's name. The real helper stays
        // where the build put it and is called by its full path.
        const QString framework = m_folder.filePath(QStringLiteral("MediaRemoteAdapter.framework"));
        QDir().mkpath(framework);
        QFile::copy(real.script, script());
        const QString wrapper = framework + QStringLiteral("/mpris-bridge");
        // Requests do not pass through the filter: the real helper inherits its standard input, so
        // a garbled answer still belongs to a request that was carried out. A one-shot run is
        // replaced by the real helper through exec, which keeps its output and exit status. A
        // start is noted before the check for "die", so starts that die are counted too. The
        // unlink both tests and clears "garble", so one mark spoils one answer, and change notices
        // do not use it up. Without $| = 1, answers would sit in Perl's buffer instead of reaching
        // the pipe at once.
        write(wrapper, QStringLiteral(R"(#!/usr/bin/perl
my $dir = '%1';
my $real = '%2';
sub note { open(my $f, '>>', "$dir/$_[0]") or die; print $f "$_[1]\n"; close $f; }
if ($ARGV[0] ne 'stream') { note('runs', "@ARGV"); exec { $real } $real, @ARGV; }
note('starts', $$);
exit 9 if -e "$dir/die";
open(my $from, '-|', $real, 'stream') or die;
$| = 1;
while (my $line = <$from>) {
    if ($line ne "\"changed\"\n" && unlink("$dir/garble")) { print "garbage, not JSON\n"; next; }
    note('answers', length($line)) if $line ne "\"changed\"\n";
    print $line;
}
)")
                         .arg(m_folder.path(), real.framework + QStringLiteral("/mpris-bridge"))
                         .toUtf8());
        // A newly written file has no execute permission, and the adapter has to be able to run
        // this one as its helper.
        QFile::setPermissions(wrapper, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    QString script() const { return m_folder.filePath(QStringLiteral("mediaremote-adapter.pl")); }
    QString framework() const { return m_folder.filePath(QStringLiteral("MediaRemoteAdapter.framework")); }

    int oneShotRuns() const { return lines(QStringLiteral("runs")).size(); }
    QStringList starts() const { return lines(QStringLiteral("starts")); }
    // Length of the newest answer as the filter saw it, line end included, or -1 when none has
    // been noted. A garbled answer is not noted.
    qsizetype lastAnswerLength() const
    {
        const QStringList answers = lines(QStringLiteral("answers"));
        return answers.isEmpty() ? -1 : answers.constLast().toLongLong();
    }
    // The marker's existence is the whole signal, so an empty file will do. "garble" is used up by
    // the next answer, whereas "die" stays and hits every later resident start.
    void mark(const QString &marker) { write(m_folder.filePath(marker), {}); }

private:
    // A log that does not exist yet reads as empty, so counts start at 0. Skipping empty parts
    // drops the piece after the final line end: "41\n42\n" gives two entries, not three.
    QStringList lines(const QString &name) const
    {
        QFile file(m_folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(bytes);
    }

    // Removed with its contents on destruction, so the backend that runs the script from here has
    // to go first.
    QTemporaryDir m_folder;
};

class ResidentAdapterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        sandbox = MediaAdapterSandbox::start(&why);
        ASSERT_TRUE(sandbox) << why.toStdString();
        paths = AdapterPaths::located(ResourcePaths::resourcesFolder());
        ASSERT_TRUE(paths.has_value()) << "the adapter is not in the build's resources folder";
        wrapped = std::make_unique<WrappedAdapter>(*paths);
        // Built last, since it needs the paths of the wrapped adapter.
        backend = std::make_unique<AdapterNowPlayingBackend>(wrapped->script(), wrapped->framework(), timeout, nullptr,
                                                             AdapterNowPlayingBackend::Mode::resident);
        // The backend is the context object of both connections, so they end with it and cannot
        // touch the counters afterwards.
        QObject::connect(backend->resident(), &ResidentAdapter::changed, backend.get(), [this] { ++changes; });
        QObject::connect(backend->resident(), &ResidentAdapter::gaveUp, backend.get(), [this] { ++gaveUp; });
    }

    // Takes one reading and waits for it. A wait that ends without an answer becomes a failed
    // Reading, so callers tell three cases apart: not ok is a failure, ok without a value means no
    // player, and ok with a value is a player's state.
    Reading read()
    {
        auto result = awaitResult<std::optional<NowPlayingInfo>>([&](auto done) { backend->nowPlaying(done); });
        return result ? std::move(*result) : Reading(Error(Failure{QStringLiteral("no answer")}));
    }

    // Gives nullopt both for a failed reading and for no player, which suits polling with
    // waitUntil. A player without a title gives "(none)" instead, so it is not mistaken for an
    // absent one.
    std::optional<QString> readTitle()
    {
        const Reading reading = read();
        if (!reading.ok() || !reading.value())
            return std::nullopt;
        return reading.value()->title.value_or(QStringLiteral("(none)"));
    }

    // Runs the given start function with a completion and waits for it, turning a missing answer
    // into a failure as read() does.
    Result<void> command(const std::function<void(Completion<void>)> &start)
    {
        auto result = awaitResult<void>(start);
        return result ? *result : Result<void>(Error(Failure{QStringLiteral("no answer")}));
    }

    // The name serves both as the player's name on the bus and as its title, so readTitle() tells
    // which player was chosen. The player lives as long as the returned pointer; resetting it
    // takes the player away. On failure the pointer is null and the test is marked failed but runs
    // on, because a fatal assertion cannot be used in a function that returns a value. Callers
    // therefore assert the pointer themselves.
    std::unique_ptr<ScriptedPlayer> startScripted(const QString &name, const QString &status,
                                                  const QByteArray &cover = {},
                                                  std::chrono::milliseconds announceAfter = 0ms)
    {
        ScriptedPlayer::Script script;
        script.playbackStatus = status;
        script.announceAfter = announceAfter;
        script.metadata = {{QStringLiteral("xesam:title"), name}};
        if (!cover.isEmpty())
            script.metadata.insert(QStringLiteral("mpris:artUrl"),
                                   QString::fromLatin1("data:image/jpeg;base64," + cover.toBase64()));
        QString why;
        auto player = ScriptedPlayer::start(sandbox->busAddress(), name, script, &why);
        EXPECT_TRUE(player) << why.toStdString();
        return player;
    }

    // A fatal assertion here leaves just this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    void startMpv()
    {
        const QString tone = sandbox->makeTone(QStringLiteral("steady"), QStringLiteral("Steady"),
                                               QStringLiteral("Ann"), 300);
        ASSERT_FALSE(tone.isEmpty());
        ASSERT_NE(sandbox->startPlayer({tone}), 0);
        // Until mpv has read the tags, it names the item by its file.
        ASSERT_TRUE(waitUntil([&] { return readTitle() == QStringLiteral("Steady"); })) << "mpv never showed up";
    }

    static constexpr std::chrono::milliseconds timeout{1500};
    // The order of these members matters: they are destroyed from last to first, so the backend
    // goes before the wrapper's folder, and both go before the sandbox with its bus.
    std::unique_ptr<MediaAdapterSandbox> sandbox;
    std::optional<AdapterPaths> paths;
    std::unique_ptr<WrappedAdapter> wrapped;
    std::unique_ptr<AdapterNowPlayingBackend> backend;
    // Counts signals since the start of the test or since a test last set it to 0.
    int changes = 0;
    int gaveUp = 0;
};

TEST_F(ResidentAdapterTest, OneHelperAnswersReadingsAndCommandsWithTheirEffect)
{
    ASSERT_NO_FATAL_FAILURE(startMpv());
    // Waiting for mpv took readings of its own, so the count is compared with this baseline and
    // not with 0.
    const int oneShot = wrapped->oneShotRuns();
    // Each reading right after its command, with no waiting for the player to catch up.
    const struct {
        const char *what;
        std::function<void(Completion<void>)> command;
        bool playing;
        // Set just for the seek, which runs while mpv is paused, so the position stands at 120
        // when it is read.
        std::optional<double> elapsed;
    } steps[] = {
        {"pause", [&](auto done) { backend->send(MediaCommand::pause, done); }, false, std::nullopt},
        {"seek", [&](auto done) { backend->seek(120, done); }, false, 120.0},
        {"play", [&](auto done) { backend->send(MediaCommand::play, done); }, true, std::nullopt},
        {"toggle", [&](auto done) { backend->send(MediaCommand::togglePlayPause, done); }, false, std::nullopt},
    };
    // Each step builds on the state the one before it left: mpv starts out playing, pause stops
    // it, the seek keeps it paused, play resumes it, and so the toggle ends in paused.
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        const Result<void> sent = command(step.command);
        ASSERT_TRUE(sent.ok()) << sent.error().description().toStdString();
        const Reading reading = read();
        ASSERT_TRUE(reading.ok() && reading.value());
        EXPECT_EQ(reading.value()->title, QStringLiteral("Steady"));
        EXPECT_EQ(reading.value()->playing, step.playing);
        EXPECT_EQ(reading.value()->playbackRate, step.playing ? 1.0 : 0.0);
        // The tolerance accepts 118.5 to 121.5 after the seek to 120.
        if (step.elapsed) {
            ASSERT_TRUE(reading.value()->elapsedTime);
            EXPECT_NEAR(*reading.value()->elapsedTime, *step.elapsed, 1.5);
        }
    }
    EXPECT_EQ(wrapped->oneShotRuns(), oneShot) << "the resident helper answered everything";
    EXPECT_EQ(wrapped->starts().size(), 1);
}

// A player that announces its change long after it answered (beyond the
// helper's wait for the notice): the reading after the command still shows it.
TEST_F(ResidentAdapterTest, ACommandShowsItsEffectWhenThePlayerAnnouncesItLate)
{
    // The 3 s delay is twice the backend's 1500 ms timeout, so the notice comes too late for an
    // answer to wait for it.
    const auto player = startScripted(QStringLiteral("late"), QStringLiteral("Playing"), {}, 3s);
    ASSERT_TRUE(player);
    ASSERT_TRUE(waitUntil([&] { return readTitle() == QStringLiteral("late"); }));
    // The player starts as Playing, so the first toggle has to read as paused and the second as
    // playing.
    for (const bool playing : {false, true}) {
        SCOPED_TRACE(playing ? "toggled to playing" : "toggled to paused");
        ASSERT_TRUE(command([&](auto done) { backend->send(MediaCommand::togglePlayPause, done); }).ok());
        const Reading reading = read();
        ASSERT_TRUE(reading.ok() && reading.value());
        EXPECT_EQ(reading.value()->playing, playing) << "the reading after the command did not show it";
    }
    EXPECT_EQ(wrapped->oneShotRuns(), 0);
}

// A player whose position stands still while it plays, and that flips its
// status a moment after it answers: the position straying from its anchor is
// no effect of a toggle, so the answer still waits for the notice.
TEST_F(ResidentAdapterTest, ACommandWaitsForItsEffectWhileThePositionStrays)
{
    // Built by hand because startScripted() has no way to set flipAfter.
    ScriptedPlayer::Script script;
    script.metadata = {{QStringLiteral("xesam:title"), QStringLiteral("still")}};
    script.flipAfter = 100ms;
    QString why;
    const auto player = ScriptedPlayer::start(sandbox->busAddress(), QStringLiteral("still"), script, &why);
    ASSERT_TRUE(player) << why.toStdString();
    ASSERT_TRUE(waitUntil([&] { return readTitle() == QStringLiteral("still"); }));
    for (const bool playing : {false, true}) {
        SCOPED_TRACE(playing ? "toggled to playing" : "toggled to paused");
        // Long enough for a playing position that stands still to leave its anchor.
        runEventsFor(400ms);
        // The status flips 100 ms after the player's answer. A command that completed on the
        // strayed position alone would let the next reading still see the old status.
        ASSERT_TRUE(command([&](auto done) { backend->send(MediaCommand::togglePlayPause, done); }).ok());
        const Reading reading = read();
        ASSERT_TRUE(reading.ok() && reading.value());
        EXPECT_EQ(reading.value()->playing, playing) << "the answer came before the toggle showed";
    }
    EXPECT_EQ(wrapped->oneShotRuns(), 0);
}

// Elapsed time and timestamp together form an anchor from which the current position is computed.
// An anchor of 2.0 s taken at some moment stands for 3.5 s when read 1.5 s later at normal speed,
// so both fields can stay equal while the music moves on.
TEST_F(ResidentAdapterTest, ASteadyPlayReadsTheSameUntilItJumps)
{
    ASSERT_NO_FATAL_FAILURE(startMpv());
    const Reading before = read();
    // It has to be playing, since a paused player would keep the same values anyway and prove
    // nothing.
    ASSERT_TRUE(before.ok() && before.value() && before.value()->playing);
    runEventsFor(1500ms);
    const Reading later = read();
    ASSERT_TRUE(later.ok() && later.value());
    EXPECT_EQ(later.value()->elapsedTime, before.value()->elapsedTime);
    EXPECT_EQ(later.value()->timestamp, before.value()->timestamp);

    // A jump moves the anchor.
    ASSERT_TRUE(command([&](auto done) { backend->seek(200, done); }).ok());
    const Reading jumped = read();
    ASSERT_TRUE(jumped.ok() && jumped.value() && jumped.value()->elapsedTime);
    // Compares the position worked out for now, because time has passed since the anchor was
    // taken.
    EXPECT_NEAR(*jumped.value()->estimatedElapsed(QDateTime::currentDateTimeUtc()), 200, 1.5);
}

TEST_F(ResidentAdapterTest, HearsPlayersComeAndGo)
{
    EXPECT_EQ(read().value(), std::nullopt);
    auto paused = startScripted(QStringLiteral("paused"), QStringLiteral("Paused"));
    ASSERT_TRUE(paused);
    EXPECT_TRUE(waitUntil([&] { return changes > 0; })) << "a player coming is a change";
    EXPECT_EQ(readTitle(), QStringLiteral("paused"));

    auto playing = startScripted(QStringLiteral("playing"), QStringLiteral("Playing"));
    ASSERT_TRUE(playing);
    // A playing player goes before a paused one.
    EXPECT_TRUE(waitUntil([&] { return readTitle() == QStringLiteral("playing"); }));

    // The arrivals above have already raised the count; without this reset the next wait would
    // succeed at once.
    changes = 0;
    playing.reset();
    EXPECT_TRUE(waitUntil([&] { return changes > 0; })) << "a player going is a change";
    EXPECT_EQ(readTitle(), QStringLiteral("paused"));
    paused.reset();
    // Insists on a reading that succeeded and has no value, so a failed reading does not pass for
    // the last player having gone.
    EXPECT_TRUE(waitUntil([&] { const Reading r = read(); return r.ok() && !r.value(); }));
    EXPECT_EQ(wrapped->starts().size(), 1);
}

// The cover crosses the pipe when it is new to the receiver, and a reading
// whose cover the receiver holds names it without carrying it again.
TEST_F(ResidentAdapterTest, ACoverCrossesThePipeOnlyWhenTheReceiverDoesNotHoldIt)
{
    // 20000 bytes become 6667 groups of 4 characters in Base64, which is 26668. An answer that
    // carries a cover is thus longer than coverText, while one that just names it stays far below.
    // The different fill bytes keep the two covers apart.
    const QByteArray first(20000, 'a');
    const QByteArray second(20000, 'b');
    const qsizetype coverText = first.toBase64().size();
    auto playing = startScripted(QStringLiteral("first"), QStringLiteral("Playing"), first);
    auto paused = startScripted(QStringLiteral("second"), QStringLiteral("Paused"), second);
    ASSERT_TRUE(playing && paused);
    ASSERT_TRUE(waitUntil([&] { return readTitle() == QStringLiteral("first"); }));

    const auto readCover = [&]() -> std::optional<QByteArray> {
        const Reading reading = read();
        if (!reading.ok() || !reading.value())
            return std::nullopt;
        return reading.value()->artworkData;
    };
    // Each step ends on a reading of a cover that the receiver already holds.
    const struct {
        const char *what;
        // Changes which player is in front: nothing at first, then the playing one leaves and the
        // paused one's cover shows, then a new playing one brings the first cover back.
        std::function<void()> change;
        QByteArray cover;
    } steps[] = {
        {"the first reading's", [] {}, first},
        {"another player's", [&] { playing.reset(); }, second},
        {"a new player's", [&] { playing = startScripted(QStringLiteral("first"), QStringLiteral("Playing"), first); },
         first},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        // The reading that ends this wait may still carry the cover. The one after it is made when
        // the receiver has the cover, and it is that answer whose length is checked.
        ASSERT_TRUE(waitUntil([&] { return readCover() == step.cover; }));
        EXPECT_EQ(readCover(), step.cover);
        EXPECT_LT(wrapped->lastAnswerLength(), coverText) << "the held cover was carried again";
    }
    EXPECT_EQ(wrapped->oneShotRuns(), 0);
    EXPECT_EQ(wrapped->starts().size(), 1);
}

// Commands from the command line connect one after another: the next finds
// the helper still running, with what changed meanwhile read afresh (a
// player may announce a change long after it made it), and once nobody
// listens it goes.
TEST_F(ResidentAdapterTest, TheHelperOutlivesItsLastWatcherBrieflyAndThenGoes)
{
    // With its notice held back for 5 s, the player's change can reach the reading below only if
    // the helper asks the player afresh.
    const auto player = startScripted(QStringLiteral("player"), QStringLiteral("Playing"), {}, 5s);
    ASSERT_TRUE(player);
    backend->resident()->setWatched(true);
    ASSERT_EQ(readTitle(), QStringLiteral("player"));
    ASSERT_EQ(wrapped->starts().size(), 1);
    // This is the process id of the Perl filter, which is the process the backend started.
    const pid_t helper = pid_t(wrapped->starts().constFirst().toLongLong());

    backend->resident()->setWatched(false);
    // Paused from outside, as by a local playerctl.
    QDBusConnection outside = QDBusConnection::connectToBus(sandbox->busAddress(), QStringLiteral("outside"));
    // Addresses the player directly on the bus, past the backend and its helper, so neither is
    // told of the toggle.
    const QDBusPendingCall paused = outside.asyncCall(QDBusMessage::createMethodCall(
        QStringLiteral("org.mpris.MediaPlayer2.player"), QStringLiteral("/org/mpris/MediaPlayer2"),
        QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("PlayPause")));
    // The toggle has to be answered before the reading, or the reading could rightly still show
    // the player as playing.
    ASSERT_TRUE(waitUntil([&] { return paused.isFinished(); }));
    QDBusConnection::disconnectFromBus(QStringLiteral("outside"));
    // Has to come before the helper's time without a watcher runs out, or a second start would be
    // logged.
    backend->resident()->setWatched(true);
    const Reading reading = read();
    ASSERT_TRUE(reading.ok() && reading.value());
    EXPECT_FALSE(reading.value()->playing) << "the helper held what it had before nobody listened";
    EXPECT_EQ(wrapped->starts().size(), 1) << "the same helper answered";
    EXPECT_EQ(wrapped->oneShotRuns(), 0);

    backend->resident()->setWatched(false);
    // Signal 0 delivers nothing and just checks that the process exists. An exited process still
    // counts until its parent has collected it, so the wait covers that too.
    EXPECT_TRUE(waitUntil([&] { return ::kill(helper, 0) != 0; })) << "the helper stayed once nobody listened";
    EXPECT_EQ(wrapped->starts().size(), 1);
}

// A helper that fails mid-stream: the request it held is answered by a
// one-shot run, and a new helper takes over.
struct HelperFault {
    const char *name;
    // Gets the wrapper and the filter's process id, so a fault can be caused either by a marker
    // file or by a signal.
    std::function<void(WrappedAdapter &, pid_t)> inflict;

    // GoogleTest finds this by argument lookup and prints the case's name instead of the raw bytes
    // of the struct.
    friend void PrintTo(const HelperFault &c, std::ostream *out) { *out << c.name; }
};

class ResidentAdapterFault : public ResidentAdapterTest, public ::testing::WithParamInterface<HelperFault> {};

TEST_P(ResidentAdapterFault, TheRequestIsAnsweredAndANewHelperTakesOver)
{
    auto player = startScripted(QStringLiteral("player"), QStringLiteral("Playing"));
    ASSERT_TRUE(player);
    backend->resident()->setWatched(true);
    ASSERT_EQ(readTitle(), QStringLiteral("player"));
    ASSERT_EQ(wrapped->starts().size(), 1);
    // Taken just before the fault, so that the rise below belongs to the reading that met it.
    const int oneShot = wrapped->oneShotRuns();

    GetParam().inflict(*wrapped, pid_t(wrapped->starts().constFirst().toLongLong()));
    EXPECT_EQ(readTitle(), QStringLiteral("player"));
    EXPECT_GE(wrapped->oneShotRuns(), oneShot + 1) << "answered by a one-shot run";

    // Started again after the spacing, as the watcher keeps it running.
    ASSERT_TRUE(waitUntil([&] { return wrapped->starts().size() == 2; }));
    // A fresh baseline once the second helper has started: the next reading must leave it
    // unchanged, which shows that the new helper gave the answer.
    const int afterFault = wrapped->oneShotRuns();
    EXPECT_EQ(readTitle(), QStringLiteral("player"));
    EXPECT_EQ(wrapped->oneShotRuns(), afterFault) << "the new helper answered";
    EXPECT_EQ(gaveUp, 0);
}

// The cases differ in what the backend can notice. Killed ends the process and its pipe. Hung
// stops the filter with the process alive and the pipe open, so nothing but the missing answer
// shows it. WritesGarbage leaves the helper running and spoils the answer to the next request. The
// names become part of the test names, so they have to be made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResidentAdapterFault,
    ::testing::Values(HelperFault{"Killed", [](WrappedAdapter &, pid_t helper) { ::kill(helper, SIGKILL); }},
                      HelperFault{"Hung", [](WrappedAdapter &, pid_t helper) { ::kill(helper, SIGSTOP); }},
                      HelperFault{"WritesGarbage",
                                  [](WrappedAdapter &adapter, pid_t) { adapter.mark(QStringLiteral("garble")); }}),
    [](const auto &info) { return std::string(info.param.name); });

// A command the helper was given may have taken effect: when its answer is
// lost, running it again one-shot would undo a toggle and call that success.
TEST_F(ResidentAdapterTest, ACommandWhoseAnswerIsLostFailsAndRunsOnce)
{
    ASSERT_NO_FATAL_FAILURE(startMpv());
    const int oneShot = wrapped->oneShotRuns();
    // Marked after startMpv(), whose readings would otherwise use up the marker before the command
    // is sent.
    wrapped->mark(QStringLiteral("garble"));
    const Result<void> sent = command([&](auto done) { backend->send(MediaCommand::togglePlayPause, done); });
    EXPECT_FALSE(sent.ok()) << "a lost answer is reported as such";
    // Checked before the readings below, which may themselves need one-shot runs after the fault.
    EXPECT_EQ(wrapped->oneShotRuns(), oneShot) << "the command was not run a second time";
    // mpv was playing, so one toggle leaves it paused, whereas a second one would have set it
    // playing again.
    ASSERT_TRUE(waitUntil([&] {
        const Reading reading = read();
        return reading.ok() && reading.value() && !reading.value()->playing;
    })) << "the toggle took effect once";
}

TEST_F(ResidentAdapterTest, AHelperThatKeepsDyingLeavesTheBackendOnOneShotRuns)
{
    auto player = startScripted(QStringLiteral("player"), QStringLiteral("Playing"));
    ASSERT_TRUE(player);
    // Has to be in place before the helper is first started, so that every start dies and the
    // count below is exact.
    wrapped->mark(QStringLiteral("die"));
    backend->resident()->setWatched(true);
    // Waits longer than usual because the starts are spaced apart and several must fail first.
    ASSERT_TRUE(waitUntil([&] { return gaveUp > 0; }, 30s));
    EXPECT_EQ(wrapped->starts().size(), ResidentAdapter::giveUpAfter);
    EXPECT_FALSE(backend->resident()->available());

    const int oneShot = wrapped->oneShotRuns();
    EXPECT_EQ(readTitle(), QStringLiteral("player"));
    // Exactly one more run: with the resident given up, the reading goes straight to a single
    // one-shot run.
    EXPECT_EQ(wrapped->oneShotRuns(), oneShot + 1);
    // Twice the spacing leaves room for a further start to show up, and for a second gaveUp
    // signal, if either were still to come.
    runEventsFor(ResidentAdapter::startSpacing * 2);
    EXPECT_EQ(wrapped->starts().size(), ResidentAdapter::giveUpAfter) << "never started again";
    EXPECT_EQ(gaveUp, 1);
}

} // namespace
