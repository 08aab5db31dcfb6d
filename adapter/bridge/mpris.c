#include "mpris.h"

#include <errno.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#define MPRIS_PREFIX "org.mpris.MediaPlayer2."
#define MPRIS_PATH "/org/mpris/MediaPlayer2"
#define PLAYER_INTERFACE "org.mpris.MediaPlayer2.Player"
#define ROOT_INTERFACE "org.mpris.MediaPlayer2"
// Commands may make a player do real work before it answers (a few seconds
// to load the next track from the network); the receiver gives a whole run
// 5 s, so this leaves time to find the player first.
#define COMMAND_USEC (4000 * 1000)

// One Properties.Get in flight; all of a batch are sent at once, so that a
// batch costs one round trip and at most one time-out.
typedef struct {
    const char *destination;
    const char *interface;
    const char *property;
    sd_bus_message *reply; // NULL when it failed or timed out
    // Taken when the callback runs, so each answer has its own time; mpris_read hands on the one
    // for Position.
    struct timespec answered_at;
    bool pending;
} PropertyGet;

// Runs inside sd_bus_process for an answer, an error or a time-out alike, so `pending` is cleared
// in every case and get_all can finish.
static int on_reply(sd_bus_message *message, void *context, sd_bus_error *error)
{
    (void)error;
    PropertyGet *get = context;
    get->pending = false;
    clock_gettime(CLOCK_REALTIME, &get->answered_at);
    if (!sd_bus_message_is_method_error(message, NULL))
        get->reply = sd_bus_message_ref(message);
    return 0;
}

// Returns 0 even when single properties failed; their `reply` is just NULL. A negative result
// means that sending or the connection failed, and some replies may already be in `gets`, so
// callers unref them on that path too.
static int get_all(sd_bus *bus, PropertyGet *gets, size_t count)
{
    // Zeroed, so the slots of calls that were never sent are NULL and can go through the same
    // unref loop.
    sd_bus_slot **slots = calloc(count, sizeof *slots);
    if (!slots)
        return -ENOMEM;
    int r = 0;
    size_t pending = 0;
    for (size_t i = 0; i < count && r >= 0; ++i) {
        sd_bus_message *call = NULL;
        r = sd_bus_message_new_method_call(bus, &call, gets[i].destination, MPRIS_PATH,
                                           "org.freedesktop.DBus.Properties", "Get");
        if (r >= 0)
            r = sd_bus_message_append(call, "ss", gets[i].interface, gets[i].property);
        if (r >= 0)
            r = sd_bus_call_async(bus, &slots[i], call, on_reply, &gets[i], MPRIS_ANSWER_USEC);
        sd_bus_message_unref(call);
        if (r >= 0) {
            gets[i].pending = true;
            ++pending;
        }
    }
    // sd_bus_process can answer 0 after it ran a time-out callback, so the
    // pending count, not its answer, decides whether to wait.
    while (r >= 0 && pending > 0) {
        r = sd_bus_process(bus, NULL);
        pending = 0;
        for (size_t i = 0; i < count; ++i)
            pending += gets[i].pending;
        // A positive answer means that sd_bus_process did some work and may have more queued, so
        // waiting is right only after 0.
        if (r == 0 && pending > 0)
            r = sd_bus_wait(bus, UINT64_MAX);
    }
    // Dropping a slot cancels a call still in flight, so after an early error no callback can
    // write into `gets` once the caller has let go of it.
    for (size_t i = 0; i < count; ++i)
        sd_bus_slot_unref(slots[i]);
    free(slots);
    return r < 0 ? r : 0;
}

// Enters the variant of a Get reply; its contents signature goes to `contents`.
static bool enter_variant(sd_bus_message *message, const char **contents)
{
    char type;
    // sd-bus answers 0 at the end of a message or container, so only results above 0 count as
    // success.
    return sd_bus_message_peek_type(message, &type, contents) > 0 && type == SD_BUS_TYPE_VARIANT
        && sd_bus_message_enter_container(message, SD_BUS_TYPE_VARIANT, *contents) > 0;
}

// Returns a copy the caller frees, or NULL for a missing reply, a value that is neither string nor
// object path, or lack of memory.
static char *read_string_variant(sd_bus_message *message)
{
    const char *contents;
    const char *text;
    if (!message || !enter_variant(message, &contents))
        return NULL;
    if (strcmp(contents, "s") != 0 && strcmp(contents, "o") != 0)
        return NULL;
    if (sd_bus_message_read_basic(message, contents[0], &text) <= 0)
        return NULL;
    return strdup(text);
}

