/*
 * Translates messages to lines of JSON and back. A variant is written as an object whose key names
 * the alternative; a message holds its payload under "_0", and a command is a second such object
 * inside that payload. Both directions take the names from the Case specialisations, whose
 * position in the variant links a name to its type. Encoding runs Writer, escapes slashes and ends
 * the line; decoding undoes the escapes, parses and runs Reader. Writer and Reader keep the
 * problem they met, so a fresh one is made for each message.
 */
#include "protocol/MessageCodec.h"

#include "protocol/Base64.h"
#include "protocol/InternetDateTime.h"
#include "protocol/Overloaded.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <array>
#include <cmath>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace quenlark {
namespace {

// The wire name of each alternative of the message and command variants,
// keyed by type: a variant that gains an alternative without a name here does
// not compile (see Named below).
template <typename T>
struct Case;
// These names are the keys on the wire, so changing one changes the format for the peer as well.
template <> struct Case<RemoteCommand> { static constexpr std::string_view name = "command"; };
template <> struct Case<RemoteState> { static constexpr std::string_view name = "state"; };
template <> struct Case<Artwork> { static constexpr std::string_view name = "artwork"; };
template <> struct Case<AppIcon> { static constexpr std::string_view name = "appIcon"; };
template <> struct Case<RemoteMessage::ErrorText> { static constexpr std::string_view name = "error"; };
template <> struct Case<RemoteCommand::Play> { static constexpr std::string_view name = "play"; };
template <> struct Case<RemoteCommand::Pause> { static constexpr std::string_view name = "pause"; };
template <> struct Case<RemoteCommand::TogglePlayPause> { static constexpr std::string_view name = "togglePlayPause"; };
template <> struct Case<RemoteCommand::Stop> { static constexpr std::string_view name = "stop"; };
template <> struct Case<RemoteCommand::Next> { static constexpr std::string_view name = "next"; };
template <> struct Case<RemoteCommand::Previous> { static constexpr std::string_view name = "previous"; };
template <> struct Case<RemoteCommand::Skip> { static constexpr std::string_view name = "skip"; };
template <> struct Case<RemoteCommand::Seek> { static constexpr std::string_view name = "seek"; };
template <> struct Case<RemoteCommand::SetVolume> { static constexpr std::string_view name = "setVolume"; };
template <> struct Case<RemoteCommand::AdjustVolume> { static constexpr std::string_view name = "adjustVolume"; };
template <> struct Case<RemoteCommand::SetMuted> { static constexpr std::string_view name = "setMuted"; };

template <typename T>
concept Named = requires { Case<T>::name; };

// The names of a variant's alternatives, in the variant's order.
template <typename Variant>
constexpr auto caseNames = []<std::size_t... I>(std::index_sequence<I...>) {
    static_assert((Named<std::variant_alternative_t<I, Variant>> && ...),
                  "every alternative needs its wire name in a Case<T>");
    return std::array<QLatin1String, sizeof...(I)>{QLatin1String(
        Case<std::variant_alternative_t<I, Variant>>::name.data(),
        qsizetype(Case<std::variant_alternative_t<I, Variant>>::name.size()))...};
}(std::make_index_sequence<std::variant_size_v<Variant>>{});

template <typename Variant>
QLatin1String caseName(const Variant &value)
{
    // The names were built in the variant's own order, so its index picks the matching one.
    return caseNames<Variant>[value.index()];
}

// Reads the alternative at `index` with `read(T &)`, T being its type there:
// the dispatch follows the variant, never a hand-kept list of numbers.
template <typename Variant, typename Read>
std::optional<Variant> readAlternative(std::size_t index, Read read)
{
    // Stays empty when the read fails and also when the index lies beyond the last alternative.
    std::optional<Variant> out;
    const auto attempt = [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
        if (I != index)
            return false;
        // Built empty and then filled by read, so each alternative must be default constructible.
        std::variant_alternative_t<I, Variant> value{};
        if (read(value))
            out.emplace(std::in_place_index<I>, std::move(value));
        // True means that the alternative was found, not that it was read well: it ends the fold
        // below, and a failed read shows as an empty result.
        return true;
    };
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (void)(attempt(std::integral_constant<std::size_t, I>{}) || ...);
    }(std::make_index_sequence<std::variant_size_v<Variant>>{});
    return out;
}

// The key for values that have no name of their own: the payload of a message, and the level,
// delta or flag of a volume or mute command.
const QLatin1String payloadKey("_0");

