// The MPRIS bridge: reads and drives the session's active media player for
// the receiver.
//
//   mpris-bridge get [--allow-missing-title]   one JSON object, or null
//   mpris-bridge send N                        0 Play 1 Pause 2 PlayPause 3 Stop 4 Next 5 Previous
//   mpris-bridge seek MICROSECONDS             move to that position
//   mpris-bridge test                          exit 0 when the session bus answers
//   mpris-bridge stream                        resident: requests and answers line by line (resident.h)
//
// Exit status: 0 done, 1 bad arguments, 2 no session bus, 3 no active player,
// 4 the player refused, 5 the output could not be written, 6 the player did
// not answer a command in time.

#include "artwork.h"
#include "mpris.h"
#include "reading_json.h"
#include "request.h"
#include "resident.h"

#include <errno.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int usage(void)
{
    fputs("usage: mpris-bridge get [--allow-missing-title] | send 0-5 | seek MICROSECONDS | test | stream\n", stderr);
    return EXIT_USAGE;
}

// Takes the negative errno values that sd-bus calls return, hence the sign change for strerror.
static int bus_failure(int error)
{
    fprintf(stderr, "mpris-bridge: cannot reach the session bus: %s\n", strerror(-error));
    return EXIT_NO_BUS;
}

static void write_reading(FILE *out, const PlayerReading *reading)
{
    const char *artwork = NULL;
    size_t length = 0;
    char *owned = NULL;
    if (reading->art_url && !artwork_base64(reading->art_url, &artwork, &length, &owned))
        artwork = NULL;
    reading_json_write(out, reading, artwork, length, NULL);
    free(owned);
}

static int get(sd_bus *bus, bool allow_missing_title)
{
    char *player = NULL;
    bool playing = false;
    int r = mpris_find_active(bus, &player, &playing);
    if (r < 0)
        return bus_failure(r);
    // Zeroed so that, with no active player, the missing identifier below leads to "null".
    PlayerReading reading = {0};
    if (player)
        r = mpris_read(bus, player, playing, &reading);
    free(player);
    if (r < 0)
        return bus_failure(r);
    // Having nothing to show is still a success here, with status 0, while send and seek exit with
    // EXIT_NO_PLAYER when no player is active.
    if (!reading.bundle_identifier || (!reading.title && !allow_missing_title))
        fputs("null\n", stdout);
    else
        write_reading(stdout, &reading);
    mpris_reading_free(&reading);
    return 0;
}

// On 0, `*player` is set and the caller must free it. With any other status it is NULL and the
// message has already been printed, so callers just return the status.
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
    const int r = mpris_call(bus, player, request_commands[number], &error, NULL);
    if (r < 0)
        status = request_refused(player, request_commands[number], &error, r);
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
        status = request_refused(player, method, &error, r);
    sd_bus_error_free(&error);
    mpris_reading_free(&reading);
    free(player);
    return status;
}

static int test(sd_bus *bus)
{
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message *reply = NULL;
    // Addressed to the bus daemon itself, so the test passes with no player running; the answer's
    // contents are not looked at.
    const int r = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     "GetId", &error, &reply, "");
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    return r < 0 ? bus_failure(r) : 0;
}

int main(int argc, char **argv)
{
    Request request;
    if (!request_parse(argc - 1, argv + 1, &request))
        return usage();

    sd_bus *bus = NULL;
    int r = sd_bus_open_user(&bus);
    if (r < 0)
        return bus_failure(r);
    int status;
    switch (request.kind) {
    case REQUEST_GET: status = get(bus, request.allow_missing_title); break;
    case REQUEST_SEND: status = send_command(bus, request.number); break;
    case REQUEST_SEEK: status = seek(bus, request.number); break;
    case REQUEST_STREAM: status = resident_run(bus); break;
    default: status = test(bus); break;
    }
    sd_bus_flush_close_unref(bus);
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "mpris-bridge: cannot write the output: %s\n", strerror(errno));
        return EXIT_OUTPUT;
    }
    return status;
}