// Reads a number of any D-Bus integer or floating type.
static bool read_number(sd_bus_message *message, const char *contents, double *value)
{
    // Besides refusing compound types, this keeps an empty signature from strchr below, which
    // would match its '\0' against the list's terminator.
    if (strlen(contents) != 1)
        return false;
    // sd-bus stores a value in the width of its D-Bus type, so the member read back must be the
    // one matching the signature.
    union {
        uint8_t y;
        int16_t n;
        uint16_t q;
        int32_t i;
        uint32_t u;
        int64_t x;
        uint64_t t;
        double d;
    } number;
    if (!strchr("ynqiuxtd", contents[0]) || sd_bus_message_read_basic(message, contents[0], &number) <= 0)
        return false;
    switch (contents[0]) {
    case 'y': *value = number.y; break;
    case 'n': *value = number.n; break;
    case 'q': *value = number.q; break;
    case 'i': *value = number.i; break;
    case 'u': *value = number.u; break;
    case 'x': *value = (double)number.x; break;
    case 't': *value = (double)number.t; break;
    default: *value = number.d; break;
    }
    return true;
}

// Whole microseconds, 0 for negative or NaN: converting a double past the
// int64_t range is undefined, so such a value stays at the largest one.
static int64_t microseconds(double number)
{
    // Written as a negation because every comparison with NaN is false.
    if (!(number > 0))
        return 0;
    // As a double the constant rounds up to 2^63, the first value that no longer fits, hence >=
    // and not >.
    return number >= 9223372036854775807.0 ? INT64_MAX : (int64_t)number;
}

// Accepts a single string as well as a list, and returns NULL for an empty list.
static char *join_artists(sd_bus_message *message, const char *contents)
{
    if (strcmp(contents, "s") == 0) {
        const char *artist;
        return sd_bus_message_read_basic(message, 's', &artist) > 0 ? strdup(artist) : NULL;
    }
    char **artists = NULL;
    if (strcmp(contents, "as") != 0 || sd_bus_message_read_strv(message, &artists) < 0 || !artists || !artists[0]) {
        free(artists);
        return NULL;
    }
    size_t length = 0;
    for (char **a = artists; *a; ++a)
        length += strlen(*a) + 2;
    char *joined = malloc(length + 1);
    if (joined) {
        joined[0] = '\0';
        for (char **a = artists; *a; ++a) {
            if (a != artists)
                strcat(joined, ", ");
            strcat(joined, *a);
        }
    }
    for (char **a = artists; *a; ++a)
        free(*a);
    free(artists);
    return joined;
}

// Fields found before an entry that cannot be parsed are kept; the walk simply stops there.
static void read_metadata(sd_bus_message *message, PlayerReading *reading)
{
    const char *contents;
    if (!message || !enter_variant(message, &contents) || strcmp(contents, "a{sv}") != 0
        || sd_bus_message_enter_container(message, SD_BUS_TYPE_ARRAY, "{sv}") <= 0)
        return;
    while (sd_bus_message_enter_container(message, SD_BUS_TYPE_DICT_ENTRY, "sv") > 0) {
        const char *key;
        if (sd_bus_message_read_basic(message, 's', &key) <= 0)
            return;
        const char *value_type;
        if (!enter_variant(message, &value_type))
            return;
        double number;
        const char *text = NULL;
        bool consumed = false;
        if (strcmp(key, "xesam:title") == 0 && strcmp(value_type, "s") == 0) {
            consumed = sd_bus_message_read_basic(message, 's', &text) > 0;
            if (consumed)
                reading->title = strdup(text);
        } else if (strcmp(key, "xesam:artist") == 0 && (strcmp(value_type, "s") == 0 || strcmp(value_type, "as") == 0)) {
            reading->artist = join_artists(message, value_type);
            consumed = true;
        } else if (strcmp(key, "mpris:length") == 0 && read_number(message, value_type, &number)) {
            consumed = true;
            // A length of zero or less counts as unknown, and write_reading then leaves out the
            // duration.
            reading->has_length = number > 0;
            reading->length_usec = microseconds(number);
        } else if (strcmp(key, "mpris:trackid") == 0 && (strcmp(value_type, "o") == 0 || strcmp(value_type, "s") == 0)) {
            consumed = sd_bus_message_read_basic(message, value_type[0], &text) > 0;
            // seek sends the id as type "o", so one that came as a string is kept only if it is a
            // valid object path. The NoTrack path names no track; without an id, seek falls back
            // to an offset.
            if (consumed && sd_bus_object_path_is_valid(text)
                && strcmp(text, "/org/mpris/MediaPlayer2/TrackList/NoTrack") != 0)
                reading->track_id = strdup(text);
        } else if (strcmp(key, "mpris:artUrl") == 0 && strcmp(value_type, "s") == 0) {
            consumed = sd_bus_message_read_basic(message, 's', &text) > 0;
            if (consumed && text[0])
                reading->art_url = strdup(text);
        }
        // A variant must be read to its end before it can be left, so values under other keys or
        // of unexpected types are skipped.
        if (!consumed && sd_bus_message_skip(message, value_type) < 0)
            return;
        // The first call leaves the variant, the second the dictionary entry around it.
        if (sd_bus_message_exit_container(message) < 0 || sd_bus_message_exit_container(message) < 0)
            return;
    }
}