// Where a value sits in the message. Lives on the stack while descending and
// is spelled out only when something is wrong there.
struct Path {
    // Not owned: the parent must outlive this step, which holds as long as paths are only passed
    // down the call stack. Null marks the root.
    const Path *parent;
    QLatin1String key;

    // The steps are joined from the root down, for example "message.command._0.skip.seconds".
    QString toString() const { return parent ? parent->toString() + u'.' + key : QString(key); }
};

const Path root{nullptr, QLatin1String("message")};

// Qt's reader takes a slow path for every escape in a text, and the writer
// escapes each '/' of a Base64 image. "\/" and "/" mean the same inside a
// text and are both wrong outside one, so they are made one before parsing.
QByteArray withPlainSlashes(const QByteArray &json)
{
    if (!QByteArrayView(json).contains("\\/"))
        return json;
    // Undoing escapes can only shorten the text, so the input's size is enough room.
    QByteArray plain(json.size(), Qt::Uninitialized);
    char *out = plain.data();
    const char *in = json.constData();
    const char *const end = in + json.size();
    while (in < end) {
        // Jumps from one backslash to the next, so that the long runs between them are copied as
        // blocks.
        const char *escape = static_cast<const char *>(std::memchr(in, '\\', end - in));
        if (!escape)
            escape = end;
        std::memcpy(out, in, escape - in);
        out += escape - in;
        in = escape;
        if (in == end)
            break;
        if (in + 1 < end && in[1] == '/') {
            *out++ = '/';
            in += 2;
        } else {
            // Copy the escape whole, so that an escaped backslash before a '/' stays one.
            *out++ = *in++;
            // A lone backslash at the very end is copied without a partner and left for the parser
            // to refuse.
            if (in < end)
                *out++ = *in++;
        }
    }
    // The buffer was made at full size without being filled; what lies past the last written byte
    // must go.
    plain.truncate(out - plain.data());
    return plain;
}

// Qt leaves '/' unescaped; outside texts the compact form has none.
QByteArray withEscapedSlashes(const QByteArray &json)
{
    QByteArray escaped;
    // Each slash adds one byte. This leaves room for about one slash in 32 bytes, 3302 bytes for
    // an input of 3200; with more of them the array grows by itself.
    escaped.reserve(json.size() + json.size() / 32 + 2);
    const char *in = json.constData();
    const char *const end = in + json.size();
    while (const char *slash = static_cast<const char *>(std::memchr(in, '/', end - in))) {
        escaped.append(in, slash - in);
        escaped.append("\\/", 2);
        in = slash + 1;
    }
    // The rest after the last slash, or the whole text when there is none.
    escaped.append(in, end - in);
    return escaped;
}

// The words complete the sentence that Reader::mismatch builds after "found".
QString describe(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Bool: return QStringLiteral("a boolean");
    case QJsonValue::Double: return QStringLiteral("a number");
    case QJsonValue::String: return QStringLiteral("a text");
    case QJsonValue::Array: return QStringLiteral("an array");
    case QJsonValue::Object: return QStringLiteral("an object");
    case QJsonValue::Undefined: break;
    }
    // Undefined is what Qt returns for a key that is not there.
    return QStringLiteral("nothing");
}

// Builds the JSON object of a message and remembers the first value that has
// no JSON form.
class Writer {
public:
    // The body is built first and then wrapped twice: an error text "x" becomes
    // {"error":{"_0":"x"}}. The object is complete only if problem() is empty afterwards.
    QJsonObject message(const RemoteMessage &message)
    {
        const Path at{&root, caseName(message.value)};
        const Path payload{&at, payloadKey};
        const QJsonValue body = std::visit(
            Overloaded{
                [&](const RemoteCommand &c) -> QJsonValue { return command(c, payload); },
                [&](const RemoteState &s) -> QJsonValue { return state(s, payload); },
                [&](const Artwork &a) -> QJsonValue {
                    QJsonObject o;
                    o.insert(QLatin1String("id"), a.id);
                    o.insert(QLatin1String("jpeg"), base64(a.jpeg));
                    return o;
                },
                [&](const AppIcon &i) -> QJsonValue {
                    QJsonObject o;
                    o.insert(QLatin1String("bundleIdentifier"), i.bundleIdentifier);
                    o.insert(QLatin1String("name"), i.name);
                    o.insert(QLatin1String("png"), base64(i.png));
                    return o;
                },
                [&](const RemoteMessage::ErrorText &e) -> QJsonValue { return e.text; },
            },
            message.value);
        return single(at.key, single(payloadKey, body));
    }

