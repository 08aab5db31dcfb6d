#include "receiver/PactlVolumeBackend.h"

#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <limits>

using namespace quenlark;
using namespace quenlark::test;

namespace {

// A pactl stand-in: records its arguments and locale, prints a canned answer
// and exits with a canned status.
class PactlStandIn {
public:
    PactlStandIn()
    {
        // The script finds its files through $0, so they must sit beside it under the same base
        // name. printf repeats its format for each argument, giving one per line after the locale.
        // Output is printed before the exit, so a failing run can still deliver well-formed text.
        write(QStringLiteral("pactl"),
              "#!/bin/sh\n"
              "printf '%s\\n' \"LC_ALL=$LC_ALL\" \"$@\" > \"$0.arguments\"\n"
              "cat \"$0.output\"\n"
              "exit \"$(cat \"$0.status\")\"\n");
        // A newly written file is not executable, and without this the script could not be
        // started.
        QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Gives the script files to read from the start, so a test that never sets an answer gets
        // empty output and success.
        answer("", 0);
    }

    QString path() const { return m_directory.filePath(QStringLiteral("pactl")); }

    void answer(const QByteArray &output, int status)
    {
        write(QStringLiteral("pactl.output"), output);
        write(QStringLiteral("pactl.status"), QByteArray::number(status));
    }

