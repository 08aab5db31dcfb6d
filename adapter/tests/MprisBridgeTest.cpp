extern "C" {
#include "anchor.h"
#include "artwork.h"
#include "artwork_cache.h"
#include "base64.h"
#include "json_writer.h"
#include "mpris.h"
#include "percent.h"
}

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <atomic>
#include <thread>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>

namespace {

// What a writer puts into a FILE, as a string.
template <typename Write>
std::string written(Write write)
{
    // open_memstream sets data and length only on a flush or close, so the stream must be closed
    // before the string is built. The length, not a terminator, bounds the copy, which keeps NUL
    // bytes in the output. The buffer is malloc'd and has to be freed here.
    char *data = nullptr;
    size_t length = 0;
    FILE *out = open_memstream(&data, &length);
    write(out);
    fclose(out);
    std::string text(data, length);
    free(data);
    return text;
}

std::string text(const Bytes &bytes)
{
    return std::string(reinterpret_cast<const char *>(bytes.data), bytes.length);
}

std::string owned(char *value)
{
    std::unique_ptr<char, decltype(&free)> holder(value, &free);
    return value ? std::string(value) : std::string("<none>");
}

struct StringCase {
    std::string input;
    std::string json;
};

TEST(JsonWriter, escapesAndRepairsStrings)
{
    // Inputs carry their length, so the NUL case is 3 + 1 + 4 = 8 bytes and the writer must not
    // stop at the NUL. Malformed UTF-8 gives one U+FFFD per offending byte: the cut-off E2 82
    // becomes two, the surrogate ED A0 80 three. Well-formed multi-byte characters pass through
    // unescaped.
    const StringCase cases[] = {
        {"plain", R"("plain")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"back\\slash", R"("back\\slash")"},
        {"line\nbreak\ttab\rreturn", R"("line\nbreak\ttab\rreturn")"},
        {std::string("nul\0byte", 8), R"("nul\u0000byte")"},
        {"bell\x07 del\x7f", R"("bell\u0007 del\u007f")"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5\""},
        {"bad \xFF end", "\"bad \xEF\xBF\xBD end\""},
        {"cut \xE2\x82", "\"cut \xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"overlong \xC0\xAF", "\"overlong \xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"surrogate \xED\xA0\x80", "\"surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"slash /", R"("slash /")"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(written([&](FILE *out) { json_write_string(out, c.input.data(), c.input.size()); }), c.json)
            << c.input;
}

TEST(JsonWriter, writesShortestRoundTripNumbers)
{
    // Whole values print without a decimal point, and 1/3 needs sixteen digits to read back as the
    // same double. JSON has no spelling for NaN or infinity, so both must come out as null.
    const struct {
        double value;
        std::string json;
    } cases[] = {
        {0, "0"},
        {215, "215"},
        {30, "30"},
        {-2, "-2"},
        {1e20, "1e+20"},
        {12.5, "12.5"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.3333333333333333"},
        {1e-7, "1e-07"},
        {std::nan(""), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(written([&](FILE *out) { json_write_number(out, c.value); }), c.json) << c.value;
}

TEST(Base64, roundTripsAndRejectsForeignCharacters)
{
    // Lengths 0 to 4 go through each padding form: none, "==", "=", none, and a full group
    // followed by a partial one. The last input has a NUL and a high byte, which would expose
    // signed characters or C string handling.
    for (const std::string &input : {std::string(), std::string("a"), std::string("ab"), std::string("abc"),
                                     std::string("abcd"), std::string("\0\xff\x10", 3)}) {
        const std::string encoded = written([&](FILE *out) {
            base64_write(out, reinterpret_cast<const unsigned char *>(input.data()), input.size());
        });
        Bytes decoded = {};
        ASSERT_TRUE(base64_decode(encoded.data(), encoded.size(), &decoded, 100)) << encoded;
        EXPECT_EQ(text(decoded), input);
        bytes_free(&decoded);
    }
    // The decoder is lenient about form but not about content: a line break is skipped and missing
    // padding accepted, while a foreign character or text after the padding is refused. A lone "a"
    // holds just 6 bits, too few for one byte.
    const struct {
        std::string input;
        bool ok;
        std::string bytes;
    } cases[] = {
        {"aGVs\nbG8=", true, "hello"},
        {"aGVsbG8", true, "hello"},
        {"aGVsbG8*", false, ""},
        {"aGVsbG8=x", false, ""},
        {"a", false, ""},
    };
    for (const auto &c : cases) {
        Bytes decoded = {};
        EXPECT_EQ(base64_decode(c.input.data(), c.input.size(), &decoded, 100), c.ok) << c.input;
        if (c.ok) {
            EXPECT_EQ(text(decoded), c.bytes);
        }
        bytes_free(&decoded);
    }
    // The limit counts decoded bytes: these 8 characters give the 5 bytes of "hello", one over the
    // limit of 4.
    Bytes bounded = {};
    EXPECT_FALSE(base64_decode("aGVsbG8=", 8, &bounded, 4));
    bytes_free(&bounded);
}

// Covers run to megabytes: every byte value, at a size where growing a
// buffer byte by byte or stopping short of the limit would show.
std::string noise(size_t size)
{
    // A linear congruential generator with a fixed seed, so two calls with the same size give the
    // same bytes. Unsigned arithmetic makes the overflow well defined, and bits 16 to 23 are taken
    // because the low bits of such a generator repeat after a short period.
    std::string bytes(size, '\0');
    unsigned state = 7;
    for (char &byte : bytes) {
        state = state * 1103515245 + 12345;
        byte = static_cast<char>(state >> 16);
    }
    return bytes;
}

TEST(Base64, largeCoversDecodeWithinTheirBound)
{
    // The size is one more than a multiple of three, so the encoded text ends in "==". The decoder
    // is then given exactly the cover's size as its limit, and a bound worked out from the text's
    // length without regard to padding would refuse it.
    const std::string cover = noise(3 * 1024 * 1024 + 1);
    const std::string encoded = written([&](FILE *out) {
        base64_write(out, reinterpret_cast<const unsigned char *>(cover.data()), cover.size());
    });
    Bytes decoded = {};
    ASSERT_TRUE(base64_decode(encoded.data(), encoded.size(), &decoded, cover.size()));
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print megabytes of binary on a mismatch.
    EXPECT_TRUE(text(decoded) == cover);
    // The same Bytes is decoded into again below, so freeing has to leave it empty and reusable.
    bytes_free(&decoded);
    EXPECT_FALSE(base64_decode(encoded.data(), encoded.size(), &decoded, cover.size() - 1));
    bytes_free(&decoded);
}

TEST(Base64, canonicalTextIsWhatTheWriterWrites)
{
    // Stricter than decoding: the text must be exactly what base64_write would produce. In
    // "aGVsbG9=" the "9" is 61, binary 111101, whose last two bits belong to no byte; the writer
    // leaves them zero and gives "8", 111100. Likewise "B" before "==" has a stray bit where the
    // writer puts "A".
    const struct {
        std::string text;
        bool canonical;
        size_t bytes;
    } cases[] = {
        {"", true, 0},
        {"aGVsbG8=", true, 5},
        {"aGVsbA==", true, 4},
        {"aGVs", true, 3},
        {"aGVsbG8", false, 0},     // padding missing
        {"aGVs\nbG8=", false, 0}, // white space
        {"aGVsbG9=", false, 0},    // unused bits set
        {"aGVsbB==", false, 0},
        {"aGVs*G8=", false, 0},
        {"aG=sbG8=", false, 0},
        {"====", false, 0},
        {"a===", false, 0},
    };
    for (const auto &c : cases) {
        size_t bytes = 0;
        EXPECT_EQ(base64_is_canonical(c.text.data(), c.text.size(), &bytes), c.canonical) << c.text;
        // The byte count is compared for canonical text alone; the zeros in the other rows promise
        // nothing about what a refusal leaves there.
        if (c.canonical) {
            EXPECT_EQ(bytes, c.bytes) << c.text;
        }
    }
}

TEST(PercentDecoding, escapesAndBounds)
{
    // The limit applies to decoded bytes, not to characters: "1234%35" is 7 characters but 5 bytes
    // and fits a limit of 5, while one more digit makes 6 and fails. "%00" is accepted here as a
    // real NUL byte, so a caller that needs a C string has to refuse it itself.
    const struct {
        std::string text;
        size_t limit;
        bool ok;
        std::string bytes;
    } cases[] = {
        {"plain", 100, true, "plain"},
        {"a%20b%2Bc%2fd", 100, true, "a b+c/d"},
        {"%00", 100, true, std::string(1, '\0')},
        {"end%2", 100, false, ""},
        {"end%", 100, false, ""},
        {"bad%G0", 100, false, ""},
        {"12345", 5, true, "12345"},
        {"123456", 5, false, ""},
        {"1234%35", 5, true, "12345"},
        {"1234%356", 5, false, ""},
    };
    for (const auto &c : cases) {
        Bytes bytes = {};
        EXPECT_EQ(percent_decode(c.text.data(), c.text.size(), &bytes, c.limit), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(text(bytes), c.bytes) << c.text;
        }
        bytes_free(&bytes);
    }
}

TEST(Bytes, appendingGrowsAndStopsAtTheLimit)
{
    // Appends a megabyte one byte at a time with the limit set to the final size. Spare capacity
    // gained while growing must be capped too, so capacity may not pass the limit even when the
    // buffer's growth would overshoot it.
    Bytes bytes = {};
    const std::string cover = noise(1 << 20);
    for (char byte : cover)
        ASSERT_TRUE(bytes_append(&bytes, &byte, 1, cover.size()));
    EXPECT_TRUE(text(bytes) == cover);
    EXPECT_LE(bytes.capacity, cover.size());
    // At the limit one more byte is refused and the length stays as it was, while appending
    // nothing still succeeds.
    EXPECT_FALSE(bytes_append(&bytes, "x", 1, cover.size()));
    EXPECT_EQ(bytes.length, cover.size());
    EXPECT_TRUE(bytes_append(&bytes, "", 0, cover.size()));
    bytes_free(&bytes);
}

TEST(Anchor, holdsWhileTheLivePositionAgrees)
{
    // Position 10 s, taken at clock time 1000.5 s. At rate 1 a reading at 1002.5 s should show
    // 12,000,000: 11,800,000 is 200 ms off and still holds, 11,700,000 is 300 ms off and does not.
    // At rate 2 the same two seconds lead to 14,000,000, and at rate 0 the position must stay put
    // however much time passes.
    const Anchor anchor = {10'000'000, {1000, 500'000'000}};
    const struct {
        const char *what;
        double rate;
        Anchor live;
        bool holds;
    } cases[] = {
        {"playing on, in step", 1.0, {12'000'000, {1002, 500'000'000}}, true},
        {"playing on, a little behind", 1.0, {11'800'000, {1002, 500'000'000}}, true},
        {"playing on, past the tolerance", 1.0, {11'700'000, {1002, 500'000'000}}, false},
        {"a jump back", 1.0, {1'000'000, {1002, 500'000'000}}, false},
        {"paused, standing still", 0.0, {10'000'000, {1100, 0}}, true},
        {"paused, moved", 0.0, {10'300'000, {1001, 0}}, false},
        {"twice as fast", 2.0, {14'000'000, {1002, 500'000'000}}, true},
        {"read before the anchor, across a second", 1.0, {9'600'000, {1000, 100'000'000}}, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(anchor_holds(anchor, c.rate, c.live), c.holds) << c.what;
    // Playing backwards for 99.5 s from 10 s would give -89.5 s, so the result is clamped to 0.
    EXPECT_EQ(anchor_position_at(anchor, -1.0, {1100, 0}), 0) << "never before the start";
}

TEST(Mpris, bundleIdentifierFromBusName)
{
    // An instance suffix is dropped whether a number follows directly or after an underscore, and
    // of the remaining parts the last one counts, as "mpris_phone" shows. A player's own name that
    // merely begins with "instance" has to survive, as "instancer" does.
    const struct {
        const char *busName;
        const char *bundle;
    } cases[] = {
        {"org.mpris.MediaPlayer2.vlc", "vlc"},
        {"org.mpris.MediaPlayer2.mpv.instance4242", "mpv"},
        {"org.mpris.MediaPlayer2.firefox.instance_1_84", "firefox"},
        {"org.mpris.MediaPlayer2.chromium.instance12", "chromium"},
        {"org.mpris.MediaPlayer2.kdeconnect.mpris_phone", "mpris_phone"},
        {"org.mpris.MediaPlayer2.spotify", "spotify"},
        {"org.mpris.MediaPlayer2.instancer", "instancer"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(owned(mpris_bundle_from_bus_name(c.busName)), c.bundle) << c.busName;
}

// A private bus daemon and, on it, a playing player that answers the Player
// properties with the values given, and Next after `nextDelay`.
class FakePlayer {
public:
    // Sets up in a fixed order: daemon, address, connection, object, bus name, and the thread
    // last. A failure on the way returns early without a thread, which started() reports, so
    // callers must check it before using the player. As the name is owned before the thread
    // starts, a started player can be called at once.
    FakePlayer(sd_bus_property_get_t position, sd_bus_property_get_t metadata,
               std::chrono::milliseconds nextDelay = {})
        : m_nextDelay(nextDelay)
    {
        int output[2];
        // Close-on-exec keeps the pipe out of programs started later. The copy dup2 makes on
        // standard output does not inherit the flag, so the daemon can still print there.
        if (pipe2(output, O_CLOEXEC) != 0)
            return;
        m_daemon = fork();
        if (m_daemon == 0) {
            dup2(output[1], STDOUT_FILENO);
            execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address", static_cast<char *>(nullptr));
            _exit(127);
        }
        // The parent must drop its writing end: if dbus-daemon cannot be run, the child exits, and
        // fgets then sees the end of the pipe instead of waiting forever.
        close(output[1]);
        char line[512] = {};
        FILE *from = fdopen(output[0], "r");
        if (m_daemon < 0 || !from || !fgets(line, sizeof line, from)) {
            if (from)
                fclose(from);
            return;
        }
        fclose(from);
        m_address.assign(line, strcspn(line, "\n"));
        // A shared template for the parts that are the same in each player. The getters differ per
        // instance, so the table is copied into m_vtable and entries 1 and 2, Position and
        // Metadata, are filled in there; reordering the entries means changing those indexes.
        static const sd_bus_vtable vtable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_PROPERTY("Position", "x", nullptr, 0, 0),
            SD_BUS_PROPERTY("Metadata", "a{sv}", nullptr, 0, 0),
            SD_BUS_PROPERTY("PlaybackStatus", "s", playing, 0, 0),
            SD_BUS_METHOD("Next", "", "", next, 0),
            SD_BUS_VTABLE_END,
        };
        std::copy(std::begin(vtable), std::end(vtable), m_vtable.begin());
        m_vtable[1].x.property.get = position;
        m_vtable[2].x.property.get = metadata;
        m_player = connect();
        // sd-bus keeps a pointer to the table rather than a copy, so m_vtable must outlive the
        // connection. Passing this as user data is what lets the static next() reach its delay.
        if (!m_player || sd_bus_add_object_vtable(m_player, nullptr, "/org/mpris/MediaPlayer2",
                                                  "org.mpris.MediaPlayer2.Player", m_vtable.data(), this) < 0
            || sd_bus_request_name(m_player, "org.mpris.MediaPlayer2.fake", 0) < 0)
            return;
        // From here on the connection belongs to this thread until it is joined, as an sd_bus may
        // not be used from two threads at once. The wait is capped at 50 ms so that m_stop is
        // noticed even when no message arrives.
        m_thread = std::thread([this] {
            while (!m_stop && sd_bus_process(m_player, nullptr) >= 0)
                sd_bus_wait(m_player, 50'000);
        });
    }
    ~FakePlayer()
    {
        // The thread has to end before the connection it uses is closed, and the daemon goes last
        // so that the close still has a peer. If next() is sleeping, the join waits out the rest
        // of its delay. A half-built player passes through here as well, with no thread and
        // perhaps a null connection, which sd-bus accepts.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        sd_bus_flush_close_unref(m_player);
        // The guard matters: m_daemon is -1 when nothing was forked, and kill with -1 would signal
        // every process the user may signal.
        if (m_daemon > 0) {
            kill(m_daemon, SIGTERM);
            waitpid(m_daemon, nullptr, 0);
        }
    }

    // The thread is the constructor's last step, so a joinable thread means the whole setup
    // succeeded.
    bool started() const { return m_thread.joinable(); }
    const std::string &address() const { return m_address; }

    // Opens a further connection to the private daemon, which the caller must close. The
    // bus-client flag has to be set before the start, because it makes sd-bus send the Hello that
    // a bus daemon expects first. On failure sd_bus_unref releases the object and returns null.
    sd_bus *connect() const
    {
        sd_bus *bus = nullptr;
        if (sd_bus_new(&bus) < 0)
            return nullptr;
        if (sd_bus_set_address(bus, m_address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0)
            return sd_bus_unref(bus);
        return bus;
    }

private:
    static int playing(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply, void *,
                       sd_bus_error *)
    {
        return sd_bus_message_append(reply, "s", "Playing");
    }
    // Blocks the player's only thread, as a player busy with the command does.
    static int next(sd_bus_message *call, void *self, sd_bus_error *)
    {
        std::this_thread::sleep_for(static_cast<FakePlayer *>(self)->m_nextDelay);
        return sd_bus_reply_method_return(call, "");
    }

    std::chrono::milliseconds m_nextDelay;
    pid_t m_daemon = -1;
    std::string m_address;
    // The size must match the table in the constructor, start and end markers included, since
    // std::copy does not check it.
    std::array<sd_bus_vtable, 6> m_vtable{};
    sd_bus *m_player = nullptr;
    // Atomic because the destroying thread sets it while the player's thread reads it.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

TEST(Mpris, numbersPastTheRangeOfMicrosecondsStayAtItsEnd)
{
    // Players answer with any integer or floating type; a double or an
    // unsigned value past int64_t must not wrap to a negative time.
    FakePlayer player(
        [](sd_bus *, const char *, const char *, const char *, sd_bus_message *reply, void *, sd_bus_error *) {
            // The largest value that type "x" can carry, which must come back unchanged.
            return sd_bus_message_append(reply, "x", std::numeric_limits<int64_t>::max());
        },
        [](sd_bus *, const char *, const char *, const char *, sd_bus_message *reply, void *, sd_bus_error *) {
            // The 2 is the number of dictionary entries, each given as key, type and value. The
            // length goes out as unsigned "t" at 2^64 - 1; a plain cast to int64_t would turn it
            // into -1, so the reading must saturate instead.
            return sd_bus_message_append(reply, "a{sv}", 2, "xesam:title", "s", "Long", "mpris:length", "t",
                                         std::numeric_limits<uint64_t>::max());
        });
    if (!player.started())
        GTEST_SKIP() << "no dbus-daemon to run a player on";
    sd_bus *bus = player.connect();
    ASSERT_NE(bus, nullptr);
    PlayerReading reading;
    ASSERT_GE(mpris_read(bus, "org.mpris.MediaPlayer2.fake", true, &reading), 0);
    EXPECT_STREQ(reading.title, "Long");
    EXPECT_TRUE(reading.has_position);
    EXPECT_EQ(reading.position_usec, std::numeric_limits<int64_t>::max());
    EXPECT_TRUE(reading.has_length);
    EXPECT_EQ(reading.length_usec, std::numeric_limits<int64_t>::max());
    mpris_reading_free(&reading);
    sd_bus_flush_close_unref(bus);
}

TEST(Artwork, filePathsFromAddresses)
{
    // The scheme matches in any case, a query is cut off, and a host other than localhost is
    // refused because its files are not on this machine. An encoded NUL is refused as well: as a C
    // string, "/music/nul%00byte" would name the different file "/music/nul".
    const struct {
        const char *address;
        const char *path;
    } cases[] = {
        {"file:///music/cover.jpg", "/music/cover.jpg"},
        {"file:///music/My%20Album/cover%2Bart.png", "/music/My Album/cover+art.png"},
        {"file://localhost/music/a.png", "/music/a.png"},
        {"FILE:///music/a.png", "/music/a.png"},
        {"file:///music/a.png?size=2", "/music/a.png"},
        {"file://otherhost/music/a.png", "<none>"},
        {"file:///music/bad%2", "<none>"},
        {"file:///music/nul%00byte", "<none>"},
        {"https://example.org/a.png", "<none>"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(owned(artwork_file_path(c.address)), c.path) << c.address;
}

TEST(Artwork, bytesOfDataAddresses)
{
    // Percent escapes are undone before Base64, so "%0A" becomes a line break that the decoder
    // skips. Without ";base64" the unescaped text is itself the content. An empty payload and a
    // missing comma both count as failures.
    const struct {
        const char *address;
        bool ok;
        std::string bytes;
    } cases[] = {
        {"data:image/png;base64,aGVsbG8=", true, "hello"},
        {"data:image/jpeg;BASE64,aGVs%0AbG8=", true, "hello"},
        {"data:,hello%20there", true, "hello there"},
        {"data:image/png;base64,aGVs*G8=", false, ""},
        {"data:image/png;base64,", false, ""},
        {"data:image/png;base64", false, ""},
        {"http://example.org/a.png", false, ""},
    };
    for (const auto &c : cases) {
        Bytes bytes = {};
        EXPECT_EQ(artwork_data_address(c.address, &bytes), c.ok) << c.address;
        // Checked for failures too: a refused address must leave no partly decoded bytes behind.
        EXPECT_EQ(text(bytes), c.bytes) << c.address;
        bytes_free(&bytes);
    }
}

TEST(Artwork, dataCoversPassedOnUndecoded)
{
    // Passed on only when decoding and writing again would give the same text.
    const struct {
        // Several refused rows do decode to "hello", for instance "aGVs%62G8=" where %62 is "b",
        // but their text is not what the writer would give, so they have to take the decoding
        // path.
        const char *address;
        const char *text;
    } cases[] = {
        {"data:image/png;base64,aGVsbG8=", "aGVsbG8="},
        {"DATA:image/png;BASE64,aGVsbA==", "aGVsbA=="},
        {"data:image/png;base64,aGVsbG8", "<none>"},
        {"data:image/png;base64,aGVs%62G8=", "<none>"},
        {"data:image/png;base64,aGVs bG8=", "<none>"},
        {"data:image/png;base64,aGVsbG9=", "<none>"},
        {"data:image/png;base64,", "<none>"},
        {"data:,aGVsbG8=", "<none>"},
        {"file:///music/a.png", "<none>"},
    };
    for (const auto &c : cases) {
        const char *payload = nullptr;
        size_t length = 0;
        const bool passed = artwork_data_base64(c.address, &payload, &length);
        EXPECT_EQ(passed ? std::string(payload, length) : std::string("<none>"), c.text) << c.address;
    }

    const std::string cover = noise(2 * 1024 * 1024);
    const std::string address = "data:image/jpeg;base64," + written([&](FILE *out) {
        base64_write(out, reinterpret_cast<const unsigned char *>(cover.data()), cover.size());
    });
    const char *payload = nullptr;
    size_t length = 0;
    ASSERT_TRUE(artwork_data_base64(address.c_str(), &payload, &length));
    // The payload points into the address itself, just past the comma. Nothing is copied, so it
    // stays valid only as long as the address does.
    EXPECT_EQ(payload, address.c_str() + address.find(',') + 1);
    Bytes bytes = {};
    ASSERT_TRUE(artwork_data_address(address.c_str(), &bytes));
    EXPECT_TRUE(text(bytes) == cover);
    bytes_free(&bytes);
}

TEST(Artwork, largeDataCoversWithEscapesAndLineBreaks)
{
    const std::string cover = noise(1024 * 1024);
    std::string encoded = written([&](FILE *out) {
        base64_write(out, reinterpret_cast<const unsigned char *>(cover.data()), cover.size());
    });
    // Lines of 76 characters, each ended by an escaped line break. The last one comes after the
    // closing "==", so white space following the padding must be accepted too.
    std::string wrapped;
    for (size_t at = 0; at < encoded.size(); at += 76)
        wrapped += encoded.substr(at, 76) + "%0A";
    Bytes bytes = {};
    ASSERT_TRUE(artwork_data_address(("data:image/jpeg;base64," + wrapped).c_str(), &bytes));
    EXPECT_TRUE(text(bytes) == cover);
    bytes_free(&bytes);
    const char *payload = nullptr;
    size_t length = 0;
    // The wrapped text is refused as it stands, since it would need unescaping. The temporary
    // address ends with this statement, so payload must not be read afterwards.
    EXPECT_FALSE(artwork_data_base64(("data:image/jpeg;base64," + wrapped).c_str(), &payload, &length));
}

TEST(Artwork, webAddressesToFetch)
{
    // Spotify's open.spotify.com image address is rewritten to the image host with the same
    // identifier, and one already on that host is left alone. Other http and https addresses pass
    // unchanged; another scheme or a bare path gives null.
    const struct {
        const char *address;
        const char *fetched;
    } cases[] = {
        {"https://open.spotify.com/image/ab67616d0000b273", "https://i.scdn.co/image/ab67616d0000b273"},
        {"https://i.scdn.co/image/ab67616d0000b273", "https://i.scdn.co/image/ab67616d0000b273"},
        {"http://example.org/cover.jpg", "http://example.org/cover.jpg"},
        {"ftp://example.org/cover.jpg", "<none>"},
        {"/music/cover.jpg", "<none>"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(owned(artwork_web_address(c.address)), c.fetched) << c.address;
}

// Each test gets a cache folder of its own.
class ArtworkCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name into the pattern, so it has to be a writable array.
        // setenv copies the value, which may therefore outlive this local.
        char pattern[] = "/tmp/mpris-bridge-cache-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
        setenv("XDG_CACHE_HOME", pattern, 1);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    // The tests look into this folder directly, so the path must follow the one the cache builds
    // under XDG_CACHE_HOME.
    std::filesystem::path entries() const { return m_folder / "quenlark" / "artwork"; }

    std::filesystem::path m_folder;
};

TEST_F(ArtworkCacheTest, keepsCoversAndFailuresByAddress)
{
    Bytes out = {};
    EXPECT_EQ(artwork_cache_read("https://a.example/1", &out), ARTWORK_NOT_CACHED);

    const std::string cover = "\x89PNG cover bytes";
    // Borrows the string's storage instead of owning it, so this Bytes must never reach
    // bytes_free. The cast is needed only because the field is not const.
    Bytes stored = {reinterpret_cast<unsigned char *>(const_cast<char *>(cover.data())), cover.size(), cover.size()};
    artwork_cache_write("https://a.example/1", &stored);
    // A null cover records that fetching failed. Reading it back gives ARTWORK_CACHED_FAILURE,
    // which callers can tell from an address never tried.
    artwork_cache_write("https://a.example/2", nullptr);

    ASSERT_EQ(artwork_cache_read("https://a.example/1", &out), ARTWORK_CACHED);
    EXPECT_EQ(text(out), cover);
    bytes_free(&out);
    EXPECT_EQ(artwork_cache_read("https://a.example/2", &out), ARTWORK_CACHED_FAILURE);
    EXPECT_EQ(artwork_cache_read("https://a.example/3", &out), ARTWORK_NOT_CACHED);
    EXPECT_EQ(out.data, nullptr);

    // Searching backwards from position 0 can match only at the start, so this asks whether a name
    // begins with ".tmp". Such a file would be a write that was never finished.
    for (const auto &entry : std::filesystem::directory_iterator(entries()))
        EXPECT_EQ(entry.path().filename().string().rfind(".tmp", 0), std::string::npos) << "left behind";
    // Exactly 0700: the owner has full access and nobody else has any.
    EXPECT_EQ(std::filesystem::status(entries()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
}

TEST_F(ArtworkCacheTest, entryOfAnotherAddressIsAMiss)
{
    const std::string cover = "cover";
    Bytes stored = {reinterpret_cast<unsigned char *>(const_cast<char *>(cover.data())), cover.size(), cover.size()};
    artwork_cache_write("https://a.example/1", &stored);
    // Stand in for a hash collision: the entry's file now claims another address.
    const auto entry = std::filesystem::directory_iterator(entries())->path();
    // An entry holds its address, a line break and then the cover. The file name alone must not
    // decide a hit: the stored address has to match as well, or two addresses sharing a name would
    // show each other's covers.
    std::ofstream(entry, std::ios::binary) << "https://b.example/9\ncover";
    Bytes out = {};
    EXPECT_EQ(artwork_cache_read("https://a.example/1", &out), ARTWORK_NOT_CACHED);
    EXPECT_EQ(out.data, nullptr);
}

TEST_F(ArtworkCacheTest, staysSmall)
{
    const std::string cover = "cover";
    Bytes stored = {reinterpret_cast<unsigned char *>(const_cast<char *>(cover.data())), cover.size(), cover.size()};
    // A hundred different addresses, well past the bound of 64. The lower bound of 32 catches a
    // clean-up that empties the cache instead of trimming it.
    for (int i = 0; i < 100; ++i)
        artwork_cache_write(("https://a.example/" + std::to_string(i)).c_str(), &stored);
    const auto count = std::distance(std::filesystem::directory_iterator(entries()), {});
    EXPECT_LE(count, 64);
    EXPECT_GE(count, 32);
}

TEST(Artwork, loadsLocalFilesWithinTheBound)
{
    char pattern[] = "/tmp/mpris-bridge-art-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path folder = pattern;
    std::ofstream(folder / "cover art.png", std::ios::binary) << "image bytes";
    {
        // Seeking to the limit and writing one byte makes a file of ARTWORK_MAX_BYTES + 1 without
        // writing the rest. The inner scope closes the stream, so the full size is on disk before
        // the loads below.
        std::ofstream big(folder / "big.png", std::ios::binary);
        big.seekp(ARTWORK_MAX_BYTES);
        big << 'x';
    }
    const struct {
        std::string address;
        bool ok;
        std::string bytes;
    } cases[] = {
        {"file://" + folder.string() + "/cover%20art.png", true, "image bytes"},
        {"file://" + folder.string() + "/big.png", false, ""},
        {"file://" + folder.string() + "/missing.png", false, ""},
        {"file://" + folder.string(), false, ""},
        {"data:image/png;base64,aW1hZ2U=", true, "image"},
        {"mailto:someone", false, ""},
    };
    for (const auto &c : cases) {
        Bytes bytes = {};
        EXPECT_EQ(artwork_load(c.address.c_str(), &bytes), c.ok) << c.address;
        EXPECT_EQ(text(bytes), c.bytes) << c.address;
        bytes_free(&bytes);
    }
    std::filesystem::remove_all(folder);
}

// A loopback HTTP server that answers every request with one canned response
// and counts the requests.
class CannedServer {
public:
    // Binds to port 0, so the kernel picks a free port and getsockname reports which. The thread
    // starts only after listen, so a client can connect as soon as the constructor returns.
    explicit CannedServer(std::string response) : m_response(std::move(response))
    {
        m_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(m_socket, 8) != 0
            || getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~CannedServer()
    {
        // Shutting the socket down makes a blocked accept return with an error on Linux, which
        // ends serve() and lets the join finish. Closing the descriptor alone would not wake it.
        shutdown(m_socket, SHUT_RDWR);
        close(m_socket);
        if (m_thread.joinable())
            m_thread.join();
    }

    std::string address(const std::string &path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    int requests() const { return m_requests; }

private:
    void serve()
    {
        // Handles one client at a time and reads up to the blank line that ends the request's
        // headers, which may arrive in several pieces.
        for (int client; (client = accept(m_socket, nullptr, nullptr)) >= 0;) {
            std::string request;
            char chunk[4096];
            for (ssize_t got; request.find("\r\n\r\n") == std::string::npos && (got = read(client, chunk, sizeof chunk)) > 0;)
                request.append(chunk, static_cast<size_t>(got));
            // Counted before the response goes out, so a client that has its answer is already
            // included in requests().
            ++m_requests;
            for (size_t sent = 0; sent < m_response.size();) {
                // write may take only part of a large response, so the loop goes on from what was
                // sent.
                const ssize_t wrote = write(client, m_response.data() + sent, m_response.size() - sent);
                if (wrote <= 0)
                    break;
                sent += static_cast<size_t>(wrote);
            }
            close(client);
        }
    }

    std::string m_response;
    int m_socket = -1;
    int m_port = 0;
    std::atomic<int> m_requests{0};
    std::thread m_thread;
};

std::string httpResponse(const std::string &status, const std::string &body)
{
    // The stated length matches the body, and "Connection: close" agrees with serve(), which
    // closes after one response.
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size())
        + "\r\nConnection: close\r\n\r\n" + body;
}

TEST_F(ArtworkCacheTest, fetchesWebCoversOnceEach)
{
    // A 404, an empty body and a body one byte over the limit are all failures, and failures must
    // be remembered like covers.
    const struct {
        const char *name;
        std::string response;
        bool ok;
    } cases[] = {
        {"cover", httpResponse("200 OK", "web cover bytes"), true},
        {"missing", httpResponse("404 Not Found", "no such cover"), false},
        {"empty", httpResponse("200 OK", ""), false},
        {"too-big", httpResponse("200 OK", std::string(ARTWORK_MAX_BYTES + 1, 'x')), false},
    };
    for (const auto &c : cases) {
        CannedServer server(c.response);
        const std::string address = server.address(std::string("/") + c.name + ".png");
        // The first reading goes to the server and the second must be answered from the cache, so
        // the count below stays at 1 for failures as well.
        for (int reading = 0; reading < 2; ++reading) {
            Bytes bytes = {};
            EXPECT_EQ(artwork_load(address.c_str(), &bytes), c.ok) << c.name;
            if (c.ok) {
                EXPECT_EQ(text(bytes), "web cover bytes");
            }
            bytes_free(&bytes);
        }
        EXPECT_EQ(server.requests(), 1) << c.name << ": polling must not fetch again";
    }
}

} // namespace

// A player may take a few seconds over a command; one that takes longer than
// the bridge waits is reported as not answering, not as refusing, by the
// one-shot command and by the resident helper's answer alike.
TEST(Bridge, aSlowPlayerFinishesItsCommandAndOneThatNeverAnswersIsToldApart)
{
    // The cast to int64_t is required: "x" makes sd-bus take a 64-bit variadic argument, and a
    // plain 0 would be passed as an int.
    const auto nothing = [](sd_bus *, const char *, const char *, const char *, sd_bus_message *reply, void *,
                            sd_bus_error *) { return sd_bus_message_append(reply, "x", int64_t(0)); };
    const auto noTags = [](sd_bus *, const char *, const char *, const char *, sd_bus_message *reply, void *,
                           sd_bus_error *) { return sd_bus_message_append(reply, "a{sv}", 0); };
    // The bridge's wait has to lie between the two delays: after 3 s it still takes the answer and
    // exits with 0, while at 6 s it has given up and exits with 6. That delay and that status are
    // equal by coincidence.
    const struct {
        std::chrono::milliseconds delay;
        int status;
    } cases[] = {
        {std::chrono::seconds(3), 0},
        {std::chrono::seconds(6), 6},
    };
    for (const auto &c : cases) {
        FakePlayer player(nothing, noTags, c.delay);
        if (!player.started())
            GTEST_SKIP() << "no dbus-daemon to run a player on";
        const pid_t bridge = fork();
        if (bridge == 0) {
            setenv("DBUS_SESSION_BUS_ADDRESS", player.address().c_str(), 1);
            execl(MPRIS_BRIDGE, MPRIS_BRIDGE, "send", "4", static_cast<char *>(nullptr));
            // 127 differs from both expected statuses, so a bridge that could not be run never
            // passes for an answer.
            _exit(127);
        }
        int status = -1;
        ASSERT_EQ(waitpid(bridge, &status, 0), bridge);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status) << c.delay.count() << " ms";
    }
    for (const auto &c : cases) {
        // A player of its own: the first may still be busy with the command above.
        FakePlayer player(nothing, noTags, c.delay);
        if (!player.started())
            GTEST_SKIP() << "no dbus-daemon to run a player on";
        int status = -1;
        int answers[2];
        ASSERT_EQ(pipe(answers), 0);
        // A file rather than a pipe: the resident reads one request and then meets the end of its
        // input, which is what makes it exit.
        FILE *request = tmpfile();
        ASSERT_TRUE(request);
        fputs("send 4\n", request);
        // The child shares this file's offset. Without the flush it might find no request, and
        // without the rewind it would start reading at the end.
        fflush(request);
        rewind(request);
        const pid_t resident = fork();
        if (resident == 0) {
            setenv("DBUS_SESSION_BUS_ADDRESS", player.address().c_str(), 1);
            dup2(fileno(request), STDIN_FILENO);
            dup2(answers[1], STDOUT_FILENO);
            execl(MPRIS_BRIDGE, MPRIS_BRIDGE, "stream", static_cast<char *>(nullptr));
            _exit(127);
        }
        // The parent's copy of the writing end must go, or the read loop below would never see the
        // end of the output after the resident exits.
        close(answers[1]);
        fclose(request);
        std::string output;
        char chunk[256];
        // Reads to the end before waiting for the process, so the resident cannot block on a full
        // pipe.
        for (ssize_t got; (got = read(answers[0], chunk, sizeof chunk)) > 0;)
            output.append(chunk, size_t(got));
        close(answers[0]);
        ASSERT_EQ(waitpid(resident, &status, 0), resident);
        // Searched for rather than compared whole, because "changed" lines may stand beside the
        // answer.
        EXPECT_NE(output.find("{\"exitStatus\":" + std::to_string(c.status) + "}\n"), std::string::npos)
            << c.delay.count() << " ms, resident: " << output;
    }
}