    const std::optional<QString> &problem() const { return m_problem; }

private:
    static QJsonObject single(QLatin1String key, const QJsonValue &value)
    {
        QJsonObject o;
        o.insert(key, value);
        return o;
    }

    // Padded standard Base64 without line breaks, the form that Base64::decode accepts on the way
    // back.
    static QString base64(const QByteArray &bytes) { return QString::fromLatin1(bytes.toBase64()); }

    // JSON can express neither infinity nor NaN. The value is returned even then, so that building
    // goes on; encode discards the object because a problem is set.
    QJsonValue number(double value, const Path &at)
    {
        if (!std::isfinite(value))
            fail(at, QStringLiteral("%1 is not a finite number").arg(value));
        return value;
    }

    // On failure a null takes the place of the text, in an object that encode then discards.
    QJsonValue timePoint(const QDateTime &value, const Path &at)
    {
        const std::optional<QString> text = InternetDateTime::write(value);
        if (!text) {
            fail(at, QStringLiteral("the time point is not valid or not within the years 1 to 9999"));
            return {};
        }
        return *text;
    }

    // An absent value leaves its key out instead of writing null. The path handed to write is a
    // temporary, so write may use it during the call but must not keep it.
    template <typename T, typename Write>
    void optional(QJsonObject &o, QLatin1String key, const std::optional<T> &value, const Path &at, Write write)
    {
        if (value)
            o.insert(key, write(*value, Path{&at, key}));
    }

    // A command with fields becomes {"skip":{"seconds":10}}, one without becomes {"play":{}}; the
    // inner object is there in both cases because Reader insists on it.
    QJsonObject command(const RemoteCommand &command, const Path &payload)
    {
        const Path at{&payload, caseName(command.value)};
        QJsonObject body;
        // The last lambda takes the commands that have nothing to write. It also accepts a new
        // command with fields, whose values would then be lost without a compile error, so such a
        // command needs its own lambda here.
        std::visit(Overloaded{
                       [&](const RemoteCommand::Skip &c) {
                           body.insert(QLatin1String("seconds"), number(c.seconds, {&at, QLatin1String("seconds")}));
                       },
                       [&](const RemoteCommand::Seek &c) {
                           body.insert(QLatin1String("to"), number(c.to, {&at, QLatin1String("to")}));
                       },
                       [&](const RemoteCommand::SetVolume &c) { body.insert(payloadKey, number(c.level, {&at, payloadKey})); },
                       [&](const RemoteCommand::AdjustVolume &c) { body.insert(payloadKey, number(c.delta, {&at, payloadKey})); },
                       [&](const RemoteCommand::SetMuted &c) { body.insert(payloadKey, c.muted); },
                       [](const auto &) {},
                   },
                   command.value);
        return single(at.key, body);
    }

    QJsonObject state(const RemoteState &state, const Path &at)
    {
        // QJsonObject sorts its keys itself, so the order of the inserts does not affect the line.
        QJsonObject o;
        o.insert(QLatin1String("fallbackControl"), state.fallbackControl);
        optional(o, QLatin1String("ignoredApp"), state.ignoredApp, at, [](const QString &s, const Path &) { return s; });
        o.insert(QLatin1String("muted"), state.muted);
        optional(o, QLatin1String("nowPlaying"), state.nowPlaying, at,
                 [this](const NowPlayingInfo &info, const Path &here) { return nowPlaying(info, here); });
        o.insert(QLatin1String("volume"), number(state.volume, {&at, QLatin1String("volume")}));
        // The flag is written even when it has the value that Reader would assume without it.
        o.insert(QLatin1String("volumeAvailable"), state.volumeAvailable);
        return o;
    }

    // The player's identifier and the playing flag are written in every case; the other keys
    // appear only when their values are known. A bad number or time inside is reported with its
    // full path, such as "message.state._0.nowPlaying.duration".
    QJsonObject nowPlaying(const NowPlayingInfo &info, const Path &at)
    {
        const auto text = [](const QString &s, const Path &) { return s; };
        const auto num = [this](double d, const Path &here) { return number(d, here); };
        QJsonObject o;
        optional(o, QLatin1String("artist"), info.artist, at, text);
        optional(o, QLatin1String("artworkID"), info.artworkID, at, text);
        o.insert(QLatin1String("bundleIdentifier"), info.bundleIdentifier);
        optional(o, QLatin1String("duration"), info.duration, at, num);
        optional(o, QLatin1String("elapsedTime"), info.elapsedTime, at, num);
        optional(o, QLatin1String("playbackRate"), info.playbackRate, at, num);
        o.insert(QLatin1String("playing"), info.playing);
        optional(o, QLatin1String("timestamp"), info.timestamp, at,
                 [this](const QDateTime &t, const Path &here) { return timePoint(t, here); });
        optional(o, QLatin1String("title"), info.title, at, text);
        return o;
    }

