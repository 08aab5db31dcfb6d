#include "protocol/MessageCodec.h"

#include "protocol/Base64.h"
#include "protocol/Overloaded.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>
#include <cstring>
#include <span>

namespace quenlark {
namespace {

// Case names, indexed like the alternatives of the variants they name.
const QLatin1String messageCases[] = {
    QLatin1String("command"), QLatin1String("state"), QLatin1String("artwork"),
    QLatin1String("appIcon"), QLatin1String("error"),
};
static_assert(std::size(messageCases) == std::variant_size_v<RemoteMessage::Value>);

const QLatin1String commandCases[] = {
    QLatin1String("play"),      QLatin1String("pause"),        QLatin1String("togglePlayPause"),
    QLatin1String("stop"),      QLatin1String("next"),         QLatin1String("previous"),
    QLatin1String("skip"),      QLatin1String("seek"),         QLatin1String("setVolume"),
    QLatin1String("adjustVolume"), QLatin1String("setMuted"),
};
static_assert(std::size(commandCases) == std::variant_size_v<RemoteCommand::Value>);

const QLatin1String payloadKey("_0");

// Where a value sits in the message. Lives on the stack while descending and
// is spelled out only when something is wrong there.
struct Path {
    const Path *parent;
    QLatin1String key;

    QString toString() const { return parent ? parent->toString() + u'.' + key : QString(key); }
};

const Path root{nullptr, QLatin1String("message")};

// Years outside 1…9999 have no four-digit form.
bool hasInternetForm(const QDateTime &utc)
{
    return utc.isValid() && utc.date().year() >= 1 && utc.date().year() <= 9999;
}

// YYYY-MM-DDThh:mm:ssZ; the fraction of a second is dropped.
QString internetDateTime(const QDateTime &utc)
{
    const QDate date = utc.date();
    const QTime time = utc.time();
    return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02dZ", date.year(), date.month(), date.day(),
                             time.hour(), time.minute(), time.second());
}

// RFC 3339 date-time, also with a fraction or an offset. Time points on this
// wire are whole seconds, so a fraction is dropped: what is read can be
// written back unchanged.
std::optional<QDateTime> parseInternetDateTime(QStringView text)
{
    auto number = [&](qsizetype at, qsizetype count) {
        if (at + count > text.size())
            return -1;
        int value = 0;
        for (qsizetype i = at; i < at + count; ++i) {
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9')
                return -1;
            value = value * 10 + (c - u'0');
        }
        return value;
    };
    auto is = [&](qsizetype at, char16_t a, char16_t b = 0) {
        return at < text.size() && (text[at] == a || (b && text[at] == b));
    };

    const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0 || !is(4, u'-')
        || !is(7, u'-') || !is(10, u'T', u't') || !is(13, u':') || !is(16, u':'))
        return std::nullopt;

    qsizetype at = 19;
    if (is(at, u'.')) {
        const qsizetype digits = ++at;
        while (number(at, 1) >= 0)
            ++at;
        if (at == digits)
            return std::nullopt;
    }
    int offsetSeconds = 0;
    if (is(at, u'Z', u'z')) {
        at += 1;
    } else if (is(at, u'+', u'-')) {
        const int hours = number(at + 1, 2), minutes = number(at + 4, 2);
        if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || !is(at + 3, u':'))
            return std::nullopt;
        offsetSeconds = (hours * 60 + minutes) * 60 * (text[at] == u'-' ? -1 : 1);
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != text.size())
        return std::nullopt;

    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QDateTime utc = QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
    if (!hasInternetForm(utc))
        return std::nullopt;
    return utc;
}

// Qt's reader takes a slow path for every escape in a text, and the writer
// escapes each '/' of a Base64 image. "\/" and "/" mean the same inside a
// text and are both wrong outside one, so they are made one before parsing.
QByteArray withPlainSlashes(const QByteArray &json)
{
    if (!QByteArrayView(json).contains("\\/"))
        return json;
    QByteArray plain(json.size(), Qt::Uninitialized);
    char *out = plain.data();
    const char *in = json.constData();
    const char *const end = in + json.size();
    while (in < end) {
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
            if (in < end)
                *out++ = *in++;
        }
    }
    plain.truncate(out - plain.data());
    return plain;
}

// Qt leaves '/' unescaped; outside texts the compact form has none.
QByteArray withEscapedSlashes(const QByteArray &json)
{
    QByteArray escaped;
    escaped.reserve(json.size() + json.size() / 32 + 2);
    const char *in = json.constData();
    const char *const end = in + json.size();
    while (const char *slash = static_cast<const char *>(std::memchr(in, '/', end - in))) {
        escaped.append(in, slash - in);
        escaped.append("\\/", 2);
        in = slash + 1;
    }
    escaped.append(in, end - in);
    return escaped;
}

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
    return QStringLiteral("nothing");
}

