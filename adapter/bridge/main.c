// The MPRIS bridge: reads and drives the session's active media player for
// the receiver.
//
//   mpris-bridge get [--allow-missing-title]   one JSON object, or null
//   mpris-bridge send N                        0 Play 1 Pause 2 PlayPause 3 Stop 4 Next 5 Previous
//   mpris-bridge seek MICROSECONDS             move to that position
//   mpris-bridge test                          exit 0 when the session bus answers
//
// Exit status: 0 done, 1 bad arguments, 2 no session bus, 3 no active player,
// 4 the player refused, 5 the output could not be written, 6 the player did
// not answer a command in time.

#include "artwork.h"
#include "base64.h"
#include "json_writer.h"
#include "mpris.h"

#include <errno.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum {
    EXIT_USAGE = 1,
    EXIT_NO_BUS = 2,
    EXIT_NO_PLAYER = 3,
    EXIT_REFUSED = 4,
    EXIT_OUTPUT = 5,
    EXIT_NO_ANSWER = 6,
};

static const char *const commands[] = {"Play", "Pause", "PlayPause", "Stop", "Next", "Previous"};

static int usage(void)
{
    fputs("usage: mpris-bridge get [--allow-missing-title] | send 0-5 | seek MICROSECONDS | test\n", stderr);
    return EXIT_USAGE;
}

static int bus_failure(int error)
{
    fprintf(stderr, "mpris-bridge: cannot reach the session bus: %s\n", strerror(-error));
    return EXIT_NO_BUS;
}

// A decimal integer in [0, max] and nothing else.
static bool parse_count(const char *text, int64_t max, int64_t *value)
{
    if (text[0] < '0' || text[0] > '9')
        return false;
    char *end;
    errno = 0;
    const unsigned long long parsed = strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || parsed > (unsigned long long)max)
        return false;
    *value = (int64_t)parsed;
    return true;
}

static void write_key(FILE *out, bool *first, const char *key)
{
    fputs(*first ? "{" : ",", out);
    *first = false;
    json_write_string(out, key, strlen(key));
    fputc(':', out);
}

static void write_text(FILE *out, bool *first, const char *key, const char *value)
{
    if (!value)
        return;
    write_key(out, first, key);
    json_write_string(out, value, strlen(value));
}

static void write_number(FILE *out, bool *first, const char *key, double value)
{
    write_key(out, first, key);
    json_write_number(out, value);
}

// A data: cover already in the form base64_write would give is copied as it
// came: decoding and encoding it again on every reading cost more than the
// rest of the reading.
static void write_artwork(FILE *out, bool *first, const char *address)
{
    const char *encoded;
    size_t encoded_length;
    Bytes artwork = {0};
    const bool as_it_came = artwork_data_base64(address, &encoded, &encoded_length);
    if (!as_it_came && !artwork_load(address, &artwork))
        return;
    write_key(out, first, "artworkData");
    fputc('"', out);
    if (as_it_came)
        fwrite(encoded, 1, encoded_length, out);
    else
        base64_write(out, artwork.data, artwork.length);
    fputc('"', out);
    bytes_free(&artwork);
}