    // Returns the locale line followed by the arguments, or an empty list if the script has not
    // run. Skipping empty parts drops the piece after the final newline, but would also hide an
    // empty argument.
    QStringList arguments() const
    {
        QFile file(m_directory.filePath(QStringLiteral("pactl.arguments")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    void write(const QString &name, const QByteArray &contents)
    {
        QFile file(m_directory.filePath(name));
        // A failed assertion leaves only this function, not its caller. The file is closed on
        // return, so its contents are complete before the script reads them.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
    }

    QTemporaryDir m_directory;
};

const char *const twoChannels = "Volume: front-left: 24248 /  37% / -25.91 dB,   front-right: 24248 /  37% / -25.91 dB\n"
                                "        balance 0.00\n";

} // namespace

TEST(PactlVolumeBackend, ReadsTheVolumeAsTheLargestChannelPercentage)
{
    struct Case {
        const char *name;
        QByteArray output;
        int status;
        std::optional<double> volume; // absent: the error below
        std::optional<Error> error;
    };
    // The largest channel wins: 30% and 50% give 0.5, not the mean of 0.4. Only the percentage on
    // the volume line counts, so a lone "balance 50%" is an error. The failing case has readable
    // output to show that the exit status takes precedence.
    const Case cases[] = {
        {"two channels", twoChannels, 0, 0.37, {}},
        {"mono", "Volume: mono: 65536 / 100% / 0.00 dB\n", 0, 1.0, {}},
        {"channels that differ", "Volume: front-left: 19661 /  30% / -31.37 dB,   front-right: 32768 /  50% / -18.06 dB\n"
                                 "        balance 0.40\n",
         0, 0.5, {}},
        {"above 100% is not clamped", "Volume: mono: 98304 / 150% / 10.57 dB\n", 0, 1.5, {}},
        {"no percentage", "Volume: (no value)\n", 0, {}, Error(RemoteError::invalidAdapterOutput())},
        {"nothing", "", 0, {}, Error(RemoteError::invalidAdapterOutput())},
        {"a percentage on another line only", "Volume: unknown\n  balance 50%\n", 0, {},
         Error(RemoteError::invalidAdapterOutput())},
        {"pactl fails", twoChannels, 1, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PactlStandIn pactl;
        pactl.answer(c.output, c.status);
        PactlVolumeBackend backend(pactl.path());
        const auto outcome = awaitResult<double>([&](Completion<double> done) { backend.volume(done); });
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(pactl.arguments(), QStringList({"LC_ALL=C", "get-sink-volume", "@DEFAULT_SINK@"}));
        if (c.volume) {
            ASSERT_TRUE(outcome->ok());
            EXPECT_DOUBLE_EQ(outcome->value(), *c.volume);
        } else {
            ASSERT_FALSE(outcome->ok());
            EXPECT_EQ(outcome->error(), c.error.value_or(Error(RemoteError::processFailed(pactl.path(), c.status))));
        }
    }
}

TEST(PactlVolumeBackend, ReadsMuteAsTrueExactlyForYes)
{
    struct Case {
        QByteArray output;
        int status;
        std::optional<bool> muted; // absent: pactl fails
    };
    // The label is not required and surrounding spaces are ignored, but case matters. Unlike the
    // volume, empty output from a successful run is not an error and reads as not muted.
    const Case cases[] = {
        {"Mute: yes\n", 0, true}, {"Mute: no\n", 0, false},  {"Mute: Yes\n", 0, false},
        {"Mute: ja\n", 0, false}, {"  yes  \n", 0, true},    {"", 0, false},
        {"Mute: yes\n", 2, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.output.toStdString());
        PactlStandIn pactl;
        pactl.answer(c.output, c.status);
        PactlVolumeBackend backend(pactl.path());
        const auto outcome = awaitResult<bool>([&](Completion<bool> done) { backend.isMuted(done); });
        ASSERT_TRUE(outcome.has_value());
        // The C locale is essential to the reading: a translated answer such as "ja" would count
        // as not muted.
        EXPECT_EQ(pactl.arguments(), QStringList({"LC_ALL=C", "get-sink-mute", "@DEFAULT_SINK@"}));
        if (c.muted) {
            ASSERT_TRUE(outcome->ok());
            EXPECT_EQ(outcome->value(), *c.muted);
        } else {
            ASSERT_FALSE(outcome->ok());
            EXPECT_EQ(outcome->error(), Error(RemoteError::processFailed(pactl.path(), c.status)));
        }
    }
}

TEST(PactlVolumeBackend, WritesWholePercentagesRoundedHalfAwayFromZero)
{
    struct Case {
        double level;
        const char *percent;
    };
    // Levels are limited to 0 to 1 before they become percentages, and NaN becomes 0%. 0.005 is
    // 0.5%, which rounds to 1%, where rounding half to even would give 0%. Reading has no such
    // upper limit, as the 150% case above shows.
    const Case cases[] = {
        {0.37, "37%"},  {0.005, "1%"}, {0.004, "0%"}, {0.0, "0%"}, {-1.0, "0%"}, {2.0, "100%"},
        {1.0, "100%"}, {0.995, "100%"}, {0.994, "99%"}, {std::numeric_limits<double>::quiet_NaN(), "0%"},
        {std::numeric_limits<double>::infinity(), "100%"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.level);
        PactlStandIn pactl;
        PactlVolumeBackend backend(pactl.path());
        const auto outcome = awaitResult<void>([&](Completion<void> done) { backend.setVolume(c.level, done); });
        ASSERT_TRUE(outcome.has_value());
        EXPECT_TRUE(outcome->ok());
        EXPECT_EQ(pactl.arguments(), QStringList({"LC_ALL=C", "set-sink-volume", "@DEFAULT_SINK@", c.percent}));
    }
}

TEST(PactlVolumeBackend, WritesMuteAsOneOrZeroAndReportsAFailedWrite)
{
    struct Case {
        bool muted;
        int status;
        const char *flag;
    };
    // The third case repeats the first with exit status 1, so the flag is still sent but the
    // result must be an error.
    for (const Case &c : {Case{true, 0, "1"}, Case{false, 0, "0"}, Case{true, 1, "1"}}) {
        SCOPED_TRACE(c.flag);
        PactlStandIn pactl;
        // A write is judged by its exit status alone, so text on the output must not disturb it.
        pactl.answer("ignored output\n", c.status);
        PactlVolumeBackend backend(pactl.path());
        const auto outcome = awaitResult<void>([&](Completion<void> done) { backend.setMuted(c.muted, done); });
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(pactl.arguments(), QStringList({"LC_ALL=C", "set-sink-mute", "@DEFAULT_SINK@", c.flag}));
        if (c.status == 0)
            EXPECT_TRUE(outcome->ok());
        else
            EXPECT_EQ(outcome->error(), Error(RemoteError::processFailed(pactl.path(), c.status)));
    }
}

TEST(PactlVolumeBackend, AMissingPactlIsAFailedRunNamingIt)
{
    // A fresh directory guarantees that the path does not exist.
    QTemporaryDir empty;
    const QString missing = empty.filePath(QStringLiteral("pactl"));
    PactlVolumeBackend backend(missing);
    const auto outcome = awaitResult<double>([&](Completion<double> done) { backend.volume(done); });
    ASSERT_TRUE(outcome.has_value());
    ASSERT_FALSE(outcome->ok());
    // 127 is the status a shell gives for a command it cannot find; a failed start is reported
    // with it through the normal completion, like any other failed run.
    EXPECT_EQ(outcome->error(), Error(RemoteError::processFailed(missing, 127)));
}

TEST(PactlVolumeBackend, ABackendDestroyedWhilePactlRunsNeverCompletes)
{
    PactlStandIn pactl;
    // Declared outside the inner scope, as are the script's files, so that a late completion would
    // write to a live variable and be noticed.
    bool completed = false;
    {
        PactlVolumeBackend backend(pactl.path());
        backend.volume([&](Result<double>) { completed = true; });
    }
    // The backend is already gone when events are processed here. An absent call cannot be waited
    // for, so the test allows a fixed time in which a stray one could arrive.
    runEventsFor(200ms);
    EXPECT_FALSE(completed);
}