// Builds the JSON object of a message and remembers the first value that has
// no JSON form.
class Writer {
public:
    QJsonObject message(const RemoteMessage &message)
    {
        const Path at{&root, messageCases[message.value.index()]};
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

    static QString base64(const QByteArray &bytes) { return QString::fromLatin1(bytes.toBase64()); }

    QJsonValue number(double value, const Path &at)
    {
        if (!std::isfinite(value))
            fail(at, QStringLiteral("%1 is not a finite number").arg(value));
        return value;
    }

    QJsonValue timePoint(const QDateTime &value, const Path &at)
    {
        const QDateTime utc = value.toUTC();
        if (!hasInternetForm(utc)) {
            fail(at, QStringLiteral("the time point is not valid or not within the years 1 to 9999"));
            return {};
        }
        return internetDateTime(utc);
    }

    template <typename T, typename Write>
    void optional(QJsonObject &o, QLatin1String key, const std::optional<T> &value, const Path &at, Write write)
    {
        if (value)
            o.insert(key, write(*value, Path{&at, key}));
    }

    QJsonObject command(const RemoteCommand &command, const Path &payload)
    {
        const Path at{&payload, commandCases[command.value.index()]};
        QJsonObject body;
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
        QJsonObject o;
        o.insert(QLatin1String("fallbackControl"), state.fallbackControl);
        optional(o, QLatin1String("ignoredApp"), state.ignoredApp, at, [](const QString &s, const Path &) { return s; });
        o.insert(QLatin1String("muted"), state.muted);
        optional(o, QLatin1String("nowPlaying"), state.nowPlaying, at,
                 [this](const NowPlayingInfo &info, const Path &here) { return nowPlaying(info, here); });
        o.insert(QLatin1String("volume"), number(state.volume, {&at, QLatin1String("volume")}));
        o.insert(QLatin1String("volumeAvailable"), state.volumeAvailable);
        return o;
    }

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
    std::optional<RemoteMessage> message(const QJsonValue &top)
    {
        QJsonObject o;
        if (!read(top, root, o))
            return std::nullopt;
        const qsizetype index = caseIndex(o, messageCases);
        if (index < 0)
            return std::nullopt;
        const Path at{&root, messageCases[index]};
        QJsonObject wrapper;
        if (!read(o.value(at.key), at, wrapper))
            return std::nullopt;
        const QJsonValue payload = wrapper.value(payloadKey);
        const Path here{&at, payloadKey};
        if (payload.isUndefined()) {
            missing(at, payloadKey);
            return std::nullopt;
        }
        switch (index) {
        case 0: return readAs<RemoteCommand>(payload, here);
        case 1: return readAs<RemoteState>(payload, here);
        case 2: return readAs<Artwork>(payload, here);
        case 3: return readAs<AppIcon>(payload, here);
        case 4: return readAs<RemoteMessage::ErrorText>(payload, here);
        }
        return std::nullopt;
    }

    const QString &problem() const { return m_problem; }

private:
    template <typename T>
    std::optional<RemoteMessage> readAs(const QJsonValue &payload, const Path &at)
    {
        T value;
        if (!read(payload, at, value))
            return std::nullopt;
        return RemoteMessage{std::move(value)};
    }

    // The one key of `o` that names a case, or -1.
    qsizetype caseIndex(const QJsonObject &o, std::span<const QLatin1String> cases)
    {
        qsizetype found = -1;
        int count = 0;
        for (qsizetype i = 0; i < qsizetype(cases.size()); ++i) {
            if (o.contains(cases[i])) {
                found = i;
                ++count;
            }
        }
        if (count != 1) {
            fail(MessageCodec::invalidKeyCount);
            return -1;
        }
        return found;
    }

    template <typename T>
    bool required(const QJsonObject &o, QLatin1String key, const Path &at, T &out)
    {
        const QJsonValue value = o.value(key);
        if (value.isUndefined())
            return missing(at, key);
        return read(value, {&at, key}, out);
    }

    template <typename T>
    bool optional(const QJsonObject &o, QLatin1String key, const Path &at, std::optional<T> &out)
    {
        const QJsonValue value = o.value(key);
        if (value.isUndefined() || value.isNull())
            return true;
        T parsed{};
        if (!read(value, {&at, key}, parsed))
            return false;
        out = std::move(parsed);
        return true;
    }

    bool read(const QJsonValue &value, const Path &at, QJsonObject &out)
    {
        if (!value.isObject())
            return mismatch(at, "an object", value);
        out = value.toObject();
        return true;
    }

    bool read(const QJsonValue &value, const Path &at, bool &out)
    {
        if (!value.isBool())
            return mismatch(at, "a boolean", value);
        out = value.toBool();
        return true;
    }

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
        if (!decoded)
            return fail(at, QStringLiteral("not valid Base64"));
        out = std::move(*decoded);
        return true;
    }

