/*
 * Pins down the JSON line format in both directions: the exact bytes the writer produces, the
 * variations the reader tolerates, and the errors for what it refuses. Most tests are tables whose
 * rows go through encode, decode or both, with SCOPED_TRACE naming the failing row. The small
 * builders at the top supply the states and byte strings that the rows share. Later tests take on
 * random input, numbers at the limits of double, time points and binary data, where a round trip
 * has to give back the same value or a known rounding of it.
 */
#include "protocol/MessageCodec.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <cmath>
#include <limits>

using namespace quenlark;
using ::testing::AllOf;
using ::testing::HasSubstr;

namespace {

// Builds the time in UTC, so expectations do not depend on the time zone of the machine. Nothing
// is checked here: a test below passes the years 10000 and -1 on purpose.
QDateTime utc(int year, int month, int day, int hour, int minute, int second, int ms = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, ms), Qt::UTC);
}

// Title, artist, timestamp and artwork id stay unset, so a line written from this shows that
// absent fields are left out and not written as null.
NowPlayingInfo spotify()
{
    NowPlayingInfo info;
    info.bundleIdentifier = "com.spotify.client";
    info.playing = true;
    info.elapsedTime = 12.5;
    info.duration = 215;
    info.playbackRate = 1;
    return info;
}

// The values are positional: now playing, volume, muted, volume available, ignored application,
// fallback control. Two neighbours are plain booleans, so swapping them would compile and silently
// change the meaning.
RemoteState fullState()
{
    return RemoteState{spotify(), 0.5, false, true, std::nullopt, false};
}

// Sets every field that travels, and gives both switches that have a default the other value, so a
// field lost on the way makes the comparison fail. The texts contain a quote, a slash and a letter
// outside ASCII to reach the escaping rules. The raw artwork data is not set, because it is never
// written.
RemoteState everyField()
{
    NowPlayingInfo info;
    info.bundleIdentifier = "org.videolan.vlc";
    info.title = QString::fromUtf8("Café \"Live\"");
    info.artist = "AC/DC";
    info.playing = false;
    info.elapsedTime = 0;
    info.duration = 3600.25;
    info.playbackRate = 0;
    info.timestamp = utc(2024, 3, 1, 12, 0, 0);
    info.artworkID = "a1";
    return RemoteState{info, 0.35, true, false, QString("tv.plex.desktop"), true};
}

// Takes a plain function pointer, so only lambdas without captures fit, and a row cannot use the
// local variables of its test. The change may dereference nowPlaying freely, since fullState
// always sets it.
RemoteState stateWith(void (*change)(NowPlayingInfo &))
{
    RemoteState state = fullState();
    change(*state.nowPlaying);
    return state;
}

// Takes the length from the list, so zero bytes inside the data are kept. Building from a C string
// would stop at the first one.
QByteArray bytes(std::initializer_list<unsigned char> values)
{
    return QByteArray(reinterpret_cast<const char *>(values.begin()), qsizetype(values.size()));
}

// A line that decodes after all gives "(decoded)", which matches no expected text, so the row
// fails with a readable message.
QString decodeError(const QByteArray &line)
{
    const auto result = MessageCodec::decode(line);
    if (result.ok())
        return QStringLiteral("(decoded)");
    return result.error().description();
}

} // namespace