static void write_reading(FILE *out, const PlayerReading *reading)
{
    bool first = true;
    write_text(out, &first, "bundleIdentifier", reading->bundle_identifier);
    write_text(out, &first, "title", reading->title);
    write_text(out, &first, "artist", reading->artist);
    write_key(out, &first, "playing");
    fputs(reading->playing ? "true" : "false", out);

    const double rate = reading->playing ? (reading->has_rate ? reading->rate : 1.0) : 0.0;
    if (reading->has_position) {
        // The timestamp carries whole seconds, so the position is moved to the
        // whole second next to the moment it was read.
        double elapsed = (double)reading->position_usec / 1e6;
        time_t second = reading->position_read_at.tv_sec;
        const double fraction = (double)reading->position_read_at.tv_nsec / 1e9;
        if (elapsed - fraction * rate >= 0) {
            elapsed -= fraction * rate;
        } else {
            elapsed += (1 - fraction) * rate;
            ++second;
        }
        struct tm utc;
        char timestamp[32];
        gmtime_r(&second, &utc);
        strftime(timestamp, sizeof timestamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
        write_number(out, &first, "elapsedTime", elapsed);
        write_text(out, &first, "timestamp", timestamp);
    }
    if (reading->has_length)
        write_number(out, &first, "duration", (double)reading->length_usec / 1e6);
    write_number(out, &first, "playbackRate", rate);

    if (reading->art_url)
        write_artwork(out, &first, reading->art_url);
    fputs("}\n", out);
}

static int get(sd_bus *bus, bool allow_missing_title)
{
    char *player = NULL;
    bool playing = false;
    int r = mpris_find_active(bus, &player, &playing);
    if (r < 0)
        return bus_failure(r);
    PlayerReading reading = {0};
    if (player)
        r = mpris_read(bus, player, playing, &reading);
    free(player);
    if (r < 0)
        return bus_failure(r);
    if (!reading.bundle_identifier || (!reading.title && !allow_missing_title))
        fputs("null\n", stdout);
    else
        write_reading(stdout, &reading);
    mpris_reading_free(&reading);
    return 0;
}

static int refused(const char *player, const char *method, const sd_bus_error *error, int r)
{
    fprintf(stderr, "mpris-bridge: %s refused %s: %s\n", player, method,
            sd_bus_error_is_set(error) ? error->message : strerror(-r));
    return r == -ETIMEDOUT ? EXIT_NO_ANSWER : EXIT_REFUSED;
}

static int with_active_player(sd_bus *bus, char **player)
{
    bool playing;
    const int r = mpris_find_active(bus, player, &playing);
    if (r < 0)
        return bus_failure(r);
    if (!*player) {
        fputs("mpris-bridge: no active player\n", stderr);
        return EXIT_NO_PLAYER;
    }
    return 0;
}

static int send_command(sd_bus *bus, int64_t number)
{
    char *player = NULL;
    int status = with_active_player(bus, &player);
    if (status != 0)
        return status;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int r = mpris_call(bus, player, commands[number], &error, NULL);
    if (r < 0)
        status = refused(player, commands[number], &error, r);
    sd_bus_error_free(&error);
    free(player);
    return status;
}

static int seek(sd_bus *bus, int64_t target_usec)
{
    char *player = NULL;
    int status = with_active_player(bus, &player);
    if (status != 0)
        return status;
    PlayerReading reading;
    int r = mpris_read(bus, player, false, &reading);
    if (r < 0) {
        free(player);
        return bus_failure(r);
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const char *method;
    // Some players step by a fixed amount on Seek; SetPosition is exact.
    if (reading.track_id) {
        method = "SetPosition";
        r = mpris_call(bus, player, method, &error, "ox", reading.track_id, target_usec);
    } else if (reading.has_position) {
        method = "Seek";
        r = mpris_call(bus, player, method, &error, "x", target_usec - reading.position_usec);
    } else {
        method = "Seek";
        r = -ENOTSUP;
    }
    if (r < 0)
        status = refused(player, method, &error, r);
    sd_bus_error_free(&error);
    mpris_reading_free(&reading);
    free(player);
    return status;
}

static int test(sd_bus *bus)
{
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message *reply = NULL;
    const int r = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     "GetId", &error, &reply, "");
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    return r < 0 ? bus_failure(r) : 0;
}

int main(int argc, char **argv)
{
    const char *command = argc > 1 ? argv[1] : "";
    int64_t number = 0;
    enum { GET, SEND, SEEK, TEST } kind;
    bool allow_missing_title = false;
    if (strcmp(command, "get") == 0 && (argc == 2 || (argc == 3 && strcmp(argv[2], "--allow-missing-title") == 0))) {
        kind = GET;
        allow_missing_title = argc == 3;
    } else if (strcmp(command, "send") == 0 && argc == 3 && parse_count(argv[2], 5, &number)) {
        kind = SEND;
    } else if (strcmp(command, "seek") == 0 && argc == 3 && parse_count(argv[2], INT64_MAX, &number)) {
        kind = SEEK;
    } else if (strcmp(command, "test") == 0 && argc == 2) {
        kind = TEST;
    } else {
        return usage();
    }

    sd_bus *bus = NULL;
    int r = sd_bus_open_user(&bus);
    if (r < 0)
        return bus_failure(r);
    int status;
    switch (kind) {
    case GET: status = get(bus, allow_missing_title); break;
    case SEND: status = send_command(bus, number); break;
    case SEEK: status = seek(bus, number); break;
    default: status = test(bus); break;
    }
    sd_bus_flush_close_unref(bus);
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "mpris-bridge: cannot write the output: %s\n", strerror(errno));
        return EXIT_OUTPUT;
    }
    return status;
}
