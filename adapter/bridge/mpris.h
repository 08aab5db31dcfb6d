#pragma once

#include <stdbool.h>
#include <stdint.h>
#include <systemd/sd-bus.h>
#include <time.h>

// How long a player may take to answer before it counts as absent.
#define MPRIS_ANSWER_USEC (300 * 1000)

// One reading of a player. Strings are NULL when the player did not give them.
typedef struct {
    char *bundle_identifier;
    char *title;
    char *artist; // all artists, joined with ", "
    char *track_id;
    char *art_url;
    bool playing;
    bool has_position;
    int64_t position_usec;
    struct timespec position_read_at; // CLOCK_REALTIME
    bool has_length;
    int64_t length_usec;
    bool has_rate;
    double rate;
} PlayerReading;

// The bus name of the player to act on: the first playing one (in name order),
// else the first paused one; NULL when there is none. A negative errno when
// the bus itself cannot be asked.
int mpris_find_active(sd_bus *bus, char **bus_name, bool *playing);

// Reads one player, each property with its own Get; properties that the
// player does not give in time stay absent.
int mpris_read(sd_bus *bus, const char *bus_name, bool playing, PlayerReading *reading);
void mpris_reading_free(PlayerReading *reading);

// The rate its position moves at: 0 when not playing, 1 when the player gives none.
double mpris_reading_rate(const PlayerReading *reading);

// As mpris_read, with the playback status besides ("Playing", "Paused",
// "Stopped"; NULL when not given in time), for which `playing` is left false.
// The caller frees the status.
int mpris_read_with_status(sd_bus *bus, const char *bus_name, PlayerReading *reading, char **status);

// The player's live position: 1 with it, 0 when not given in time, or a negative errno.
int mpris_read_position(sd_bus *bus, const char *bus_name, int64_t *position_usec, struct timespec *read_at);

// The org.mpris.MediaPlayer2.* names on the bus, in the order the bus gives
// them, as a NULL-ended array the caller frees with its strings; their count
// or a negative errno.
int mpris_list_players(sd_bus *bus, char ***players);

// Calls a method of org.mpris.MediaPlayer2.Player; `signature` and the
// arguments as for sd_bus_message_append.
int mpris_call(sd_bus *bus, const char *bus_name, const char *method, sd_bus_error *error, const char *signature,
               ...);

// The desktop id that a bus name stands for: its last part without an
// instance suffix ("org.mpris.MediaPlayer2.vlc.instance42" is "vlc"). The caller frees it.
char *mpris_bundle_from_bus_name(const char *bus_name);