// Each line is what the writer must produce for the message, byte for byte,
// and what the reader must turn back into it.
TEST(MessageCodec, WritesAndReadsEachLineExactly)
{
    // The rows fix the writer's form: no white space, keys in alphabetical order, absent fields
    // left out, slashes escaped as \/, and letters outside ASCII written as they are. Base64 text
    // follows the slash rule too: the bytes FF D8 FF split into the six-bit values 63, 61, 35 and
    // 63, which are "/9j/" and appear as "\/9j\/".
    const struct {
        const char *line;
        RemoteMessage message;
    } cases[] = {
        {R"({"command":{"_0":{"play":{}}}})", RemoteMessage::command(RemoteCommand::play())},
        {R"({"command":{"_0":{"pause":{}}}})", RemoteMessage::command(RemoteCommand::pause())},
        {R"({"command":{"_0":{"togglePlayPause":{}}}})", RemoteMessage::command(RemoteCommand::togglePlayPause())},
        {R"({"command":{"_0":{"stop":{}}}})", RemoteMessage::command(RemoteCommand::stop())},
        {R"({"command":{"_0":{"next":{}}}})", RemoteMessage::command(RemoteCommand::next())},
        {R"({"command":{"_0":{"previous":{}}}})", RemoteMessage::command(RemoteCommand::previous())},
        {R"({"command":{"_0":{"skip":{"seconds":-10}}}})", RemoteMessage::command(RemoteCommand::skip(-10))},
        {R"({"command":{"_0":{"seek":{"to":83.5}}}})", RemoteMessage::command(RemoteCommand::seek(83.5))},
        {R"({"command":{"_0":{"setVolume":{"_0":0.35}}}})", RemoteMessage::command(RemoteCommand::setVolume(0.35))},
        {R"({"command":{"_0":{"adjustVolume":{"_0":-0.05}}}})",
         RemoteMessage::command(RemoteCommand::adjustVolume(-0.05))},
        {R"({"command":{"_0":{"setMuted":{"_0":true}}}})", RemoteMessage::command(RemoteCommand::setMuted(true))},
        {R"({"command":{"_0":{"setMuted":{"_0":false}}}})", RemoteMessage::command(RemoteCommand::setMuted(false))},
        {R"({"error":{"_0":"Nothing is playing."}})", RemoteMessage::error("Nothing is playing.")},
        {R"({"error":{"_0":"A\/B \"quoted\"\n\u0001 é"}})", RemoteMessage::error(QString::fromUtf8("A/B \"quoted\"\n\x01 é"))},
        {R"({"error":{"_0":"a\\\/b\\"}})", RemoteMessage::error(R"(a\/b\)")},
        {R"({"state":{"_0":{"fallbackControl":false,"muted":false,"nowPlaying":{"bundleIdentifier":"com.spotify.client","duration":215,"elapsedTime":12.5,"playbackRate":1,"playing":true},"volume":0.5,"volumeAvailable":true}}})",
         RemoteMessage::state(fullState())},
        {R"({"state":{"_0":{"fallbackControl":true,"ignoredApp":"tv.plex.desktop","muted":true,"nowPlaying":{"artist":"AC\/DC","artworkID":"a1","bundleIdentifier":"org.videolan.vlc","duration":3600.25,"elapsedTime":0,"playbackRate":0,"playing":false,"timestamp":"2024-03-01T12:00:00Z","title":"Café \"Live\""},"volume":0.35,"volumeAvailable":false}}})",
         RemoteMessage::state(everyField())},
        {R"({"state":{"_0":{"fallbackControl":false,"muted":false,"volume":0,"volumeAvailable":true}}})",
         RemoteMessage::state(RemoteState{std::nullopt, 0, false, true, std::nullopt, false})},
        {R"({"artwork":{"_0":{"id":"a1","jpeg":"\/9j\/4AAQ"}}})",
         RemoteMessage::artwork({"a1", bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10})})},
        {R"({"artwork":{"_0":{"id":"empty","jpeg":""}}})", RemoteMessage::artwork({"empty", {}})},
        {R"({"appIcon":{"_0":{"bundleIdentifier":"mpv","name":"mpv Media Player","png":"iVBORw0KGgo="}}})",
         RemoteMessage::appIcon({"mpv", "mpv Media Player", bytes({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'})})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        // The newline belongs to what the writer produces, so it is part of the byte comparison.
        const QByteArray line = QByteArray(c.line) + '\n';

        const auto encoded = MessageCodec::encode(c.message);
        ASSERT_TRUE(encoded.ok()) << qPrintable(encoded.error().description());
        EXPECT_EQ(encoded.value(), line);

        const auto decoded = MessageCodec::decode(line);
        ASSERT_TRUE(decoded.ok()) << qPrintable(decoded.error().description());
        EXPECT_TRUE(decoded.value() == c.message);
    }
}

// These lines are legal but not in the writer's form, so they are only decoded. Encoding the
// message again would give a different text.
TEST(MessageCodec, ReaderAcceptsWhatTheRulesAllow)
{
    auto state = [](RemoteState s) { return RemoteMessage::state(std::move(s)); };
    // Keeps the rest of the state fixed so that only the time matters. In the row with an offset,
    // 01:30:59.999999 at -10:45 becomes 12:15:59 UTC: the offset is subtracted, which adds 10
    // hours and 45 minutes, and the fraction is cut off, not rounded up.
    auto playingSince = [](const QDateTime &t) {
        return RemoteMessage::state({NowPlayingInfo{.bundleIdentifier = "b", .playing = true, .timestamp = t}, 0, false});
    };
    // Unknown keys are skipped at every level, and null counts as missing wherever a field is
    // optional or has a default. Some rows depend on exact arithmetic. 9007199254740993 is 2^53 +
    // 1, halfway between two doubles, and goes to the even one, 2^53. "QR==" holds the values 16
    // and 17, twelve bits in all: the first eight make 0x41, and the last four, 0001, are dropped.
    const struct {
        const char *name;
        // In the row with slashes, escapes have to be read from left to right: \\/ is a backslash
        // followed by a plain slash, not a backslash before an escaped one. Replacing \/ in the
        // raw text first would give a wrong result.
        QByteArray line;
        RemoteMessage message;
    } cases[] = {
        {"white space around and inside", " \t\r\n{ \"command\" : { \"_0\" : { \"play\" : { } } } }\n\n",
         RemoteMessage::command(RemoteCommand::play())},
        {"unknown key at the top", R"({"command":{"_0":{"skip":{"seconds":30}}},"extra":1})",
         RemoteMessage::command(RemoteCommand::skip(30))},
        {"unknown keys at every level",
         R"({"x":[1,{"y":null}],"command":{"z":0,"_0":{"q":"r","seek":{"to":1,"from":2}}}})",
         RemoteMessage::command(RemoteCommand::seek(1))},
        {"keys in any order", R"({"state":{"_0":{"volume":1,"muted":true,"fallbackControl":true,"volumeAvailable":false}}})",
         state(RemoteState{std::nullopt, 1, true, false, std::nullopt, true})},
        {"defaults when missing", R"({"state":{"_0":{"volume":0.5,"muted":false}}})",
         state(RemoteState{std::nullopt, 0.5, false, true, std::nullopt, false})},
        {"defaults when null",
         R"({"state":{"_0":{"volume":0.5,"muted":false,"volumeAvailable":null,"fallbackControl":null,"ignoredApp":null,"nowPlaying":null}}})",
         state(RemoteState{std::nullopt, 0.5, false, true, std::nullopt, false})},
        {"optional fields null are absent",
         R"({"state":{"_0":{"volume":0.5,"muted":false,"nowPlaying":{"bundleIdentifier":"b","playing":false,"title":null,"artist":null,"elapsedTime":null,"duration":null,"playbackRate":null,"timestamp":null,"artworkID":null}}}})",
         state(RemoteState{NowPlayingInfo{.bundleIdentifier = "b"}, 0.5, false, true, std::nullopt, false})},
        {"integer beyond 2^53 reads as the nearest double", R"({"command":{"_0":{"seek":{"to":9007199254740993}}}})",
         RemoteMessage::command(RemoteCommand::seek(9007199254740992.0))},
        {"integer beyond 64 bits", R"({"command":{"_0":{"seek":{"to":-100000000000000000000000000000}}}})",
         RemoteMessage::command(RemoteCommand::seek(-1e29))},
        {"exponent form", R"({"command":{"_0":{"adjustVolume":{"_0":-5E-2}}}})",
         RemoteMessage::command(RemoteCommand::adjustVolume(-0.05))},
        {"fraction of a second is dropped",
         R"({"state":{"_0":{"volume":0,"muted":false,"nowPlaying":{"bundleIdentifier":"b","playing":true,"timestamp":"2024-03-01T12:00:00.750Z"}}}})",
         playingSince(utc(2024, 3, 1, 12, 0, 0))},
        {"offset is turned into UTC",
         R"({"state":{"_0":{"volume":0,"muted":false,"nowPlaying":{"bundleIdentifier":"b","playing":true,"timestamp":"2024-03-01t01:30:59.999999-10:45"}}}})",
         playingSince(utc(2024, 3, 1, 12, 15, 59))},
        {"lower-case z and a leap day",
         R"({"state":{"_0":{"volume":0,"muted":false,"nowPlaying":{"bundleIdentifier":"b","playing":true,"timestamp":"2024-02-29T23:59:59z"}}}})",
         playingSince(utc(2024, 2, 29, 23, 59, 59))},
        {"duplicate key keeps the last", R"({"command":{"_0":{"setMuted":{"_0":true,"_0":false}}}})",
         RemoteMessage::command(RemoteCommand::setMuted(false))},
        {"plain and escaped slashes", R"({"error":{"_0":"/\\/\/\u002F\\\\/"}})", RemoteMessage::error(R"(/\///\\/)")},
        {"Base64 with a \\/ escape and padding", R"({"artwork":{"_0":{"id":"","jpeg":"\/w=="}}})",
         RemoteMessage::artwork({"", bytes({0xFF})})},
        {"Base64 whose last symbol has bits beyond the bytes, which are dropped",
         R"({"artwork":{"_0":{"id":"","jpeg":"QR=="}}})", RemoteMessage::artwork({"", bytes({0x41})})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = MessageCodec::decode(c.line);
        ASSERT_TRUE(decoded.ok()) << qPrintable(decoded.error().description());
        EXPECT_TRUE(decoded.value() == c.message);
    }
}

// Every failure says where and what; the count of case keys has its own text.
TEST(MessageCodec, ReaderRefusesWhatTheRulesForbid)
{
    // Adds fields to a player that already has everything required, so the added field is the only
    // thing wrong with the line. The four closing braces end nowPlaying, _0, state and the
    // message.
    const auto nowPlaying = [](const char *fields) {
        return QByteArray(R"({"state":{"_0":{"volume":0,"muted":false,"nowPlaying":{"bundleIdentifier":"b","playing":true,)")
            + fields + "}}}}";
    };
    const auto artwork = [](const char *base64) {
        return QByteArray(R"({"artwork":{"_0":{"id":"a","jpeg":")") + base64 + "\"}}}";
    };
    const auto timestamp = [&](const char *text) {
        return nowPlaying((QByteArray(R"("timestamp":")") + text + '"').constData());
    };
    // This text applies when an object that selects a case does not have exactly one key the
    // reader knows. Unknown keys do not count, so "extra" alone gives none, while "play" with
    // "pause" gives two. Names are case-sensitive, so "Play" is unknown.
    const std::string keyCount = MessageCodec::invalidKeyCount.toStdString();
    const struct {
        QByteArray line;
        // The path to the offending value. For a missing key it ends at the object that lacks it,
        // as in "message.command._0.skip" when "seconds" is not there.
        std::string where;
        std::string what;
    } cases[] = {
        {"{}", "", keyCount},
        {R"({"extra":{"_0":1}})", "", keyCount},
        {R"({"command":{"_0":{"play":{}}},"error":{"_0":"x"}})", "", keyCount},
        {R"({"command":{"_0":{}}})", "", keyCount},
        {R"({"command":{"_0":{"play":{},"pause":{}}}})", "", keyCount},
        {R"({"command":{"_0":{"Play":{}}}})", "", keyCount},
        {"[]", "message", "expected an object, found an array"},
        {R"({"command":null})", "message.command", "expected an object, found null"},
        {R"({"command":{}})", "message.command", "\"_0\" is missing"},
        {R"({"command":{"_0":"play"}})", "message.command._0", "expected an object, found a text"},
        {R"({"command":{"_0":{"play":null}}})", "message.command._0.play", "expected an object, found null"},
        {R"({"command":{"_0":{"play":true}}})", "message.command._0.play", "expected an object, found a boolean"},
        {R"({"command":{"_0":{"skip":{}}}})", "message.command._0.skip", "\"seconds\" is missing"},
        {R"({"command":{"_0":{"skip":{"_0":5}}}})", "message.command._0.skip", "\"seconds\" is missing"},
        {R"({"command":{"_0":{"seek":{"to":"5"}}}})", "message.command._0.seek.to", "expected a number, found a text"},
        {R"({"command":{"_0":{"setVolume":{"_0":null}}}})", "message.command._0.setVolume._0", "expected a number, found null"},
        {R"({"command":{"_0":{"adjustVolume":{}}}})", "message.command._0.adjustVolume", "\"_0\" is missing"},
        {R"({"command":{"_0":{"setMuted":{"_0":1}}}})", "message.command._0.setMuted._0", "expected a boolean, found a number"},
        {R"({"state":{"_0":{"volume":0.5}}})", "message.state._0", "\"muted\" is missing"},
        {R"({"state":{"_0":{"muted":false}}})", "message.state._0", "\"volume\" is missing"},
        {R"({"state":{"_0":{"volume":0.5,"muted":0}}})", "message.state._0.muted", "expected a boolean, found a number"},
        {R"({"state":{"_0":{"volume":0.5,"muted":false,"volumeAvailable":"yes"}}})", "message.state._0.volumeAvailable", "expected a boolean"},
        {R"({"state":{"_0":{"volume":0.5,"muted":false,"fallbackControl":0}}})", "message.state._0.fallbackControl", "expected a boolean"},
        {R"({"state":{"_0":{"volume":0.5,"muted":false,"ignoredApp":[]}}})", "message.state._0.ignoredApp", "expected a text, found an array"},
        {R"({"state":{"_0":{"volume":0.5,"muted":false,"nowPlaying":{"playing":true}}}})", "message.state._0.nowPlaying", "\"bundleIdentifier\" is missing"},
        {R"({"state":{"_0":{"volume":0.5,"muted":false,"nowPlaying":{"bundleIdentifier":"b"}}}})", "message.state._0.nowPlaying", "\"playing\" is missing"},
        {R"({"state":{"_0":{"volume":0.5,"muted":false,"nowPlaying":[]}}})", "message.state._0.nowPlaying", "expected an object"},
        {nowPlaying(R"("title":5)"), "message.state._0.nowPlaying.title", "expected a text, found a number"},
        {nowPlaying(R"("duration":"215")"), "message.state._0.nowPlaying.duration", "expected a number, found a text"},
        {nowPlaying(R"("playbackRate":true)"), "message.state._0.nowPlaying.playbackRate", "expected a number, found a boolean"},
        {nowPlaying(R"("timestamp":1709294400)"), "message.state._0.nowPlaying.timestamp", "expected a time point, found a number"},
        {timestamp(""), "nowPlaying.timestamp", "not a time point"},
        {timestamp("2024-03-01 12:00:00Z"), "nowPlaying.timestamp", "not a time point"},
        {timestamp("2024-03-01T12:00:00"), "nowPlaying.timestamp", "not a time point"},
        {timestamp("2024-03-01T12:00Z"), "nowPlaying.timestamp", "not a time point"},
        {timestamp("2024-03-01"), "nowPlaying.timestamp", "not a time point"},
        {timestamp("2024-3-01T12:00:00Z"), "nowPlaying.timestamp", "not a time point"},
        {timestamp("2024-13-01T12:00:00Z"), "nowPlaying.timestamp", "not a time point"},
        {timestamp("2023-02-29T12:00:00Z"), "nowPlaying.timestamp", "not a time point"},
        {timestamp("2024-03-01T24:00:00Z"), "nowPlaying.timestamp", "not a time point"},
        {timestamp("2024-03-01T12:60:00Z"), "nowPlaying.timestamp", "not a time point"},
        {timestamp("2024-03-01T12:00:60Z"), "nowPlaying.timestamp", "not a time point"},
        {timestamp("2024-03-01T12:00:00.Z"), "nowPlaying.timestamp", "not a time point"},
        {timestamp("2024-03-01T12:00:00Z "), "nowPlaying.timestamp", "not a time point"},
        {timestamp("2024-03-01T12:00:00+2:00"), "nowPlaying.timestamp", "not a time point"},
        {timestamp("2024-03-01T12:00:00+24:00"), "nowPlaying.timestamp", "not a time point"},
        {timestamp("0000-01-01T00:00:00Z"), "nowPlaying.timestamp", "not a time point"},
        {timestamp("0001-01-01T00:00:00+00:01"), "nowPlaying.timestamp", "not a time point"},
        {timestamp("9999-12-31T23:59:59-00:01"), "nowPlaying.timestamp", "not a time point"},
        {timestamp("\\u0032024-03-01T12:00:00Z\\u0000"), "nowPlaying.timestamp", "not a time point"},
        {timestamp("\xd9\xa2" "024-03-01T12:00:00Z"), "nowPlaying.timestamp", "not a time point"},
        {R"({"artwork":{"_0":{"jpeg":""}}})", "message.artwork._0", "\"id\" is missing"},
        {R"({"artwork":{"_0":{"id":"a"}}})", "message.artwork._0", "\"jpeg\" is missing"},
        {R"({"artwork":{"_0":{"id":"a","jpeg":null}}})", "message.artwork._0.jpeg", "expected a Base64 text, found null"},
        {artwork("QQ"), "message.artwork._0.jpeg", "not valid Base64"},
        {artwork("QUJ"), "message.artwork._0.jpeg", "not valid Base64"},
        {artwork("Q"), "message.artwork._0.jpeg", "not valid Base64"},
        {artwork("QQ==\\n"), "message.artwork._0.jpeg", "not valid Base64"},
        {artwork(" QQ=="), "message.artwork._0.jpeg", "not valid Base64"},
        {artwork("Q Q=="), "message.artwork._0.jpeg", "not valid Base64"},
        {artwork("QQ=a"), "message.artwork._0.jpeg", "not valid Base64"},
        {artwork("QQ==QQ=="), "message.artwork._0.jpeg", "not valid Base64"},
        {artwork("a-_b"), "message.artwork._0.jpeg", "not valid Base64"},
        {artwork("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"), "message.artwork._0.jpeg", "not valid Base64"},
        {artwork("\\u0141QQ="), "message.artwork._0.jpeg", "not valid Base64"},
        {R"({"appIcon":{"_0":{"bundleIdentifier":"b","name":"n"}}})", "message.appIcon._0", "\"png\" is missing"},
        {R"({"appIcon":{"_0":{"bundleIdentifier":"b","png":""}}})", "message.appIcon._0", "\"name\" is missing"},
        {R"({"appIcon":{"_0":{"name":"n","png":""}}})", "message.appIcon._0", "\"bundleIdentifier\" is missing"},
        {R"({"appIcon":{"_0":{"bundleIdentifier":"b","name":"n","png":"====="}}})", "message.appIcon._0.png", "not valid Base64"},
        {R"({"error":{"_0":null}})", "message.error._0", "expected a text, found null"},
        {R"({"error":{}})", "message.error", "\"_0\" is missing"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const std::string error = decodeError(c.line).toStdString();
        // The key count text has no path, so it must match as a whole. Other errors need only
        // contain the path and the reason, which leaves their remaining wording free.
        if (c.what == keyCount)
            EXPECT_EQ(error, keyCount);
        else
            EXPECT_THAT(error, AllOf(HasSubstr(c.where), HasSubstr(c.what)));
    }
}

// These inputs fail in the JSON parser, before any rule about messages applies. That is why 1e400,
// which is beyond the largest double, is refused even under a key nobody reads.
TEST(MessageCodec, MalformedBytesFailWithAReason)
{
    const struct {
        QByteArray bytes;
        std::string what;
    } cases[] = {
        {"", "Not valid JSON"},
        {"\n", "Not valid JSON"},
        {"{", "Not valid JSON"},
        {R"({"command":{"_0":{"play":{}}}} {})", "garbage at the end"},
        {R"({"command":{"_0":{"play":{}}}}x)", "garbage at the end"},
        {R"({"command":{"_0":{"play":{}}}}\/)", "garbage at the end"},
        {R"({\/"command":{"_0":{"play":{}}}})", "Not valid JSON"},
        {R"({"error":{"_0":"\)", "Not valid JSON"},
        {"null", "Not valid JSON"},
        {"\"text\"", "Not valid JSON"},
        {R"({"command":{"_0":{"seek":{"to":1e400}}}})", "illegal number"},
        {R"({"command":{"_0":{"seek":{"to":-1e400}}}})", "illegal number"},
        {R"({"command":{"_0":{"seek":{"to":NaN}}}})", "Not valid JSON"},
        {R"({"command":{"_0":{"seek":{"to":Infinity}}}})", "Not valid JSON"},
        {R"({"command":{"_0":{"seek":{"to":01}}}})", "Not valid JSON"},
        {R"({"extra":1e400,"command":{"_0":{"play":{}}}})", "illegal number"},
        {"{\"error\":{\"_0\":\"\xff\xfe\"}}", "invalid UTF8"},
        {"{\"error\":{\"_0\":\"\xed\xa0\x80\"}}", "invalid UTF8"},
        {"{\"error\":{\"_0\":\"\xc0\xaf\"}}", "invalid UTF8"},
        {QByteArray(1 << 20, '['), "too deeply nested"},
        {QByteArray(1 << 20, '{'), "Not valid JSON"},
        {R"({"x":)" + QByteArray(2000, '[') + QByteArray(2000, ']') + R"(,"command":{"_0":{"play":{}}}})", "too deeply nested"},
    };
    for (const auto &c : cases) {
        // Cuts the trace to 80 bytes, since two of the inputs are a megabyte long.
        SCOPED_TRACE(c.bytes.left(80).toStdString());
        EXPECT_THAT(decodeError(c.bytes).toStdString(), HasSubstr(c.what));
    }

    // Nesting that the parser allows is simply ignored under a key nobody reads.
    const QByteArray deep = R"({"x":)" + QByteArray(1000, '[') + QByteArray(1000, ']') + R"(,"command":{"_0":{"play":{}}}})";
    const auto decoded = MessageCodec::decode(deep);
    ASSERT_TRUE(decoded.ok()) << qPrintable(decoded.error().description());
    EXPECT_TRUE(decoded.value() == RemoteMessage::command(RemoteCommand::play()));
}

// Random bytes, and valid lines with random bytes changed, never crash the
// reader; whatever it refuses it explains, and whatever it accepts writes back.
TEST(MessageCodec, RandomBytesAreReadSafely)
{
    // Starting from a state with every field set lets the random changes hit each kind of value:
    // texts, numbers, booleans and a time.
    const QByteArray valid = MessageCodec::encode(RemoteMessage::state(everyField())).value();
    // The fixed seed gives the same inputs on every run, so a failure can be repeated.
    QRandomGenerator random(20240301);
    for (int round = 0; round < 3000; ++round) {
        QByteArray bytes;
        // Even rounds use pure noise, which mostly tests the parser. Odd rounds damage a valid
        // line, which gets further into the checks on keys and values.
        if (round % 2 == 0) {
            // The upper bound is excluded, so the length is 1 to 299 bytes and never zero.
            bytes.resize(random.bounded(1, 300));
            for (char &b : bytes)
                b = char(random.bounded(256));
        } else {
            bytes = valid;
            // Makes one to three changes. They may hit the same place or write the byte that was
            // already there, so the line can still be valid.
            for (int edits = random.bounded(1, 4); edits > 0; --edits)
                bytes[random.bounded(int(bytes.size()))] = char(random.bounded(256));
        }
        const auto decoded = MessageCodec::decode(bytes);
        // Whatever the reader accepts must be writable again. The messages are compared and not
        // the bytes, because a damaged line may be valid without having the writer's form, for
        // example with an unknown key.
        if (decoded.ok()) {
            const auto again = MessageCodec::encode(decoded.value());
            ASSERT_TRUE(again.ok()) << bytes.toStdString();
            const auto back = MessageCodec::decode(again.value());
            ASSERT_TRUE(back.ok()) << bytes.toStdString();
            EXPECT_TRUE(back.value() == decoded.value()) << bytes.toStdString();
        } else {
            // A refusal is a normal outcome here, as long as it comes with a description.
            EXPECT_FALSE(decoded.error().description().isEmpty()) << bytes.toStdString();
        }
    }
}

// JSON has no notation for NaN or infinity, so the writer has to refuse them instead of producing
// a line that its own reader rejects. Each numeric field gets one row, because a field written
// without the check would slip through unnoticed.
TEST(MessageCodec, NonFiniteNumbersAreNotWritten)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        RemoteMessage message;
        std::string where;
    } cases[] = {
        {RemoteMessage::command(RemoteCommand::skip(nan)), "message.command._0.skip.seconds"},
        {RemoteMessage::command(RemoteCommand::seek(inf)), "message.command._0.seek.to"},
        {RemoteMessage::command(RemoteCommand::setVolume(-inf)), "message.command._0.setVolume._0"},
        {RemoteMessage::command(RemoteCommand::adjustVolume(nan)), "message.command._0.adjustVolume._0"},
        {RemoteMessage::state(RemoteState{std::nullopt, nan, false}), "message.state._0.volume"},
        {RemoteMessage::state(stateWith([](NowPlayingInfo &i) { i.elapsedTime = std::nan(""); })),
         "message.state._0.nowPlaying.elapsedTime"},
        {RemoteMessage::state(stateWith([](NowPlayingInfo &i) { i.duration = std::numeric_limits<double>::infinity(); })),
         "message.state._0.nowPlaying.duration"},
        {RemoteMessage::state(stateWith([](NowPlayingInfo &i) { i.playbackRate = -std::numeric_limits<double>::infinity(); })),
         "message.state._0.nowPlaying.playbackRate"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.where);
        const auto encoded = MessageCodec::encode(c.message);
        ASSERT_FALSE(encoded.ok());
        // Checks the kind of error first: as gives null for any other kind. The description must
        // then name the exact field.
        ASSERT_NE(encoded.error().as<Failure>(), nullptr);
        EXPECT_THAT(encoded.error().description().toStdString(), AllOf(HasSubstr(c.where), HasSubstr("not a finite number")));
    }
}

TEST(MessageCodec, NumbersAreShortestAndReadBackExactly)
{
    // Whole numbers carry no decimal point, and exponents have a sign or at least two digits, as
    // in "1e-07". The literal 9007199254740993.0 is already rounded to an even number by the
    // compiler, which is why the text ends in 2.
    const struct {
        double value;
        const char *text;
    } cases[] = {
        {215, "215"},
        {0.35, "0.35"},
        {1e-7, "1e-07"},
        {-0.0, "0"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1.0 / 3, "0.3333333333333333"},
        {123456789012, "123456789012"},
        {9007199254740993.0, "9007199254740992"},
        {1e300, "1e+300"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {-std::numeric_limits<double>::min(), "-2.2250738585072014e-308"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const auto line = MessageCodec::encode(RemoteMessage::command(RemoteCommand::seek(c.value)));
        ASSERT_TRUE(line.ok());
        // Compares the whole line, so extra digits or a missing newline would fail as well.
        EXPECT_EQ(line.value(), QByteArray(R"({"command":{"_0":{"seek":{"to":)") + c.text + "}}}}\n");
        const auto back = MessageCodec::decode(line.value());
        ASSERT_TRUE(back.ok()) << qPrintable(back.error().description());
        // The comparison is exact on purpose, as a tolerance would hide a lost digit. Negative
        // zero still passes: it is written as "0", and the two zeros compare equal.
        EXPECT_EQ(back.value().as<RemoteCommand>()->as<RemoteCommand::Seek>()->to, c.value);
    }
}

// Times are converted to UTC and then cut to whole seconds. 14:30:05.001 at two hours ahead
// becomes 12:30:05. Cutting matters at the edges: rounding 23:59:59.999 on the last day of 1999
// would move it into the year 2000, and rounding the last row would leave the four-digit years.
TEST(MessageCodec, TimePointsAreWrittenInUtcWholeSeconds)
{
    const struct {
        QDateTime time;
        const char *text;
        // Given separately from the input because the milliseconds are lost, so the time read back
        // need not equal the one written.
        QDateTime readBack;
    } cases[] = {
        {utc(2024, 3, 1, 12, 0, 0, 750), "2024-03-01T12:00:00Z", utc(2024, 3, 1, 12, 0, 0)},
        {utc(1999, 12, 31, 23, 59, 59, 999), "1999-12-31T23:59:59Z", utc(1999, 12, 31, 23, 59, 59)},
        {QDateTime(QDate(2024, 3, 1), QTime(14, 30, 5, 1), Qt::OffsetFromUTC, 2 * 3600), "2024-03-01T12:30:05Z",
         utc(2024, 3, 1, 12, 30, 5)},
        {QDateTime::fromSecsSinceEpoch(0, Qt::LocalTime), "1970-01-01T00:00:00Z", utc(1970, 1, 1, 0, 0, 0)},
        {utc(1, 1, 1, 0, 0, 0), "0001-01-01T00:00:00Z", utc(1, 1, 1, 0, 0, 0)},
        {utc(9999, 12, 31, 23, 59, 59, 500), "9999-12-31T23:59:59Z", utc(9999, 12, 31, 23, 59, 59)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        RemoteState withTime = fullState();
        withTime.nowPlaying->timestamp = c.time;
        const auto line = MessageCodec::encode(RemoteMessage::state(withTime));
        ASSERT_TRUE(line.ok()) << qPrintable(line.error().description());
        EXPECT_THAT(line.value().toStdString(), HasSubstr(std::string("\"timestamp\":\"") + c.text + "\""));
        const auto back = MessageCodec::decode(line.value());
        ASSERT_TRUE(back.ok()) << qPrintable(back.error().description());
        // QDateTime compares moments and not their notation, so the row built in local time holds
        // in any time zone.
        EXPECT_EQ(back.value().as<RemoteState>()->nowPlaying->timestamp, c.readBack);
    }

    // A time point without a four-digit year has no text form at all.
    for (const QDateTime &unwritable : {QDateTime(), utc(10000, 1, 1, 0, 0, 0), utc(-1, 12, 31, 23, 59, 59)}) {
        RemoteState withTime = fullState();
        // The three values are an invalid time, a year with five digits and a negative year. Each
        // must fail the whole message with the path of the field, not drop the field quietly.
        withTime.nowPlaying->timestamp = unwritable;
        const auto line = MessageCodec::encode(RemoteMessage::state(withTime));
        ASSERT_FALSE(line.ok());
        EXPECT_THAT(line.error().description().toStdString(), HasSubstr("message.state._0.nowPlaying.timestamp"));
    }
}

// Clients get the image in a message of its own and the state carries only its id, so the raw data
// must not reach the line.
TEST(MessageCodec, ArtworkDataStaysOnTheReceiver)
{
    RemoteState state = everyField();
    state.nowPlaying->artworkData = QByteArray("\xFF\xD8\xFF\xE0 cover");
    const auto line = MessageCodec::encode(RemoteMessage::state(state));
    ASSERT_TRUE(line.ok());
    // Equal bytes with and without the data show that setting it changes nothing in the line, not
    // even by a null or an empty field.
    EXPECT_EQ(line.value(), MessageCodec::encode(RemoteMessage::state(everyField())).value());
    EXPECT_THAT(line.value().toStdString(), ::testing::Not(HasSubstr("artworkData")));

    const auto back = MessageCodec::decode(line.value());
    ASSERT_TRUE(back.ok());
    EXPECT_FALSE(back.value().as<RemoteState>()->nowPlaying->artworkData.has_value());
    // everyField has no raw data, so equality here means that the data is the only thing the trip
    // removed.
    EXPECT_TRUE(*back.value().as<RemoteState>() == everyField());
}

TEST(MessageCodec, BytesOfEveryLengthTravelIntact)
{
    // Holds each byte value once, including zero, newline and those above 127, which would do
    // damage if the data were ever treated as text.
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    // Base64 works in groups of three bytes, so the lengths cover each remainder and with it each
    // amount of padding: 63 leaves none, 64 leaves one byte and 65 leaves two. Zero checks that an
    // empty image stays empty.
    for (qsizetype length : {0, 1, 2, 3, 4, 5, 63, 64, 65, 256}) {
        SCOPED_TRACE(length);
        const QByteArray png = all.repeated(2).left(length);
        const RemoteMessage message = RemoteMessage::appIcon({"b", "n", png});
        const auto line = MessageCodec::encode(message);
        ASSERT_TRUE(line.ok());
        // The newline ends a message, so one inside the payload would split it in two.
        EXPECT_EQ(line.value().count('\n'), 1);
        // Once every \/ is taken out, no slash may remain, which proves that each slash in the
        // Base64 text was escaped. The replacement works on a copy, so the line itself is still
        // whole when it is decoded next.
        EXPECT_EQ(QByteArray(line.value()).replace("\\/", "").count('/'), 0);
        const auto back = MessageCodec::decode(line.value());
        ASSERT_TRUE(back.ok()) << qPrintable(back.error().description());
        EXPECT_EQ(back.value().as<AppIcon>()->png, png);
    }
}
