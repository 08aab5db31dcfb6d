/*
 * Runs the built receiver and controller programs as real processes and checks them from outside,
 * by exit code, printed text, and what mpv and PulseAudio report through their own tools. The
 * fixture builds one network namespace with Avahi, mpv, a PulseAudio server and a running
 * receiver, and passes the addresses of these services on through a shared base environment. Tests
 * then run controller commands to their end, or leave a following controller running and read its
 * growing output. Receiver and controller have separate homes, so a key gets from one to the other
 * only when a test carries it. Tests that restart the receiver stop the old one first, because a
 * second one of the same name is advertised under another name.
 */
#include "support/AvahiSandbox.h"
#include "support/MediaAdapterSandbox.h"
#include "support/NetworkNamespace.h"
#include "support/PulseAudioServer.h"
#include "protocol/PairingKey.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <algorithm>
#include <functional>
#include <iostream>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using namespace quenlark;
using namespace quenlark::test;
using quenlark::test::waitUntil;

namespace {

// QStringLiteral takes only a string literal, so the build has to define QUENLARK_BIN_DIR with its
// quotes.
const QString binDir = QStringLiteral(QUENLARK_BIN_DIR);
// Several tests spell this name out in the output they expect, such as "Paired with Den: the key
// matches.", so a change here has to be made there too.
const QString receiverName = QStringLiteral("Den");

// What a finished program left behind. Both texts are trimmed by run(), so tests compare them
// without a final newline; a status of -1 means there was no normal exit.
struct ProgramRun {
    int status = -1;
    QString out;
    QString err;
};

// A computer's user: a home of its own, so the receiver's and the
// controller's keys and settings stay apart.
struct Home {
    // Created with the Home and deleted with it, so no key or setting passes from one test to the
    // next. It can't be copied, which is why a Home is handed around by reference.
    QTemporaryDir dir;
    QProcessEnvironment environment(const QProcessEnvironment &base) const
    {
        // A copy is changed, not the base: receiver and controller share the service addresses and
        // differ only in the directories set here.
        QProcessEnvironment env = base;
        env.insert("HOME", dir.path());
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        // Tests that read or damage keys.json and receiver-addresses.json look for them under
        // state/quenlark in this directory, so the "state" part has to agree with their paths.
        env.insert("XDG_STATE_HOME", dir.filePath("state"));
        env.insert("XDG_CACHE_HOME", dir.filePath("cache"));
        // No display: no Secret Service can be started for this user, so the key file is used.
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        return env;
    }
};

} // namespace

// One test host: Avahi on its loopback, mpv playing two tones on a private
// session bus, a PulseAudio server with a null sink, and quenlark-receiver
// serving them as "Den"; quenlarkctl runs in the same host from another home.
class ToolsEndToEnd : public ::testing::Test {
public:
    // The order matters: Avahi is started inside the namespace, and the base environment needs the
    // addresses of all three services before the receiver can start with it. A failed ASSERT or a
    // skip returns at once, and GoogleTest then leaves out the test body, so tests may use these
    // members without checking them.
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root for network namespaces";
        QString problem;
        host = NetworkNamespace::create(&problem);
        ASSERT_TRUE(host) << problem.toStdString();
        // The process id in the sandbox's name, such as tools-4711, keeps test programs that run
        // at the same time apart.
        avahi = AvahiSandbox::start(*host, {QStringLiteral("tools-%1").arg(getpid()), {"lo"}, busDir.filePath("bus")},
                                    &problem);
        ASSERT_TRUE(avahi) << problem.toStdString();
        media = MediaAdapterSandbox::start(&problem);
        ASSERT_TRUE(media) << problem.toStdString();
        pulse = PulseAudioServer::start(&problem);
        ASSERT_TRUE(pulse) << problem.toStdString();
        // 300 seconds is the 5:00 that the duration checks expect, and it leaves room for the
        // seeks to about 130 s without the track coming to its end.
        const QString first = media->makeTone("first", "First Tone", "Sox", 300);
        const QString second = media->makeTone("second", "Second Tone", "Sox", 300);
        ASSERT_FALSE(first.isEmpty());
        playerPid = media->startPlayer({first, second});
        ASSERT_NE(playerPid, 0);
        // Starting mpv doesn't mean it is on the bus yet. Without this wait a test's first
        // "Playing" could be asked for too early.
        ASSERT_TRUE(waitUntil([&] { return playerctl({"status"}) == "Playing"; }));