    bool read(const QJsonValue &value, const Path &at, QDateTime &out)
    {
        if (!value.isString())
            return mismatch(at, "a time point", value);
        const std::optional<QDateTime> parsed = parseInternetDateTime(value.toString());
        if (!parsed)
            return fail(at, QStringLiteral("not a time point of the form YYYY-MM-DDThh:mm:ssZ"));
        out = *parsed;
        return true;
    }

    bool read(const QJsonValue &value, const Path &at, RemoteMessage::ErrorText &out)
    {
        return read(value, at, out.text);
    }

    bool read(const QJsonValue &value, const Path &at, RemoteCommand &out)
    {
        QJsonObject o;
        if (!read(value, at, o))
            return false;
        const qsizetype index = caseIndex(o, commandCases);
        if (index < 0)
            return false;
        const Path here{&at, commandCases[index]};
        QJsonObject body;
        if (!read(o.value(here.key), here, body))
            return false;
        double number = 0;
        bool flag = false;
        switch (index) {
        case 0: out = RemoteCommand::play(); return true;
        case 1: out = RemoteCommand::pause(); return true;
        case 2: out = RemoteCommand::togglePlayPause(); return true;
        case 3: out = RemoteCommand::stop(); return true;
        case 4: out = RemoteCommand::next(); return true;
        case 5: out = RemoteCommand::previous(); return true;
        case 6:
            if (!required(body, QLatin1String("seconds"), here, number))
                return false;
            out = RemoteCommand::skip(number);
            return true;
        case 7:
            if (!required(body, QLatin1String("to"), here, number))
                return false;
            out = RemoteCommand::seek(number);
            return true;
        case 8:
            if (!required(body, payloadKey, here, number))
                return false;
            out = RemoteCommand::setVolume(number);
            return true;
        case 9:
            if (!required(body, payloadKey, here, number))
                return false;
            out = RemoteCommand::adjustVolume(number);
            return true;
        case 10:
            if (!required(body, payloadKey, here, flag))
                return false;
            out = RemoteCommand::setMuted(flag);
            return true;
        }
        return false;
    }

    bool read(const QJsonValue &value, const Path &at, RemoteState &out)
    {
        QJsonObject o;
        std::optional<bool> volumeAvailable, fallbackControl;
        if (!read(value, at, o) || !optional(o, QLatin1String("nowPlaying"), at, out.nowPlaying)
            || !required(o, QLatin1String("volume"), at, out.volume)
            || !required(o, QLatin1String("muted"), at, out.muted)
            || !optional(o, QLatin1String("volumeAvailable"), at, volumeAvailable)
            || !optional(o, QLatin1String("ignoredApp"), at, out.ignoredApp)
            || !optional(o, QLatin1String("fallbackControl"), at, fallbackControl))
            return false;
        out.volumeAvailable = volumeAvailable.value_or(true);
        out.fallbackControl = fallbackControl.value_or(false);
        return true;
    }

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

    bool missing(const Path &at, QLatin1String key)
    {
        return fail(at, QStringLiteral("the key \"%1\" is missing").arg(key));
    }

    bool mismatch(const Path &at, const char *expected, const QJsonValue &found)
    {
        return fail(at, QStringLiteral("expected %1, found %2").arg(QLatin1String(expected), describe(found)));
    }

    bool fail(const Path &at, const QString &what) { return fail(at.toString() + QStringLiteral(": ") + what + u'.'); }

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
    if (writer.problem())
        return Error(Failure{*writer.problem()});
    QByteArray line = withEscapedSlashes(QJsonDocument(object).toJson(QJsonDocument::Compact));
    line.append('\n');
    return line;
}

Result<RemoteMessage> MessageCodec::decode(const QByteArray &bytes)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(withPlainSlashes(bytes), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return Error(Failure{QStringLiteral("Not valid JSON at offset %1: %2.")
                                 .arg(parseError.offset)
                                 .arg(parseError.errorString())});
    Reader reader;
    std::optional<RemoteMessage> message =
        reader.message(document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array()));
    if (!message)
        return Error(Failure{reader.problem()});
    return std::move(*message);
}

} // namespace quenlark