    // Building goes on after a failure, so later problems can follow; keeping the first means that
    // the path is spelled out once at most.
    void fail(const Path &at, const QString &what)
    {
        if (!m_problem)
            m_problem = QStringLiteral("Cannot encode %1: %2.").arg(at.toString(), what);
    }

    std::optional<QString> m_problem;
};

// Reads a message from its JSON object and remembers the first problem.
// Every read returns false once something is wrong.
class Reader {
public:
    // Peels off one layer after the other: the top object, the key that names the case, and the
    // wrapper's "_0". What remains goes to the read overload for the type of that case.
    std::optional<RemoteMessage> message(const QJsonValue &top)
    {
        QJsonObject o;
        if (!read(top, root, o))
            return std::nullopt;
        const std::optional<std::size_t> index = caseIndex(o, caseNames<RemoteMessage::Value>);
        if (!index)
            return std::nullopt;
        const Path at{&root, caseNames<RemoteMessage::Value>[*index]};
        QJsonObject wrapper;
        if (!read(o.value(at.key), at, wrapper))
            return std::nullopt;
        const QJsonValue payload = wrapper.value(payloadKey);
        const Path here{&at, payloadKey};
        if (payload.isUndefined()) {
            // Reported at the wrapper rather than at the payload, as in "message.state: the key
            // "_0" is missing."
            missing(at, payloadKey);
            return std::nullopt;
        }
        // The lambda is compiled once for each alternative, and the type of its argument selects
        // the read overload.
        std::optional<RemoteMessage::Value> value = readAlternative<RemoteMessage::Value>(
            *index, [&](auto &alternative) { return read(payload, here, alternative); });
        if (!value)
            return std::nullopt;
        return RemoteMessage{std::move(*value)};
    }

    const QString &problem() const { return m_problem; }

private:
    // The one key of `o` that names a case, as the index of its alternative.
    std::optional<std::size_t> caseIndex(const QJsonObject &o, std::span<const QLatin1String> cases)
    {
        std::optional<std::size_t> found;
        // Keys that name no case are passed over, which lets extra ones through. None or several
        // known names fail alike: {"play":{},"stop":{}} counts 2.
        int count = 0;
        for (std::size_t i = 0; i < cases.size(); ++i) {
            if (o.contains(cases[i])) {
                found = i;
                ++count;
            }
        }
        if (count != 1) {
            fail(MessageCodec::invalidKeyCount);
            return std::nullopt;
        }
        return found;
    }

    // A null is not a missing key: it goes on to read, which reports it as the wrong type.
    template <typename T>
    bool required(const QJsonObject &o, QLatin1String key, const Path &at, T &out)
    {
        const QJsonValue value = o.value(key);
        if (value.isUndefined())
            return missing(at, key);
        return read(value, {&at, key}, out);
    }

    // A missing key and a null both leave out as it was. A value of the wrong type is still an
    // error and is not taken for an absent one.
    template <typename T>
    bool optional(const QJsonObject &o, QLatin1String key, const Path &at, std::optional<T> &out)
    {
        const QJsonValue value = o.value(key);
        if (value.isUndefined() || value.isNull())
            return true;
        // Read into a local first, so that out does not receive a half-read value.
        T parsed{};
        if (!read(value, {&at, key}, parsed))
            return false;
        out = std::move(parsed);
        return true;
    }

    // The type of out selects among these overloads, so a field's C++ type alone decides which
    // JSON it accepts.
    bool read(const QJsonValue &value, const Path &at, QJsonObject &out)
    {
        if (!value.isObject())
            return mismatch(at, "an object", value);
        out = value.toObject();
        return true;
    }

    // Nothing is converted: 0, 1 or "true" in place of a boolean is refused.
    bool read(const QJsonValue &value, const Path &at, bool &out)
    {
        if (!value.isBool())
            return mismatch(at, "a boolean", value);
        out = value.toBool();
        return true;
    }