        // The three addresses replace whatever the calling user's environment holds, so the
        // programs under test talk to the sandboxed services and not to the machine's own.
        base = QProcessEnvironment::systemEnvironment();
        base.insert("DBUS_SYSTEM_BUS_ADDRESS", avahi->busAddress());
        base.insert("DBUS_SESSION_BUS_ADDRESS", media->busAddress());
        base.insert("PULSE_SERVER", pulse->address());
        ASSERT_TRUE(startReceiver());
    }

    // Starts quenlark-receiver and waits until it listens; its log so far.
    // With `threadExitLog`, the thread exit probe writes there.
    bool startReceiver(const QStringList &arguments = {"--name", receiverName},
                       const std::optional<QString> &threadExitLog = std::nullopt)
    {
        // The result is judged by the whole of receiverLog, not only by what this start adds. A
        // caller that restarts the receiver has to clear the log first, or the old "Listening on
        // port" line would count as success at once.
        NetworkNamespace::Options options;
        options.environment = receiverHome.environment(base);
        if (threadExitLog) {
            // Only this receiver's environment gets the preload; the controllers and the other
            // tools run without the probe.
            options.environment.insert("LD_PRELOAD", QStringLiteral(QUENLARK_THREAD_EXIT_PROBE));
            options.environment.insert("QUENLARK_THREAD_EXIT_LOG", *threadExitLog);
        }
        receiver = host->start(binDir + "/quenlark-receiver", arguments, options);
        // Reading takes the text out of the process's buffer, so it is appended to the log and
        // never replaces it. The wait also ends when the receiver has exited, so a failed start is
        // seen at once and not after 30 seconds.
        waitUntil([&] {
            receiverLog += QString::fromUtf8(receiver->readAllStandardError());
            return receiverLog.contains("Listening on port") || receiver->state() != QProcess::Running;
        }, std::chrono::seconds(30));
        return receiverLog.contains("Listening on port");
    }

    // Runs a built program inside the namespace as the user of the given home and blocks until it
    // ends, for 30 seconds at most. A program ended by a signal gives -1, which no exit code can
    // equal, so a crash isn't mistaken for one of the refusals the tests expect.
    ProgramRun run(const QString &program, const QStringList &arguments, const Home &home)
    {
        NetworkNamespace::Options options;
        options.environment = home.environment(base);
        QProcess *process = host->start(binDir + "/" + program, arguments, options);
        process->waitForFinished(30'000);
        return {process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1,
                QString::fromUtf8(process->readAllStandardOutput()).trimmed(),
                QString::fromUtf8(process->readAllStandardError()).trimmed()};
    }

    // The same home serves for the whole test, so a key stored by one call is there for the next.
    ProgramRun ctl(const QStringList &arguments) { return run("quenlarkctl", arguments, controllerHome); }

    // Asks a second receiver process, in the same home, for the stored key, so this works whether
    // or not the serving receiver is running. It uses EXPECT because ASSERT can't be used in a
    // function that returns a value.
    QString receiverKey()
    {
        const ProgramRun shown = run("quenlark-receiver", {"--show-key"}, receiverHome);
        EXPECT_EQ(shown.status, 0) << shown.err.toStdString();
        return shown.out;
    }

    // What mpv itself reports over MPRIS.
    QString playerctl(const QStringList &arguments)
    {
        // No environment is set, so playerctl gets this process's own. Only standard output is
        // returned: with mpv gone that is empty, and tests wait for the empty text to know that
        // the player has left the bus.
        QProcess process;
        process.start("playerctl", QStringList{"--player=mpv"} + arguments);
        process.waitForFinished(10'000);
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    // What PulseAudio itself reports for the default sink.
    QString pactl(const QStringList &arguments)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PULSE_SERVER", pulse->address());
        // Tests look for the English words "Mute: yes" and "Mute: no", so the output must not be
        // translated.
        env.insert("LC_ALL", "C");
        process.setProcessEnvironment(env);
        process.start("pactl", arguments);
        process.waitForFinished(10'000);
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    // Takes the first percentage pactl prints, which is the first channel's: "front-left: 19661 /
    // 30% / ..." gives 30. Without a match it gives -1, which equals no volume a test asks for.
    int volumePercent()
    {
        static const QRegularExpression percent(QStringLiteral("(\\d+)%"));
        const QRegularExpressionMatch match = percent.match(pactl({"get-sink-volume", "@DEFAULT_SINK@"}));
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    }

    // Seconds as mpv reports them. An empty or unreadable answer becomes 0, so a check for a later
    // position fails and doesn't pass by accident.
    double position() { return playerctl({"position"}).toDouble(); }

    // Members are destroyed in the reverse of this order: the services go before the namespace,
    // and the directory holding the bus socket goes after Avahi, which uses it. Keep that in mind
    // when moving or adding members.
    std::unique_ptr<NetworkNamespace> host;
    QTemporaryDir busDir;
    std::unique_ptr<AvahiSandbox> avahi;
    std::unique_ptr<MediaAdapterSandbox> media;
    std::unique_ptr<PulseAudioServer> pulse;
    QProcessEnvironment base;
    Home receiverHome;
    Home controllerHome;
    qint64 playerPid = 0;
    // The receiver started last. A test that starts one without startReceiver() and wants it
    // treated as the fixture's own has to set this itself, as the descriptor limit test does.
    QProcess *receiver = nullptr;
    // What has been read from the receiver's standard error since the last clear. Text still
    // waiting in the process isn't in it, so tests read once more before they search it.
    QString receiverLog;
};

// Rounds of start, two commands while mpv plays, and SIGTERM, with the thread
// exit probe in the receiver: how many stops were unclean, and how many left
// a TLS library's per-thread cleanup to a thread's exit, racing the exit
// handlers. When OpenSSL ran TLS, one stop in a hundred or so crashed that
// way ("malloc_consolidate(): invalid chunk size"); the late cleanup showed
// in every stop.
struct StopRounds {
    int unclean = 0;
    // Counts rounds, not cleanups: a round whose probe file holds several entries adds one.
    int lateCleanups = 0;
    QStringList logs;
};

// Replaces the fixture's receiver with one per round, each with the probe loaded, and leaves none
// running after a full set of rounds. A receiver that doesn't start or stop ends the loop early;
// the counts then cover fewer rounds, but the failure added there still fails the test.
StopRounds stopRounds(ToolsEndToEnd &fixture, int rounds)
{
    static const QRegularExpression listening(QStringLiteral("Listening on port (\\d+)"));
    // Fetched once, since the key stays the same across restarts in one home. The commands pass it
    // with --key, so the rounds need no pairing.
    const QString key = fixture.receiverKey();
    QTemporaryDir logs;
    StopRounds stops;
    ::kill(pid_t(fixture.receiver->processId()), SIGTERM);
    // The receiver from SetUp has no probe, and it has to be gone before the first round so that
    // the name is free.
    fixture.receiver->waitForFinished(10'000);
    for (int round = 0; round < rounds; ++round) {
        // A file of its own for each round, so that what one round wrote can't be counted again in
        // the next.
        const QString threadExits = logs.filePath(QString::number(round));
        // Needed twice over: startReceiver() would take an old line for success, and the port
        // below is the first one found in the log.
        fixture.receiverLog.clear();
        if (!fixture.startReceiver({"--name", receiverName}, threadExits)) {
            ADD_FAILURE() << "round " << round << ": " << fixture.receiverLog.toStdString();
            break;
        }
        const QStringList address = {"--host", "127.0.0.1", "--port",
                                     listening.match(fixture.receiverLog).captured(1), "--key", key};
        // Each command is a connection of its own, so the receiver has served TLS before it is
        // stopped. Ending with "play" leaves mpv as the next round expects to find it.
        for (const char *verb : {"pause", "play"}) {
            const ProgramRun command = fixture.ctl(address + QStringList{verb});
            EXPECT_EQ(command.status, 0) << "round " << round << ", " << verb << ": " << command.err.toStdString();
        }
        ::kill(pid_t(fixture.receiver->processId()), SIGTERM);
        // Going on would start another receiver beside one that is still running, so the rounds
        // end here.
        if (!fixture.receiver->waitForFinished(10'000)) {
            ADD_FAILURE() << "round " << round << ": the receiver did not stop";
            break;
        }
        // Reads what was written while stopping. A crash message would come last, and the last 300
        // characters are what the entry below keeps.
        fixture.receiverLog += QString::fromUtf8(fixture.receiver->readAllStandardError());
        // Both parts are needed: the first catches an end by a signal, the second a normal exit
        // that reports an error.
        if (fixture.receiver->exitStatus() != QProcess::NormalExit || fixture.receiver->exitCode() != 0) {
            ++stops.unclean;
            stops.logs << QStringLiteral("round %1: %2").arg(round).arg(fixture.receiverLog.right(300));
        }
        // Read only after the receiver has ended, when the probe can write no more. A missing file
        // counts like an empty one: no late cleanup.
        QFile late(threadExits);
        if (late.open(QIODevice::ReadOnly) && !late.readAll().isEmpty()) {
            ++stops.lateCleanups;
            // Late cleanups are noted only while there are fewer than five entries, so 500
            // affected rounds don't fill the failure message. Unclean stops are noted without that
            // limit.
            if (stops.logs.size() < 5)
                stops.logs << QStringLiteral("round %1: a TLS library's cleanup ran in a thread's exit").arg(round);
        }
    }
    return stops;
}

// Each verb is checked right after quenlarkctl returns, against mpv and
// PulseAudio themselves: a command counts as done only once it has run.
TEST_F(ToolsEndToEnd, EveryVerbChangesWhatMpvAndPulseAudioThenReport)
{
    // Pairing comes first because the commands below carry no key and depend on the stored one.
    const QString key = receiverKey();
    const ProgramRun paired = ctl({"pair", receiverName, key});
    ASSERT_EQ(paired.status, 0) << paired.err.toStdString();
    EXPECT_EQ(paired.out, "Paired with Den: the key matches.");

    // One command and the state it must bring about; "what" completes the failure message, as in
    // "pause left mpv not paused".
    struct Case {
        QStringList arguments;
        std::function<bool()> holds;
        const char *what;
    };
    // The order is part of the test, since cases build on the state left before them. Volume goes
    // 30, then 30 + 10 = 40, then 40 - 5 = 35. Position goes to 100, then about 130, then about
    // 110; the ranges reach further up than down because the tone plays on between the command and
    // the check.
    const std::vector<Case> cases = {
        {{"pause"}, [&] { return playerctl({"status"}) == "Paused"; }, "paused"},
        {{"play"}, [&] { return playerctl({"status"}) == "Playing"; }, "playing"},
        {{"play-pause"}, [&] { return playerctl({"status"}) == "Paused"; }, "toggled to paused"},
        {{"play-pause"}, [&] { return playerctl({"status"}) == "Playing"; }, "toggled to playing"},
        {{"position", "100"}, [&] { return std::abs(position() - 100) < 3; }, "at 100 s"},
        {{"position", "30+"}, [&] { return position() > 127 && position() < 136; }, "skipped ahead"},
        {{"position", "20-"}, [&] { return position() > 107 && position() < 117; }, "skipped back"},
        {{"next"}, [&] { return playerctl({"metadata", "title"}) == "Second Tone"; }, "on the second track"},
        {{"previous"}, [&] { return playerctl({"metadata", "title"}) == "First Tone"; }, "back on the first"},
        {{"volume", "0.3"}, [&] { return volumePercent() == 30; }, "volume 30 %"},
        {{"volume", "0.1+"}, [&] { return volumePercent() == 40; }, "volume 40 %"},
        {{"volume", "0.05-"}, [&] { return volumePercent() == 35; }, "volume 35 %"},
        {{"mute"}, [&] { return pactl({"get-sink-mute", "@DEFAULT_SINK@"}).contains("Mute: yes"); }, "muted"},
        {{"unmute"}, [&] { return pactl({"get-sink-mute", "@DEFAULT_SINK@"}).contains("Mute: no"); }, "unmuted"},
    };
    for (const Case &c : cases) {
        const ProgramRun result = ctl(c.arguments);
        EXPECT_EQ(result.status, 0) << c.arguments.join(' ').toStdString() << ": " << result.err.toStdString();
        // mpv loads another track in its own time: on a loaded machine it may
        // announce it only after quenlarkctl's quiet period has ended the wait.
        const bool changesTrack = c.arguments.first() == "next" || c.arguments.first() == "previous";
        EXPECT_TRUE(changesTrack ? waitUntil(c.holds, std::chrono::seconds(5)) : c.holds())
            << c.arguments.join(' ').toStdString() << " left mpv not " << c.what;
    }

    const ProgramRun status = ctl({"status"});
    EXPECT_EQ(status.status, 0);
    EXPECT_EQ(status.out, "Playing");
    const ProgramRun formatted = ctl({"metadata", "--format", "{{artist}} - {{title}} ({{player}})"});
    EXPECT_EQ(formatted.out, "Sox - First Tone (mpv)");
    const ProgramRun json = ctl({"metadata", "--json"});
    const QJsonObject fields = QJsonDocument::fromJson(json.out.toUtf8()).object();
    EXPECT_EQ(fields.value("title").toString(), "First Tone");
    EXPECT_EQ(fields.value("receiver").toString(), receiverName);
    // Allows for one percent step of rounding in PulseAudio's volume: 0.34 and 0.36 pass, 0.33 and
    // 0.37 don't.
    EXPECT_NEAR(fields.value("volume").toDouble(), 0.35, 0.011);
    // The default is true, so a missing field, or one that isn't a boolean, fails the check and
    // doesn't pass as "not muted".
    EXPECT_EQ(fields.value("muted").toBool(true), false);
    const ProgramRun listed = ctl({"list"});
    EXPECT_EQ(listed.status, 0) << listed.err.toStdString();
    // The tab marks the end of the name, so a longer name such as "Den #2" wouldn't pass.
    EXPECT_TRUE(listed.out.startsWith(receiverName + "\t")) << listed.out.toStdString();

    // With the player gone the receiver's own error comes back, and nothing plays.
    media->stopPlayer(playerPid);
    // Waits until mpv has left the bus; before that, "next" could still find a player and succeed.
    ASSERT_TRUE(waitUntil([&] { return playerctl({"status"}).isEmpty(); }));
    const ProgramRun refused = ctl({"next"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "quenlarkctl: Nothing is playing.");
    EXPECT_EQ(ctl({"status"}).out, "Stopped");

    // The log tells of each controller, and nothing it holds is the key.
    EXPECT_TRUE(waitUntil([&] {
        // The receiver may notice a closed connection only after quenlarkctl has exited, so the
        // log is read until the line appears.
        receiverLog += QString::fromUtf8(receiver->readAllStandardError());
        return receiverLog.contains("A controller has gone (0 connected).");
    })) << receiverLog.toStdString();
    EXPECT_TRUE(receiverLog.contains("A controller connected (1 connected).")) << receiverLog.toStdString();
    // The log has not been cleared since SetUp, so this covers the receiver's start as well as
    // every command of this test.
    EXPECT_FALSE(receiverLog.contains(key)) << receiverLog.toStdString();
    // No Secret Service here: the key file is its user's alone.
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(receiverHome.dir.filePath("state/quenlark/keys.json")).constData(), &info), 0);
    // The mask drops the file type bits: a regular file's 0100600 becomes 0600, read and write for
    // the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The refusals have exit codes of their own: 4 for no key, 3 for a receiver that can't be found, 5
// for a key that doesn't match. The missing key is tried first, because after pairing the
// controller's home holds one.
TEST_F(ToolsEndToEnd, AnUnknownReceiverOrAWrongOrMissingKeyIsRefused)
{
    const ProgramRun missing = ctl({"-r", receiverName, "status"});
    EXPECT_EQ(missing.status, 4);
    EXPECT_TRUE(missing.err.contains("pair it first: quenlarkctl pair Den KEY")) << missing.err.toStdString();

    const QString key = receiverKey();
    ASSERT_EQ(ctl({"pair", receiverName, key}).status, 0);
    const ProgramRun unknown = ctl({"-r", "Nowhere", "status"});
    EXPECT_EQ(unknown.status, 3);
    EXPECT_EQ(unknown.err, "quenlarkctl: Nowhere isn't visible");
    // A newly generated key has the right form, so it gets as far as being compared and isn't
    // turned down as badly typed.
    const QString wrong = PairingKey::generate()->displayString();
    const ProgramRun refused = ctl({"pair", receiverName, wrong});
    EXPECT_EQ(refused.status, 5);
    EXPECT_TRUE(refused.err.contains("The pairing key doesn't match")) << refused.err.toStdString();
    // The right key is stored by now, so this also shows that --key takes precedence over it.
    const ProgramRun withWrongKey = ctl({"--key", wrong, "status"});
    EXPECT_EQ(withWrongKey.status, 5);
    EXPECT_TRUE(withWrongKey.err.contains("The pairing key doesn't match")) << withWrongKey.err.toStdString();
    // The mistyped key replaced nothing.
    const ProgramRun status = ctl({"status"});
    EXPECT_EQ(status.status, 0) << status.err.toStdString();
    EXPECT_EQ(status.out, "Playing");
}

TEST_F(ToolsEndToEnd, FollowWithoutReconnectShowsChangesMadeOnTheReceiverAndEndsWhenItStops)
{
    ASSERT_EQ(ctl({"pair", receiverName, receiverKey()}).status, 0);
    NetworkNamespace::Options options;
    options.environment = controllerHome.environment(base);
    // Started directly and not through ctl(), which would wait for it to end. It gets the
    // controller's home, where the pairing above put the key.
    QProcess *follow = host->start(binDir + "/quenlarkctl", {"--follow", "--no-reconnect", "status"}, options);
    QString lines;
    // Output is collected and compared as a whole, so a repeated or extra line makes the
    // comparison fail for good and isn't skipped over.
    const auto read = [&] {
        lines += QString::fromUtf8(follow->readAllStandardOutput());
        return lines;
    };
    ASSERT_TRUE(waitUntil([&] { return read() == "Playing\n"; }));
    // Changed on the receiver's own computer, not through Quenlark.
    playerctl({"pause"});
    ASSERT_TRUE(waitUntil([&] { return read() == "Playing\nPaused\n"; }, std::chrono::seconds(5))) << lines.toStdString();

    ::kill(pid_t(receiver->processId()), SIGTERM);
    ASSERT_TRUE(receiver->waitForFinished(10'000));
    EXPECT_EQ(receiver->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(receiver->exitCode(), 0);
    ASSERT_TRUE(waitUntil([&] { return follow->state() == QProcess::NotRunning; }, std::chrono::seconds(10)));
    // With --no-reconnect a lost receiver is a failure for the controller, although the receiver
    // itself stopped normally.
    EXPECT_NE(follow->exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(follow->readAllStandardError()).contains("Connection to Den was lost"));
}

// As playerctl --follow across a player's restart: an empty line while the
// receiver is away, then on again once it is back, on its new port.
TEST_F(ToolsEndToEnd, FollowCarriesOnAcrossAReceiverRestart)
{
    ASSERT_EQ(ctl({"pair", receiverName, receiverKey()}).status, 0);
    NetworkNamespace::Options options;
    options.environment = controllerHome.environment(base);
    QProcess *follow = host->start(binDir + "/quenlarkctl", {"--follow", "status"}, options);
    QString lines;
    const auto read = [&] {
        lines += QString::fromUtf8(follow->readAllStandardOutput());
        return lines;
    };
    ASSERT_TRUE(waitUntil([&] { return read() == "Playing\n"; })) << lines.toStdString();

    ::kill(pid_t(receiver->processId()), SIGTERM);
    ASSERT_TRUE(receiver->waitForFinished(10'000));
    // The second newline is the empty line that stands for the absent receiver.
    ASSERT_TRUE(waitUntil([&] { return read() == "Playing\n\n"; })) << lines.toStdString();
    EXPECT_EQ(follow->state(), QProcess::Running);
    receiverLog.clear();
    ASSERT_TRUE(startReceiver());
    // The longer wait leaves time for the controller to find the receiver again and connect.
    ASSERT_TRUE(waitUntil([&] { return read() == "Playing\n\nPlaying\n"; }, std::chrono::seconds(30)))
        << lines.toStdString();
    playerctl({"pause"});
    EXPECT_TRUE(waitUntil([&] { return read() == "Playing\n\nPlaying\nPaused\n"; })) << lines.toStdString();
    // Standard error was not read before, so this covers the whole run: losing the receiver and
    // finding it again is done without a message.
    EXPECT_EQ(QString::fromUtf8(follow->readAllStandardError()), "");
}

// What a playerctl user types: names in any case, playerctl's field names,
// --format with any query, numbers as people write them, and a query with
// nothing to show that prints nothing and fails.
TEST_F(ToolsEndToEnd, QuenlarkctlHasPlayerctlsHabits)
{
    // Paired out of sight, the key is kept as "den"; the receiver is "Den".
    ASSERT_EQ(ctl({"--host", "127.0.0.1", "--port", "1", "pair", "den", receiverKey()}).status, 0);
    // The pairing above was sent to port 1 and still succeeded, so its key was stored unchecked.
    // This command is the first to use that key, and it has to match "den" with the advertised
    // "Den" to do so.
    const ProgramRun unseen = ctl({"-r", "den", "status"});
    EXPECT_EQ(unseen.status, 0) << unseen.err.toStdString();
    EXPECT_EQ(unseen.out, "Playing");

    const ProgramRun paired = ctl({"pair", "den", receiverKey()});
    ASSERT_EQ(paired.status, 0) << paired.err.toStdString();
    // Typed as "den", reported as "Den": the answer uses the receiver's own spelling.
    EXPECT_EQ(paired.out, "Paired with Den: the key matches.");
    // Sets the value that the volume cases below expect to read back.
    ASSERT_EQ(ctl({"volume", "0.55"}).status, 0);

    // Both patterns are static so that the lambdas below can use them without capturing. This one
    // takes minutes and two digits of seconds, such as 1:05.
    static const QRegularExpression clock(QStringLiteral("^\\d+:\\d\\d$"));
    // Whole seconds or up to six decimals, which is down to the microsecond: 12 and 12.345678
    // pass, 1e2 doesn't.
    static const QRegularExpression seconds(QStringLiteral("^\\d+(\\.\\d{1,6})?$"));
    struct Case {
        QStringList arguments;
        std::function<bool(const QString &)> shows;
    };
    // These cases only ask and change nothing, so unlike the verbs above they may stand in any
    // order. The closing brace after 0.55 checks that the number is written short, without the
    // tail of digits a double can have. In "0:07 of 5:00" the section before the first space is
    // the position, which keeps moving, so only its form is checked.
    const std::vector<Case> cases = {
        {{"-r", "DEN", "status"}, [](const QString &out) { return out == "Playing"; }},
        {{"volume"}, [](const QString &out) { return out == "0.55"; }},
        {{"metadata", "--json"}, [](const QString &out) { return out.contains("\"volume\":0.55}"); }},
        {{"position"}, [](const QString &out) { return seconds.match(out).hasMatch(); }},
        {{"position", "--format", "{{position}} of {{duration}}"},
         [](const QString &out) { return out.endsWith(" of 5:00") && clock.match(out.section(' ', 0, 0)).hasMatch(); }},
        {{"volume", "--format", "{{volume}} {{muted}}"}, [](const QString &out) { return out == "0.55 false"; }},
        {{"status", "--format", "{{status}} on {{receiver}}"}, [](const QString &out) { return out == "Playing on Den"; }},
        {{"metadata", "xesam:title"}, [](const QString &out) { return out == "First Tone"; }},
        {{"metadata", "--format", "{{xesam:artist}} / {{playerName}} / {{mpris:length}}"},
         [](const QString &out) { return out == "Sox / mpv / 5:00"; }},
    };
    for (const Case &c : cases) {
        const ProgramRun result = ctl(c.arguments);
        EXPECT_EQ(result.status, 0) << c.arguments.join(' ').toStdString() << ": " << result.err.toStdString();
        EXPECT_TRUE(c.shows(result.out)) << c.arguments.join(' ').toStdString() << " showed " << result.out.toStdString();
    }

    // Nothing to show: no such tag, then nothing playing; the status still answers.
    const auto nothing = [&](const QStringList &arguments) {
        const ProgramRun result = ctl(arguments);
        EXPECT_EQ(result.status, 1) << arguments.join(' ').toStdString() << ": " << result.err.toStdString();
        EXPECT_EQ(result.out, "") << arguments.join(' ').toStdString();
        EXPECT_EQ(result.err, "") << arguments.join(' ').toStdString();
    };
    nothing({"metadata", "album"});
    media->stopPlayer(playerPid);
    ASSERT_TRUE(waitUntil([&] { return playerctl({"status"}).isEmpty(); }));
    nothing({"position"});
    nothing({"metadata", "title"});
    const ProgramRun status = ctl({"status"});
    EXPECT_EQ(status.status, 0);
    EXPECT_EQ(status.out, "Stopped");
}

// A name given is at most what DNS-SD allows; the computer's own name is
// shortened to fit.
TEST_F(ToolsEndToEnd, ALongNameIsRefusedAndALongHostNameShortened)
{
    // At 63 characters this would pass a check that counts characters; it is refused only because
    // é takes two bytes in UTF-8.
    const QString tooLong = QString(62, 'x') + QStringLiteral("é"); // 63 characters, 64 bytes
    const ProgramRun refused = run("quenlark-receiver", {"--name", tooLong}, receiverHome);
    EXPECT_EQ(refused.status, 2);
    EXPECT_TRUE(refused.err.contains("at most 63 bytes")) << refused.err.toStdString();

    // Linux allows host names of up to 64 bytes, while a DNS label holds 63, so the longest
    // possible name is one byte too long.
    const QString hostName = QStringLiteral("media-box-in-the-living-room-next-to-the-television-and-speakers"); // 64
    ASSERT_EQ(hostName.size(), 64);
    NetworkNamespace::Options options;
    options.environment = receiverHome.environment(base);
    // A UTS namespace of its own lets the host name change without touching the machine's. The
    // name and the program reach sh as $0 and $1, so neither has to be quoted into the script, and
    // exec puts the receiver in the shell's place. No --name is given, so the receiver has to use
    // the host name.
    QProcess *longHost = host->start("unshare", {"--uts", "sh", "-c", "hostname \"$0\" && exec \"$1\"", hostName,
                                                 binDir + "/quenlark-receiver"},
                                     options);
    QString log;
    ASSERT_TRUE(waitUntil([&] {
        log += QString::fromUtf8(longHost->readAllStandardError());
        return log.contains("Listening on port") || longHost->state() != QProcess::Running;
    }, std::chrono::seconds(30))) << log.toStdString();
    // The name is plain ASCII, so 63 characters are 63 bytes: only the final "s" is lost.
    EXPECT_TRUE(log.contains("as \"" + hostName.left(63) + "\".")) << log.toStdString();
    const ProgramRun listed = ctl({"list"});
    EXPECT_TRUE(listed.out.contains(hostName.left(63) + "\t")) << listed.out.toStdString();
}

// A key file cut short: what can still be read is used and kept, the copy is
// told of once, and the receiver makes no new key in place of one it lost.
TEST_F(ToolsEndToEnd, ADamagedKeyFileLosesNothingThatCanStillBeRead)
{
    // Read while the receiver's key file is still whole; it is needed for the damaged controller
    // file and for the comparison at the end.
    const QString key = receiverKey();
    const QString controllerKeys = controllerHome.dir.filePath("state/quenlark/keys.json");
    // Makes the directory too, because no controller has run in this home yet. The file is closed
    // when the lambda returns, so the next program sees all the bytes.
    const auto damage = [](const QString &path, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    // The text breaks off inside the second key: Den's entry is complete and can be recovered,
    // Attic's can't.
    damage(controllerKeys, "{\"Den\": \"" + PairingKey::fromDisplayString(key)->data().toHex() + "\", \"Attic\": \"0a");
    const ProgramRun status = ctl({"-r", receiverName, "status"});
    EXPECT_EQ(status.status, 0) << status.err.toStdString();
    EXPECT_EQ(status.out, "Playing");
    EXPECT_EQ(status.err, "quenlarkctl: The key file " + controllerKeys + " is damaged: the keys that could still be "
                          "read are used, and a copy of the file is in " + controllerKeys + ".bad.");
    // This command stores a key and so writes the file anew, where the one before only needed to
    // read it. The damage is still reported just once.
    const ProgramRun other = ctl({"--host", "127.0.0.1", "--port", "1", "pair", "Attic", receiverKey()});
    EXPECT_EQ(other.status, 0) << other.err.toStdString();
    EXPECT_EQ(other.err.count("damaged"), 1) << other.err.toStdString();
    // Shows both effects of that write: Den's recovered key was kept, and the file is whole again,
    // so no warning follows.
    const ProgramRun after = ctl({"-r", receiverName, "status"});
    EXPECT_EQ(after.out, "Playing") << after.err.toStdString();
    EXPECT_EQ(after.err, "");

    ::kill(pid_t(receiver->processId()), SIGTERM);
    ASSERT_TRUE(receiver->waitForFinished(10'000));
    // Cut off inside the first name, so unlike the controller's file this one has no key left to
    // recover.
    damage(receiverHome.dir.filePath("state/quenlark/keys.json"), "{\"rece");
    // Showing the key and serving must both refuse. The empty standard output checks that no fresh
    // key is printed as if it were the old one.
    for (const QStringList &arguments : {QStringList{"--show-key"}, QStringList{"--name", receiverName}}) {
        const ProgramRun refused = run("quenlark-receiver", arguments, receiverHome);
        EXPECT_EQ(refused.status, 5) << arguments.join(' ').toStdString() << ": " << refused.err.toStdString();
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err.count("is damaged"), 1) << refused.err.toStdString();
        EXPECT_TRUE(refused.err.contains("--new-key makes one")) << refused.err.toStdString();
    }
    const ProgramRun made = run("quenlark-receiver", {"--new-key"}, receiverHome);
    EXPECT_EQ(made.status, 0) << made.err.toStdString();
    EXPECT_NE(made.out, key);
    // Reading the key back in another process shows that the new one was stored and not just
    // printed.
    EXPECT_EQ(receiverKey(), made.out);
}

TEST_F(ToolsEndToEnd, QuenlarkctlGoesWhereItLastReachedTheReceiverAndBrowsesWhenThatFails)
{
    ASSERT_EQ(ctl({"pair", receiverName, receiverKey()}).status, 0);
    ASSERT_EQ(ctl({"status"}).out, "Playing");
    const QString memory = controllerHome.dir.filePath("state/quenlark/receiver-addresses.json");
    // Gives 0 when the file, the receiver's entry or its port is missing, and no receiver can be
    // listening on port 0, so a plain comparison is enough.
    auto rememberedPort = [&] {
        QFile file(memory);
        return file.open(QIODevice::ReadOnly)
            ? QJsonDocument::fromJson(file.readAll()).object().value(receiverName).toObject().value("port").toInt()
            : 0;
    };
    const int port = rememberedPort();
    ASSERT_GT(port, 0) << "the receiver it reached is remembered";

    // Without Avahi only the remembered address can lead there.
    avahi->stopDaemon();
    const ProgramRun remembered = ctl({"status"});
    EXPECT_EQ(remembered.status, 0) << remembered.err.toStdString();
    EXPECT_EQ(remembered.out, "Playing");

    // Nothing answers at the remembered place: it browses, and remembers anew.
    QString why;
    // The receiver has kept running all this time, so browsing can only find it if it is
    // advertised again by the new daemon.
    ASSERT_TRUE(avahi->startDaemon(&why)) << why.toStdString();
    {
        // The block closes the file, and so writes it out, before quenlarkctl reads it.
        QFile file(memory);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The port has to be wrong whatever the real one is: 1 for a receiver on 40123, say, and 2
        // if the real port were 1.
        file.write(QStringLiteral(R"({"%1":{"addresses":["127.0.0.1"],"port":%2}})")
                       .arg(receiverName)
                       .arg(port == 1 ? 2 : 1)
                       .toUtf8());
    }
    const ProgramRun browsed = ctl({"status"});
    EXPECT_EQ(browsed.status, 0) << browsed.err.toStdString();
    EXPECT_EQ(browsed.out, "Playing");
    EXPECT_EQ(rememberedPort(), port);
}

TEST_F(ToolsEndToEnd, WithoutAvahiTheReceiverExitsWithAClearMessage)
{
    ::kill(pid_t(receiver->processId()), SIGTERM);
    ASSERT_TRUE(receiver->waitForFinished(10'000));
    avahi->stopDaemon();
    receiverLog.clear();
    EXPECT_FALSE(startReceiver({"--name", "Attic"}));
    // startReceiver() also returns false when a receiver runs on for 30 seconds without listening,
    // so this makes sure that it really exited.
    ASSERT_TRUE(waitUntil([&] { return receiver->state() == QProcess::NotRunning; }, std::chrono::seconds(10)));
    EXPECT_EQ(receiver->exitCode(), 4);
    EXPECT_TRUE(receiverLog.contains("The Avahi daemon is not running.")) << receiverLog.toStdString();
}

// The receiver speaks the protocol as documented to any TLS-PSK client, and
// quenlarkctl reaches it by address too.
TEST_F(ToolsEndToEnd, OpenSslAndQuenlarkctlWithoutDiscoveryTalkToTheReceiver)
{
    static const QRegularExpression listening(QStringLiteral("Listening on port (\\d+)"));
    const QString port = listening.match(receiverLog).captured(1);
    ASSERT_FALSE(port.isEmpty()) << receiverLog.toStdString();
    // openssl takes the key in hexadecimal, while --show-key prints it in the form meant for
    // people.
    const QByteArray keyHex = PairingKey::fromDisplayString(receiverKey())->data().toHex();
    // The cipher is a TLS 1.2 suite, so the version is fixed to match. With -quiet openssl leaves
    // out its session details, and standard output carries what the receiver sends.
    QProcess *client = host->start("openssl", {"s_client", "-tls1_2", "-cipher", "PSK-AES128-GCM-SHA256", "-psk",
                                               QString::fromLatin1(keyHex), "-psk_identity", "quenlark", "-quiet",
                                               "-connect", "127.0.0.1:" + port});
    QStringList states;
    // Takes complete lines only; half a message stays in the buffer until the next call. Messages
    // other than states are dropped.
    const auto read = [&] {
        while (client->canReadLine()) {
            const QString line = QString::fromUtf8(client->readLine()).trimmed();
            if (line.startsWith("{\"state\":"))
                states << line;
        }
        return states.size();
    };
    // Nothing has been sent yet, so this first state has to come from the receiver unasked.
    ASSERT_TRUE(waitUntil([&] { return read() >= 1; })) << client->readAllStandardError().toStdString();
    EXPECT_TRUE(states.first().contains("\"playing\":true")) << states.first().toStdString();
    client->write("{\"command\":{\"_0\":{\"pause\":{}}}}\n");
    // The call to read() is what brings in new states, and it has to come before last(), which
    // must not be called on an empty list.
    ASSERT_TRUE(waitUntil([&] { return read() >= 1 && states.last().contains("\"playing\":false"); }));
    EXPECT_EQ(playerctl({"status"}), "Paused");

    // Without discovery: the address given, the key kept under the name or given outright.
    const QStringList address = {"--host", "127.0.0.1", "--port", port};
    const ProgramRun paired = ctl(address + QStringList{"pair", receiverName, receiverKey()});
    EXPECT_EQ(paired.out, "Paired with Den: the key matches.") << paired.err.toStdString();
    EXPECT_EQ(ctl(address + QStringList{"-r", receiverName, "play"}).status, 0);
    EXPECT_EQ(playerctl({"status"}), "Playing");
    EXPECT_EQ(ctl(address + QStringList{"--key", receiverKey(), "status"}).out, "Playing");
    // A key is stored under Den by now, but an address alone doesn't say whose key to use, so this
    // is refused like a missing one.
    const ProgramRun keyless = ctl(address + QStringList{"status"});
    EXPECT_EQ(keyless.status, 4);
}

// Three rounds are a short form of the soak test below, enough to show a cleanup that comes late
// in every stop.
TEST_F(ToolsEndToEnd, EveryStopLeavesNoThreadToCleanUpTlsAfterIt)
{
    const StopRounds stops = stopRounds(*this, 3);
    EXPECT_EQ(stops.unclean, 0) << stops.logs.join('\n').toStdString();
    EXPECT_EQ(stops.lateCleanups, 0) << stops.logs.join('\n').toStdString();
}

// The same for QUENLARK_STOP_ROUNDS rounds, 500 unless told otherwise, under `make soak`.
TEST_F(ToolsEndToEnd, StopSoakEveryStopIsClean)
{
    const int rounds = qEnvironmentVariableIsSet("QUENLARK_STOP_ROUNDS")
        ? qEnvironmentVariableIntValue("QUENLARK_STOP_ROUNDS")
        : 500;
    const StopRounds stops = stopRounds(*this, rounds);
    // Printed before the checks, so the numbers are there for a run that passes too.
    std::cout << "Stopped the receiver " << rounds << " times: " << stops.unclean << " unclean, "
              << stops.lateCleanups << " with a TLS library's cleanup left to a thread's exit." << std::endl;
    EXPECT_EQ(stops.unclean, 0) << stops.logs.join('\n').toStdString();
    EXPECT_EQ(stops.lateCleanups, 0) << stops.logs.join('\n').toStdString();
}

// A second "Den" is advertised as "Den #2", and says so everywhere: its log,
// its pairing hint, and the name that pairing with it takes.
TEST_F(ToolsEndToEnd, ASecondReceiverOfTheSameNameGoesByTheNameItIsAdvertisedUnder)
{
    // A home of its own gives the twin its own key, so pairing with the wrong Den couldn't succeed
    // by chance.
    Home twinHome;
    NetworkNamespace::Options options;
    options.environment = twinHome.environment(base);
    QProcess *twin = host->start(binDir + "/quenlark-receiver", {"--name", receiverName, "--show-pairing"}, options);
    QString log;
    ASSERT_TRUE(waitUntil([&] {
        log += QString::fromUtf8(twin->readAllStandardError());
        return log.contains("Listening on port");
    }, std::chrono::seconds(30))) << log.toStdString();
    EXPECT_TRUE(log.contains("as \"Den #2\".")) << log.toStdString();
    QString out;
    ASSERT_TRUE(waitUntil([&] {
        out += QString::fromUtf8(twin->readAllStandardOutput());
        return out.contains('\n' + QString("    quenlarkctl pair"));
    }));
    // The name stands in single quotes because it contains a space; the key runs to the next white
    // space.
    static const QRegularExpression hint(QStringLiteral("quenlarkctl pair '([^']*)' (\\S+)"));
    const QRegularExpressionMatch shown = hint.match(out);
    ASSERT_TRUE(shown.hasMatch()) << out.toStdString();
    EXPECT_EQ(shown.captured(1), "Den #2");
    // Name and key are both taken from the hint, which shows that the printed command works as it
    // stands. The matching key also proves that the twin answered and not the first receiver.
    const ProgramRun paired = ctl({"pair", shown.captured(1), shown.captured(2)});
    EXPECT_EQ(paired.status, 0) << paired.err.toStdString();
    EXPECT_EQ(paired.out, "Paired with Den #2: the key matches.");
}

// Strangers' and newcomers' connections at the descriptor limit, with
// controllers holding what connections may have: the receiver goes on, and
// no line of its log repeats (it once wrote thousands a minute there).
TEST_F(ToolsEndToEnd, AtTheDescriptorLimitTheLogRepeatsNoLine)
{
    ASSERT_EQ(ctl({"pair", receiverName, receiverKey()}).status, 0);
    ::kill(pid_t(receiver->processId()), SIGTERM);
    ASSERT_TRUE(receiver->waitForFinished(10'000));
    receiverLog.clear();
    // The receiver raises its soft limit to the hard one: both are lowered,
    // to about what it holds idle (some 30) and its reserve and some room.
    NetworkNamespace::Options options;
    options.environment = receiverHome.environment(base);
    // prlimit sets the soft and the hard limit to 100 and then becomes the receiver, so the
    // process watched and signalled is the receiver itself. The home is unchanged, so the pairing
    // above still holds.
    receiver = host->start("prlimit", {"--nofile=100:100", binDir + "/quenlark-receiver", "--name", receiverName},
                           options);
    ASSERT_TRUE(waitUntil([&] {
        receiverLog += QString::fromUtf8(receiver->readAllStandardError());
        return receiverLog.contains("Listening on port");
    }, std::chrono::seconds(30))) << receiverLog.toStdString();

    options.environment = controllerHome.environment(base);
    QList<QProcess *> controllers;
    // With --no-reconnect a controller that is turned away exits; otherwise it would try again and
    // never settle into one of the two states awaited below.
    for (int i = 0; i < 60; ++i)
        controllers.append(host->start(binDir + "/quenlarkctl", {"--follow", "--no-reconnect", "status"}, options));
    // Each one is in, with the first state, or was turned away.
    ASSERT_TRUE(waitUntil([&] {
        // The output is deliberately not read, so a first state once received keeps
        // bytesAvailable() above zero.
        return std::all_of(controllers.begin(), controllers.end(), [](QProcess *controller) {
            return controller->state() == QProcess::NotRunning || controller->bytesAvailable() > 0;
        });
    }, std::chrono::seconds(60)));
    // A controller still running holds a connection. The count must lie between the ends: 0 would
    // mean that nobody was served, 60 that the limit never came into play.
    const auto held = std::count_if(controllers.begin(), controllers.end(),
                                    [](QProcess *controller) { return controller->state() == QProcess::Running; });
    EXPECT_GT(held, 0);
    EXPECT_LT(held, 60) << "the limit was not reached";
    // More newcomers while the limit is reached. Their results are ignored, since being refused is
    // fine here; what counts is what they make the receiver log.
    for (int i = 0; i < 10; ++i)
        ctl({"status"});

    receiverLog += QString::fromUtf8(receiver->readAllStandardError());
    EXPECT_EQ(receiver->state(), QProcess::Running);
    const QStringList lines = receiverLog.split('\n', Qt::SkipEmptyParts);
    // A set drops duplicates, so the sizes agree only if no line occurs twice: 12 lines with one
    // repeated would give 11. Empty lines were left out above because they would count as repeats.
    EXPECT_EQ(QSet<QString>(lines.begin(), lines.end()).size(), lines.size()) << receiverLog.toStdString();
}