// Returns the number of players, or a negative errno. `players` is written only on success, and
// its strings and array then belong to the caller.
static int list_players(sd_bus *bus, char ***players)
{
    sd_bus_message *call = NULL;
    sd_bus_message *reply = NULL;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int r = sd_bus_message_new_method_call(bus, &call, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                           "org.freedesktop.DBus", "ListNames");
    if (r >= 0)
        r = sd_bus_call(bus, call, MPRIS_ANSWER_USEC * 3, &error, &reply);
    char **names = NULL;
    if (r >= 0)
        r = sd_bus_message_read_strv(reply, &names);
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    if (r < 0)
        return r;
    size_t kept = 0;
    for (size_t i = 0; names && names[i]; ++i) {
        // Compacts the array in place: `kept` never passes `i`, so no name is overwritten before
        // it has been looked at.
        if (strncmp(names[i], MPRIS_PREFIX, strlen(MPRIS_PREFIX)) == 0)
            names[kept++] = names[i];
        else
            free(names[i]);
    }
    if (names)
        names[kept] = NULL;
    *players = names;
    return (int)kept;
}

static int by_name(const void *a, const void *b)
{
    return strcmp(*(char *const *)a, *(char *const *)b);
}

int mpris_find_active(sd_bus *bus, char **bus_name, bool *playing)
{
    *bus_name = NULL;
    char **players = NULL;
    const int count = list_players(bus, &players);
    if (count <= 0) {
        free(players);
        return count;
    }
    // Sorting makes the pick between equally active players the same on each call, whatever order
    // the bus lists them in.
    qsort(players, (size_t)count, sizeof *players, by_name);
    PropertyGet *gets = calloc((size_t)count, sizeof *gets);
    int r = gets ? 0 : -ENOMEM;
    for (int i = 0; gets && i < count; ++i)
        gets[i] = (PropertyGet){players[i], PLAYER_INTERFACE, "PlaybackStatus", NULL, {0, 0}, false};
    if (r >= 0)
        r = get_all(bus, gets, (size_t)count);
    int chosen = -1;
    for (int i = 0; r >= 0 && i < count; ++i) {
        char *status = read_string_variant(gets[i].reply);
        // The first playing player wins, else the first paused one. For Paused, Playing, Playing
        // the choice goes from 0 to 1 and stays there. `*playing` is read only once `chosen` is
        // set, so the caller need not initialise it.
        if (status && strcmp(status, "Playing") == 0 && (chosen < 0 || !*playing)) {
            chosen = i;
            *playing = true;
        } else if (status && strcmp(status, "Paused") == 0 && chosen < 0) {
            chosen = i;
            *playing = false;
        }
        free(status);
    }
    for (int i = 0; i < count; ++i) {
        if (gets)
            sd_bus_message_unref(gets[i].reply);
        // The chosen name passes to the caller, who frees it; the others are freed here.
        if (i == chosen)
            *bus_name = players[i];
        else
            free(players[i]);
    }
    free(gets);
    free(players);
    return r;
}