    // Qt reports whole numbers as Double too, so 1 and 1.0 are both accepted. The value is passed
    // on whatever its range.
    bool read(const QJsonValue &value, const Path &at, double &out)
    {
        if (!value.isDouble())
            return mismatch(at, "a number", value);
        out = value.toDouble();
        return true;
    }

    bool read(const QJsonValue &value, const Path &at, QString &out)
    {
        if (!value.isString())
            return mismatch(at, "a text", value);
        out = value.toString();
        return true;
    }

    bool read(const QJsonValue &value, const Path &at, QByteArray &out)
    {
        if (!value.isString())
            return mismatch(at, "a Base64 text", value);
        // A character beyond Latin-1 becomes '?', which is no Base64.
        std::optional<QByteArray> decoded = Base64::decode(value.toString().toLatin1());
        // An empty text does not end here: it decodes to an empty array and counts as read.
        if (!decoded)
            return fail(at, QStringLiteral("not valid Base64"));
        out = std::move(*decoded);
        return true;
    }

    // Accepts what InternetDateTime reads, which includes offsets: the result is in UTC, and a
    // fraction of a second is dropped.
    bool read(const QJsonValue &value, const Path &at, QDateTime &out)
    {
        if (!value.isString())
            return mismatch(at, "a time point", value);
        const std::optional<QDateTime> parsed =
            InternetDateTime::read(value.toString(), InternetDateTime::Fraction::dropped);
        if (!parsed)
            return fail(at, QStringLiteral("not a time point of the form YYYY-MM-DDThh:mm:ssZ"));
        out = *parsed;
        return true;
    }

    // The payload of an error is the bare text, without an object around it.
    bool read(const QJsonValue &value, const Path &at, RemoteMessage::ErrorText &out)
    {
        return read(value, at, out.text);
    }

    // The same layout as a message, one level further in, except that the body follows the case
    // key directly, without a "_0" between them.
    bool read(const QJsonValue &value, const Path &at, RemoteCommand &out)
    {
        QJsonObject o;
        if (!read(value, at, o))
            return false;
        const std::optional<std::size_t> index = caseIndex(o, caseNames<RemoteCommand::Value>);
        if (!index)
            return false;
        const Path here{&at, caseNames<RemoteCommand::Value>[*index]};
        QJsonObject body;
        // The body must be an object even for a command without fields: {"play":{}} is read,
        // {"play":null} is refused.
        if (!read(o.value(here.key), here, body))
            return false;
        std::optional<RemoteCommand::Value> command = readAlternative<RemoteCommand::Value>(
            *index, [&](auto &alternative) { return readBody(body, here, alternative); });
        if (!command)
            return false;
        out = RemoteCommand{std::move(*command)};
        return true;
    }

    // The body of a command case: nothing to read for the transport commands.
    template <typename T>
        requires std::is_empty_v<T>
    bool readBody(const QJsonObject &, const Path &, T &)
    {
        // Open to types without data members only: a command that gains a field stops matching and
        // needs a readBody of its own. Keys found in the body are ignored.
        return true;
    }

    bool readBody(const QJsonObject &body, const Path &at, RemoteCommand::Skip &out)
    {
        return required(body, QLatin1String("seconds"), at, out.seconds);
    }

    bool readBody(const QJsonObject &body, const Path &at, RemoteCommand::Seek &out)
    {
        return required(body, QLatin1String("to"), at, out.to);
    }

    // An unnamed value sits under the payload key, as in {"setVolume":{"_0":0.5}}.
    bool readBody(const QJsonObject &body, const Path &at, RemoteCommand::SetVolume &out)
    {
        return required(body, payloadKey, at, out.level);
    }

    bool readBody(const QJsonObject &body, const Path &at, RemoteCommand::AdjustVolume &out)
    {
        return required(body, payloadKey, at, out.delta);
    }

    bool readBody(const QJsonObject &body, const Path &at, RemoteCommand::SetMuted &out)
    {
        return required(body, payloadKey, at, out.muted);
    }

    bool read(const QJsonValue &value, const Path &at, RemoteState &out)
    {
        QJsonObject o;
        // Held as optionals because a message may lack these two keys; out receives plain flags
        // once the defaults below are applied.
        std::optional<bool> volumeAvailable, fallbackControl;
        // The chain stops at the first failure, so the order here decides which of several
        // problems is reported.
        if (!read(value, at, o) || !optional(o, QLatin1String("nowPlaying"), at, out.nowPlaying)
            || !required(o, QLatin1String("volume"), at, out.volume)
            || !required(o, QLatin1String("muted"), at, out.muted)
            || !optional(o, QLatin1String("volumeAvailable"), at, volumeAvailable)
            || !optional(o, QLatin1String("ignoredApp"), at, out.ignoredApp)
            || !optional(o, QLatin1String("fallbackControl"), at, fallbackControl))
            return false;
        // A state that does not mention the volume's availability counts as having it, and one
        // silent about fallback control as not using it.
        out.volumeAvailable = volumeAvailable.value_or(true);
        out.fallbackControl = fallbackControl.value_or(false);
        return true;
    }

