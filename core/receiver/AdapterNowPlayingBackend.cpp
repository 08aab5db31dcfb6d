/*
 * Reads and drives the current player through a helper, either with one process per call or by
 * request lines to a resident one. nowPlaying() and command() share a shape: a oneShot closure
 * that goes through adapter(), used directly when no resident helper is available and otherwise
 * kept as the fallback of a request. Both routes of a reading end in read(), and both routes of a
 * command pass a nonzero status through meaning(). Between resident readings the object keeps the
 * last line, its result, and the last cover with its tag, which have to change together.
 */
#include "receiver/AdapterNowPlayingBackend.h"

#include "protocol/Base64.h"
#include "protocol/InternetDateTime.h"
#include "receiver/ProcessRunner.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <limits>
#include <utility>

namespace quenlark {

namespace {

// The adapter's JSON object; a missing or null key leaves its field absent.
struct Raw {
    std::optional<QString> bundleIdentifier;
    std::optional<QString> title;
    std::optional<QString> artist;
    std::optional<bool> playing;
    std::optional<double> elapsedTime;
    std::optional<double> duration;
    std::optional<double> playbackRate;
    std::optional<QDateTime> timestamp;
    std::optional<QString> artworkData;
    std::optional<QString> artworkTag;
};

// Reads one optional field; false when the key holds a value of another type.
template <typename T, typename Convert>
bool readField(const QJsonObject &object, const char *key, std::optional<T> &field, Convert convert)
{
    // A missing key comes back as Undefined, so missing and null both succeed and leave the field
    // unset.
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return true;
    field = convert(value);
    return field.has_value();
}

std::optional<QString> asString(const QJsonValue &value)
{
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

std::optional<bool> asBool(const QJsonValue &value)
{
    return value.isBool() ? std::optional(value.toBool()) : std::nullopt;
}

std::optional<double> asNumber(const QJsonValue &value)
{
    return value.isDouble() && std::isfinite(value.toDouble()) ? std::optional(value.toDouble()) : std::nullopt;
}

// An internet date-time: date, time to whole seconds, and a zone designator.
std::optional<QDateTime> asTimestamp(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    return InternetDateTime::read(value.toString(), InternetDateTime::Fraction::refused);
}

std::optional<Raw> decode(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    Raw raw;
    // The chain stops at the first field of a wrong type, and that one field rejects the whole
    // object: a title of 5 fails even if the rest is good. Keys not named here are ignored.
    const bool ok = readField(object, "bundleIdentifier", raw.bundleIdentifier, asString)
        && readField(object, "title", raw.title, asString)
        && readField(object, "artist", raw.artist, asString)
        && readField(object, "playing", raw.playing, asBool)
        && readField(object, "elapsedTime", raw.elapsedTime, asNumber)
        && readField(object, "duration", raw.duration, asNumber)
        && readField(object, "playbackRate", raw.playbackRate, asNumber)
        && readField(object, "timestamp", raw.timestamp, asTimestamp)
        && readField(object, "artworkData", raw.artworkData, asString)
        && readField(object, "artworkTag", raw.artworkTag, asString);
    if (!ok)
        return std::nullopt;
    return raw;
}

// Whole microseconds, halves away from zero; negative or NaN is 0, and a value
// past the 64-bit range stays at its largest value instead of wrapping.
std::int64_t microseconds(double seconds)
{
    // Written as a negation because every ordered comparison with NaN is false, so NaN ends up
    // here too.
    if (!(seconds > 0))
        return 0;
    const double scaled = std::round(seconds * 1'000'000.0);
    // As a double this literal is 2^63, one more than the largest 64-bit value, so >= keeps out
    // the first value the cast could not hold. For example, 1e13 seconds scale to 1e19 and are
    // clamped.
    if (scaled >= 9223372036854775807.0)
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(scaled);
}

} // namespace

AdapterNowPlayingBackend::AdapterNowPlayingBackend(QString scriptPath, QString frameworkPath,
                                                   std::chrono::milliseconds timeout, QObject *parent, Mode mode)
    : QObject(parent), m_scriptPath(std::move(scriptPath)), m_frameworkPath(std::move(frameworkPath)),
      m_timeout(timeout)
{
    if (mode == Mode::resident)
        m_resident = new ResidentAdapter(m_scriptPath, m_frameworkPath, m_timeout, this);
}

AdapterNowPlayingBackend::AdapterNowPlayingBackend(const AdapterPaths &paths, std::chrono::milliseconds timeout,
                                                   QObject *parent, Mode mode)
    : AdapterNowPlayingBackend(paths.script, paths.framework, timeout, parent, mode)
{
}

void AdapterNowPlayingBackend::nowPlaying(Completion<std::optional<NowPlayingInfo>> done)
{
    const QStringList arguments{QStringLiteral("get"), QStringLiteral("--allow-missing-title")};
    // The helper names the cover of each reading and leaves out the one
    // named here: a steady play then moves no cover through the pipe.
    auto oneShot = [this, arguments](Completion<std::optional<NowPlayingInfo>> done) {
        adapter(arguments, [done = std::move(done)](Result<QString> output) {
            if (!output.ok())
                return done(output.error());
            done(parse(output.value()));
        });
    };
    if (!m_resident || !m_resident->available())
        return oneShot(std::move(done));
    // Either callback below may be the one that finishes the call, so they share the completion.
    auto shared = std::make_shared<Completion<std::optional<NowPlayingInfo>>>(std::move(done));
    QByteArray line = arguments.join(QLatin1Char(' ')).toUtf8();
    // With tag 17 held, the request reads get --allow-missing-title --held-artwork 17.
    if (!m_heldArtworkTag.isEmpty())
        line += " --held-artwork " + m_heldArtworkTag;
    // The tag and cover are captured as they stood when the request was made, because another
    // answer may replace the members before this one arrives. Returning false turns the line down
    // with the completion still uncalled, so the second callback can still hand it to oneShot.
    m_resident->request(
        line,
        [this, shared, heldTag = m_heldArtworkTag, heldArtwork = m_heldArtwork](const QByteArray &line) {
            // An identical line means the same as last time, cover included, so m_lastReading is
            // passed on again without parsing.
            if (line != m_lastLine) {
                QByteArray tag;
                Result<std::optional<NowPlayingInfo>> reading = read(QString::fromUtf8(line), &tag);
                if (!reading.ok())
                    return false;
                // The tag goes back on a request line: digits only.
                if (!std::all_of(tag.cbegin(), tag.cend(), [](char c) { return c >= '0' && c <= '9'; }))
                    return false;
                std::optional<NowPlayingInfo> &info = reading.value();
                // A tag without a cover marks one the helper did not send. If the request named 17
                // and the answer is tagged 17, the captured cover is put back; an answer tagged 18
                // without a cover cannot be completed.
                if (info && !tag.isEmpty() && !info->artworkData) {
                    // Left out: only the cover this request named may be.
                    if (tag != heldTag)
                        return false;
                    info->artworkData = heldArtwork;
                }
                // Tag and cover are kept or dropped as a pair: a cover without a tag clears both,
                // as there would be no name to hold it by.
                m_heldArtworkTag = info && info->artworkData ? tag : QByteArray();
                m_heldArtwork = m_heldArtworkTag.isEmpty() ? QByteArray() : *info->artworkData;
                // Stored only after the checks above, so a refused line never passes for a known
                // one.
                m_lastLine = line;
                m_lastReading = std::move(reading).value();
            }
            (*shared)(m_lastReading);
            return true;
        },
        [shared, oneShot](ResidentAdapter::Delivery) { oneShot(std::move(*shared)); });
}

void AdapterNowPlayingBackend::send(MediaCommand command, Completion<void> done)
{
    this->command({QStringLiteral("send"), QString::number(toInt(command))}, std::move(done));
}

void AdapterNowPlayingBackend::seek(double seconds, Completion<void> done)
{
    // The position is sent in whole microseconds: 12.5 seconds become seek 12500000.
    command({QStringLiteral("seek"), QString::number(microseconds(seconds))}, std::move(done));
}

void AdapterNowPlayingBackend::command(const QStringList &arguments, Completion<void> done)
{
    auto oneShot = [this, arguments](Completion<void> done) {
        adapter(arguments, [done = std::move(done)](Result<QString> output) {
            if (!output.ok())
                return done(output.error());
            done({});
        });
    };
    if (!m_resident || !m_resident->available())
        return oneShot(std::move(done));
    auto shared = std::make_shared<Completion<void>>(std::move(done));
    m_resident->request(
        arguments.join(QLatin1Char(' ')).toUtf8(),
        [shared](const QByteArray &line) {
            // Text that is not JSON gives a null document with an empty object, so status is
            // undefined and the line is refused below.
            const QJsonDocument answer = QJsonDocument::fromJson(line);
            const QJsonValue status = answer.object().value(QLatin1String("exitStatus"));
            if (!answer.isObject() || !status.isDouble() || status.toDouble() != std::floor(status.toDouble()))
                return false;
            // The status goes through meaning() just as a one-shot run's exit status does, so 3
            // reports no active player on either route.
            if (const int code = status.toInt(); code != 0)
                (*shared)(meaning(Error(RemoteError::processFailed(AdapterPaths::interpreter, code))));
            else
                (*shared)({});
            return true;
        },
        // A command the helper was given may have acted: run again, a toggle
        // or a step would be undone or doubled.
        [shared, oneShot](ResidentAdapter::Delivery delivery) {
            if (delivery == ResidentAdapter::Delivery::sent)
                return (*shared)(Error(RemoteError::playerNotAnswering()));
            oneShot(std::move(*shared));
        });
}

void AdapterNowPlayingBackend::adapter(const QStringList &arguments, Completion<QString> done)
{
    // The interpreter takes the script first; the framework path and then the call's own arguments
    // are passed on to that script.
    ProcessRunner::run(AdapterPaths::interpreter, QStringList{m_scriptPath, m_frameworkPath} + arguments, this, m_timeout,
                       Error(RemoteError::playerNotAnswering()),
                       [done = std::move(done)](Result<QString> output) {
                           done(output.ok() ? std::move(output) : Result<QString>(meaning(output.error())));
                       });
}

Error AdapterNowPlayingBackend::meaning(const Error &failure)
{
    const RemoteError *remote = failure.as<RemoteError>();
    // Only a process failure has a status to translate; errors of another kind pass through
    // unchanged.
    if (!remote || remote->kind() != RemoteError::Case::processFailed)
        return failure;
    // The bridge's exit statuses; the rest are faults of the helper itself.
    switch (remote->status()) {
    case 2: return RemoteError::sessionBusUnavailable();
    case 3: return RemoteError::noActivePlayer();
    case 4: return RemoteError::playerRefused();
    case 6: return RemoteError::playerNotAnswering();
    // A status without a case, such as 1 or 5, keeps the process failure and its number.
    default: return failure;
    }
}

Result<std::optional<NowPlayingInfo>> AdapterNowPlayingBackend::parse(const QString &output)
{
    return read(output, nullptr);
}

Result<std::optional<NowPlayingInfo>> AdapterNowPlayingBackend::read(const QString &output, QByteArray *artworkTag)
{
    const QString text = output.trimmed();
    // Nothing playing is a successful reading without an item, not an error.
    if (text.isEmpty() || text == QLatin1String("null"))
        return std::optional<NowPlayingInfo>();
    const std::optional<Raw> raw = decode(text);
    if (!raw)
        return Error(RemoteError::invalidAdapterOutput());
    // A title without an identifier also counts as nothing playing, so the other fields are not
    // looked at.
    if (!raw->bundleIdentifier)
        return std::optional<NowPlayingInfo>();

    NowPlayingInfo info;
    info.bundleIdentifier = *raw->bundleIdentifier;
    info.title = raw->title;
    info.artist = raw->artist;
    info.playing = raw->playing.value_or(false);
    info.elapsedTime = raw->elapsedTime;
    info.duration = raw->duration;
    info.playbackRate = raw->playbackRate;
    info.timestamp = raw->timestamp;
    // A character beyond Latin-1 becomes '?', which is no Base64.
    if (raw->artworkData)
        info.artworkData = Base64::decode(raw->artworkData->toLatin1());
    // The tag is reported even when the cover is absent, which is how nowPlaying() learns that one
    // was left out.
    if (artworkTag && raw->artworkTag)
        *artworkTag = raw->artworkTag->toUtf8();
    return std::optional<NowPlayingInfo>(std::move(info));
}

} // namespace quenlark