// Reads one player; its playback status too when `status` is not NULL.
static int read_player(sd_bus *bus, const char *bus_name, bool playing, PlayerReading *reading, char **status)
{
    memset(reading, 0, sizeof *reading);
    reading->playing = playing;
    enum { METADATA, POSITION, RATE, DESKTOP_ENTRY, STATUS, COUNT };
    PropertyGet gets[COUNT] = {
        [METADATA] = {bus_name, PLAYER_INTERFACE, "Metadata", NULL, {0, 0}, false},
        [POSITION] = {bus_name, PLAYER_INTERFACE, "Position", NULL, {0, 0}, false},
        [RATE] = {bus_name, PLAYER_INTERFACE, "Rate", NULL, {0, 0}, false},
        [DESKTOP_ENTRY] = {bus_name, ROOT_INTERFACE, "DesktopEntry", NULL, {0, 0}, false},
        [STATUS] = {bus_name, PLAYER_INTERFACE, "PlaybackStatus", NULL, {0, 0}, false},
    };
    const int r = get_all(bus, gets, status ? COUNT : STATUS);
    if (r >= 0) {
        read_metadata(gets[METADATA].reply, reading);
        const char *contents;
        double number;
        if (gets[POSITION].reply && enter_variant(gets[POSITION].reply, &contents)
            && read_number(gets[POSITION].reply, contents, &number)) {
            reading->has_position = true;
            reading->position_usec = microseconds(number);
            reading->position_read_at = gets[POSITION].answered_at;
        }
        if (gets[RATE].reply && enter_variant(gets[RATE].reply, &contents)
            && read_number(gets[RATE].reply, contents, &number)) {
            reading->has_rate = true;
            reading->rate = number;
        }
        char *desktop_entry = read_string_variant(gets[DESKTOP_ENTRY].reply);
        if (desktop_entry && desktop_entry[0])
            reading->bundle_identifier = desktop_entry;
        else
            free(desktop_entry);
        if (!reading->bundle_identifier)
            reading->bundle_identifier = mpris_bundle_from_bus_name(bus_name);
        if (status)
            *status = read_string_variant(gets[STATUS].reply);
    }
    for (size_t i = 0; i < COUNT; ++i)
        sd_bus_message_unref(gets[i].reply);
    return r;
}

int mpris_read(sd_bus *bus, const char *bus_name, bool playing, PlayerReading *reading)
{
    return read_player(bus, bus_name, playing, reading, NULL);
}

int mpris_read_with_status(sd_bus *bus, const char *bus_name, PlayerReading *reading, char **status)
{
    *status = NULL;
    return read_player(bus, bus_name, false, reading, status);
}

int mpris_read_position(sd_bus *bus, const char *bus_name, int64_t *position_usec, struct timespec *read_at)
{
    PropertyGet get = {bus_name, PLAYER_INTERFACE, "Position", NULL, {0, 0}, false};
    int r = get_all(bus, &get, 1);
    const char *contents;
    double number;
    if (r >= 0)
        r = get.reply && enter_variant(get.reply, &contents) && read_number(get.reply, contents, &number);
    if (r > 0) {
        *position_usec = microseconds(number);
        *read_at = get.answered_at;
    }
    sd_bus_message_unref(get.reply);
    return r;
}

int mpris_list_players(sd_bus *bus, char ***players)
{
    return list_players(bus, players);
}

double mpris_reading_rate(const PlayerReading *reading)
{
    if (!reading->playing)
        return 0;
    return reading->has_rate ? reading->rate : 1.0;
}

void mpris_reading_free(PlayerReading *reading)
{
    free(reading->bundle_identifier);
    free(reading->title);
    free(reading->artist);
    free(reading->track_id);
    free(reading->art_url);
    // Clears the pointers, so freeing the same reading twice does no harm.
    memset(reading, 0, sizeof *reading);
}

// `signature` gives the D-Bus types of the arguments after it, which must match in C type too
// (int64_t for "x"); NULL means no arguments. The reply is dropped, and the caller frees `error`.
int mpris_call(sd_bus *bus, const char *bus_name, const char *method, sd_bus_error *error, const char *signature,
               ...)
{
    sd_bus_message *call = NULL;
    int r = sd_bus_message_new_method_call(bus, &call, bus_name, MPRIS_PATH, PLAYER_INTERFACE, method);
    if (r >= 0 && signature) {
        va_list arguments;
        va_start(arguments, signature);
        r = sd_bus_message_appendv(call, signature, arguments);
        va_end(arguments);
    }
    if (r >= 0)
        r = sd_bus_call(bus, call, COMMAND_USEC, error, NULL);
    sd_bus_message_unref(call);
    return r;
}

char *mpris_bundle_from_bus_name(const char *bus_name)
{
    const char *name = strncmp(bus_name, MPRIS_PREFIX, strlen(MPRIS_PREFIX)) == 0 ? bus_name + strlen(MPRIS_PREFIX)
                                                                                   : bus_name;
    size_t length = strlen(name);
    // Drop ".instance<digits or underscores>" (a second mpv, Firefox's instance_1_23).
    const char *dot = memrchr(name, '.', length);
    // Only a suffix made wholly of such characters goes: "firefox.instance_1_23" is cut to
    // "firefox", while "player.instanceX" keeps its ending.
    if (dot && strncmp(dot + 1, "instance", 8) == 0 && strspn(dot + 9, "0123456789_") == strlen(dot + 9))
        length = (size_t)(dot - name);
    // Searches only the shortened length, so the dot of a dropped suffix is not found again.
    // "org.example.Player" has 18 characters and its last part starts at 12, so 6 are copied:
    // "Player".
    const char *last = memrchr(name, '.', length);
    const char *start = last ? last + 1 : name;
    return strndup(start, length - (size_t)(start - name));
}