    // On failure out may be partly filled; optional() and readAlternative() then drop the object
    // that holds it.
    bool read(const QJsonValue &value, const Path &at, NowPlayingInfo &out)
    {
        QJsonObject o;
        return read(value, at, o) && required(o, QLatin1String("bundleIdentifier"), at, out.bundleIdentifier)
            && optional(o, QLatin1String("title"), at, out.title)
            && optional(o, QLatin1String("artist"), at, out.artist)
            && required(o, QLatin1String("playing"), at, out.playing)
            && optional(o, QLatin1String("elapsedTime"), at, out.elapsedTime)
            && optional(o, QLatin1String("duration"), at, out.duration)
            && optional(o, QLatin1String("playbackRate"), at, out.playbackRate)
            && optional(o, QLatin1String("timestamp"), at, out.timestamp)
            && optional(o, QLatin1String("artworkID"), at, out.artworkID);
    }

    // The image goes through the Base64 overload because its field is a QByteArray; whether the
    // bytes are a JPEG is not looked at.
    bool read(const QJsonValue &value, const Path &at, Artwork &out)
    {
        QJsonObject o;
        return read(value, at, o) && required(o, QLatin1String("id"), at, out.id)
            && required(o, QLatin1String("jpeg"), at, out.jpeg);
    }

    bool read(const QJsonValue &value, const Path &at, AppIcon &out)
    {
        QJsonObject o;
        return read(value, at, o) && required(o, QLatin1String("bundleIdentifier"), at, out.bundleIdentifier)
            && required(o, QLatin1String("name"), at, out.name) && required(o, QLatin1String("png"), at, out.png);
    }

    // Returns false like fail, so that a caller can report and leave in a single return.
    bool missing(const Path &at, QLatin1String key)
    {
        return fail(at, QStringLiteral("the key \"%1\" is missing").arg(key));
    }

    // Yields texts such as "message.state._0.volume: expected a number, found a text."
    bool mismatch(const Path &at, const char *expected, const QJsonValue &found)
    {
        return fail(at, QStringLiteral("expected %1, found %2").arg(QLatin1String(expected), describe(found)));
    }

    bool fail(const Path &at, const QString &what) { return fail(at.toString() + QStringLiteral(": ") + what + u'.'); }

    // Overwrites without looking, unlike Writer::fail. The first problem is kept all the same,
    // because the reads stop as soon as one returns false.
    bool fail(const QString &problem)
    {
        m_problem = problem;
        return false;
    }

    QString m_problem;
};

} // namespace

Result<QByteArray> MessageCodec::encode(const RemoteMessage &message)
{
    Writer writer;
    const QJsonObject object = writer.message(message);
    // Must be checked before the object is used: values without a JSON form are missing from it or
    // wrong in it.
    if (writer.problem())
        return Error(Failure{*writer.problem()});
    QByteArray line = withEscapedSlashes(QJsonDocument(object).toJson(QJsonDocument::Compact));
    // Compact JSON holds no raw newline, as those inside texts are escaped, so this one alone
    // marks the end of the message for LineFramer.
    line.append('\n');
    return line;
}

Result<RemoteMessage> MessageCodec::decode(const QByteArray &bytes)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(withPlainSlashes(bytes), &parseError);
    // The offset counts in the text after its slashes were made plain, so it is smaller than the
    // position in bytes by one for each "\/" before it.
    if (parseError.error != QJsonParseError::NoError)
        return Error(Failure{QStringLiteral("Not valid JSON at offset %1: %2.")
                                 .arg(parseError.offset)
                                 .arg(parseError.errorString())});
    Reader reader;
    // A document that parsed is an object or an array. The array is passed on too, so that Reader
    // refuses it with its usual text: "message: expected an object, found an array."
    std::optional<RemoteMessage> message =
        reader.message(document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array()));
    if (!message)
        return Error(Failure{reader.problem()});
    return std::move(*message);
}

} // namespace quenlark
