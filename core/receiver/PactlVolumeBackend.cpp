/*
 * Reads and sets the default sink's volume and mute by running a command-line tool and
 * interpreting its text. The four operations build an argument list and share pactl(), which
 * starts the child and delivers its output or error later. Reads pass the output to a parser,
 * while writes discard it and keep only success or failure. No state is kept between operations,
 * so each read reflects the sink at that time.
 */
#include "receiver/PactlVolumeBackend.h"

#include "receiver/ProcessRunner.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <utility>

namespace quenlark {

namespace {

const QString env = QStringLiteral("/usr/bin/env");
const QString sink = QStringLiteral("@DEFAULT_SINK@");

int percent(double level)
{
    // Written as a negation so that NaN, for which every comparison is false, gives 0 as well and
    // does not reach lround.
    if (!(level > 0))
        return 0;
    // 0.375 becomes 37.5 and then 38; 1.7 is first cut to 1 and gives 100.
    return int(std::lround(std::min(1.0, level) * 100));
}

// "Volume: front-left: 24248 /  37% / -25.91 dB,   front-right: …" and a
// balance line; mono sinks name one channel.
std::optional<double> parseVolume(const QString &output)
{
    // The percent sign must follow the digits directly, so in the sample above 24248 and 25.91 are
    // passed over and 37 is captured.
    static const QRegularExpression channel(QStringLiteral("(\\d+(?:\\.\\d+)?)%"));
    const QString firstLine = output.trimmed().section(QLatin1Char('\n'), 0, 0);
    std::optional<double> loudest;
    for (const QRegularExpressionMatch &match : channel.globalMatch(firstLine)) {
        const double value = match.captured(1).toDouble();
        // The first match seeds the maximum. Channels at 37% and 42% leave 42, returned as 0.42.
        loudest = std::max(loudest.value_or(value), value);
    }
    // Output without a percentage is kept apart from a volume of 0; volume() turns it into
    // invalidAdapterOutput.
    if (!loudest)
        return std::nullopt;
    return *loudest / 100;
}

// "Mute: yes" or "Mute: no".
bool parseMuted(const QString &output)
{
    // "Mute: yes" loses its five-character prefix and the blank after it, leaving "yes". An answer
    // without the prefix is compared as it stands.
    QString answer = output.trimmed();
    if (answer.startsWith(QLatin1String("Mute:")))
        answer = answer.mid(5).trimmed();
    // Unrecognised text counts as not muted and is not an error, unlike in parseVolume().
    return answer == QLatin1String("yes");
}

// Adapts a completion without a value to the one pactl() expects: errors pass through, and the
// text of a successful run is dropped.
Completion<QString> ignoringOutput(Completion<void> done)
{
    return [done = std::move(done)](Result<QString> result) {
        if (!result.ok())
            return done(result.error());
        done(Result<void>{});
    };
}

} // namespace

PactlVolumeBackend::PactlVolumeBackend(QString executable, std::chrono::milliseconds timeout, QObject *parent)
    : QObject(parent), m_executable(std::move(executable)), m_timeout(timeout)
{
}

void PactlVolumeBackend::volume(Completion<double> done)
{
    pactl({QStringLiteral("get-sink-volume"), sink}, [done = std::move(done)](Result<QString> result) {
        if (!result.ok())
            return done(result.error());
        const std::optional<double> level = parseVolume(result.value());
        if (!level)
            return done(Error(RemoteError::invalidAdapterOutput()));
        done(*level);
    });
}

void PactlVolumeBackend::setVolume(double level, Completion<void> done)
{
    // A level of 0.5 is sent as "50%"; percent() keeps the request within 0% to 100%.
    pactl({QStringLiteral("set-sink-volume"), sink, QStringLiteral("%1%").arg(percent(level))},
          ignoringOutput(std::move(done)));
}

void PactlVolumeBackend::isMuted(Completion<bool> done)
{
    pactl({QStringLiteral("get-sink-mute"), sink}, [done = std::move(done)](Result<QString> result) {
        if (!result.ok())
            return done(result.error());
        done(parseMuted(result.value()));
    });
}

void PactlVolumeBackend::setMuted(bool muted, Completion<void> done)
{
    pactl({QStringLiteral("set-sink-mute"), sink, muted ? QStringLiteral("1") : QStringLiteral("0")},
          ignoringOutput(std::move(done)));
}

void PactlVolumeBackend::pactl(const QStringList &arguments, Completion<QString> done)
{
    // Through env for the C locale: pactl translates its "yes".
    ProcessRunner::run(env, QStringList{QStringLiteral("LC_ALL=C"), m_executable} + arguments, this, m_timeout,
                       Error(Failure{tr("%1 did not answer in time.").arg(m_executable)}),
                       [done = std::move(done), executable = m_executable](Result<QString> result) {
                           // ProcessRunner names the program it launched, which is env. The error
                           // is rebuilt with the configured executable and the same status, so
                           // callers see the tool they asked for. A missing tool arrives this way
                           // too, as env then exits with 127. Other errors, such as the time-out,
                           // pass unchanged.
                           const RemoteError *failure = result.ok() ? nullptr : result.error().as<RemoteError>();
                           if (failure && failure->kind() == RemoteError::Case::processFailed
                               && failure->executable() == env)
                               return done(Error(RemoteError::processFailed(executable, failure->status())));
                           done(std::move(result));
                       });
}

} // namespace quenlark
