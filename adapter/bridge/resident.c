#include "resident.h"

#include "anchor.h"
#include "artwork.h"
#include "mpris.h"
#include "reading_json.h"
#include "request.h"

#include <errno.h>
#include <inttypes.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#define MPRIS_PREFIX "org.mpris.MediaPlayer2."
#define PLAYER_INTERFACE "org.mpris.MediaPlayer2.Player"
// How long a command's answer waits for its player to announce the effect,
// so that the reading after it shows the effect; a command that changes
// nothing is answered after this.
#define NOTICE_USEC (250 * 1000)
// Requests are a few bytes; a longer line is no request.
#define REQUEST_MAX 256
// Far more players than a desktop runs; names beyond them are not followed,
// so that what is kept stays bounded.
#define PLAYERS_MAX 64
// The receiver takes answers of at most 1 MiB: a cover that would make a
// reading longer is left out.
#define ARTWORK_TEXT_MAX ((size_t)1024 * 1024 - 64 * 1024)

typedef struct Player {
    char *name;
    char *owner;          // its unique bus name, which signals come from
    PlayerReading reading; // its position is the anchor
    char *status;
    bool stale;           // announced a change that is not read yet
    bool gone;            // left the bus; dropped at the next settle
    unsigned notices;     // changes announced so far
    char *artwork_for;    // the art address that `artwork` was made for
    const char *artwork;  // Base64 text, NULL for none
    size_t artwork_length;
    char *artwork_owned;
    uint64_t artwork_tag; // names `artwork`; 0 for none
    struct Player *next;  // in name order
} Player;

typedef struct {
    sd_bus *bus;
    Player *players;
    bool changed; // since the last "changed" line
    // The last cover tag given. It starts at random, so that a tag that the
    // receiver kept from an earlier helper names no cover of this one.
    uint64_t artwork_tags;
} Resident;

static bool same_text(const char *a, const char *b)
{
    return a == b || (a && b && strcmp(a, b) == 0);
}

static struct timespec realtime_now(void)
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

static uint64_t monotonic_usec(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint64_t)now.tv_sec * 1000000u + (uint64_t)now.tv_nsec / 1000u;
}

static void player_free(Player *player)
{
    free(player->name);
    free(player->owner);
    free(player->status);
    free(player->artwork_for);
    free(player->artwork_owned);
    mpris_reading_free(&player->reading);
    free(player);
}

static Player *by_name(Resident *resident, const char *name)
{
    for (Player *player = resident->players; player; player = player->next)
        if (strcmp(player->name, name) == 0)
            return player;
    return NULL;
}

// Adds a player in name order, or finds the one there. Never frees, so that
// it may run inside a bus callback.
static Player *add_player(Resident *resident, const char *name)
{
    Player **at = &resident->players;
    while (*at && strcmp((*at)->name, name) < 0)
        at = &(*at)->next;
    if (*at && strcmp((*at)->name, name) == 0)
        return *at;
    size_t count = 0;
    for (const Player *player = resident->players; player; player = player->next)
        ++count;
    if (count >= PLAYERS_MAX)
        return NULL;
    Player *player = calloc(1, sizeof *player);
    if (!player || !(player->name = strdup(name))) {
        free(player);
        return NULL;
    }
    player->next = *at;
    *at = player;
    return player;
}

// Every signal of a player comes from its unique name.
static void each_owned_by(Resident *resident, const char *sender, void (*apply)(Player *, void *), void *context)
{
    for (Player *player = resident->players; sender && player; player = player->next)
        if (!player->gone && same_text(player->owner, sender))
            apply(player, context);
}

static void mark_stale(Player *player, void *context)
{
    (void)context;
    player->stale = true;
    ++player->notices;
}

// Whether a PropertiesChanged of the Player interface touches what a reading shows.
static bool touches_reading(sd_bus_message *message)
{
    static const char *const shown[] = {"PlaybackStatus", "Metadata", "Rate"};
    const char *interface;
    if (sd_bus_message_read_basic(message, 's', &interface) <= 0 || strcmp(interface, PLAYER_INTERFACE) != 0)
        return false;
    bool touched = false;
    if (sd_bus_message_enter_container(message, SD_BUS_TYPE_ARRAY, "{sv}") <= 0)
        return true;
    while (sd_bus_message_enter_container(message, SD_BUS_TYPE_DICT_ENTRY, "sv") > 0) {
        const char *key;
        if (sd_bus_message_read_basic(message, 's', &key) <= 0 || sd_bus_message_skip(message, "v") < 0)
            return true;
        for (size_t i = 0; i < sizeof shown / sizeof *shown; ++i)
            touched = touched || strcmp(key, shown[i]) == 0;
        if (sd_bus_message_exit_container(message) < 0)
            return true;
    }
    if (sd_bus_message_exit_container(message) < 0)
        return true;
    char **invalidated = NULL;
    if (sd_bus_message_read_strv(message, &invalidated) >= 0 && invalidated) {
        for (char **name = invalidated; *name; ++name) {
            for (size_t i = 0; i < sizeof shown / sizeof *shown; ++i)
                touched = touched || strcmp(*name, shown[i]) == 0;
            free(*name);
        }
        free(invalidated);
    }
    return touched;
}

static int on_properties_changed(sd_bus_message *message, void *userdata, sd_bus_error *error)
{
    (void)error;
    if (touches_reading(message))
        each_owned_by(userdata, sd_bus_message_get_sender(message), mark_stale, NULL);
    return 0;
}

static void jump(Player *player, void *context)
{
    player->reading.has_position = true;
    player->reading.position_usec = *(const int64_t *)context;
    player->reading.position_read_at = realtime_now();
    ++player->notices;
}

static int on_seeked(sd_bus_message *message, void *userdata, sd_bus_error *error)
{
    (void)error;
    Resident *resident = userdata;
    int64_t position;
    if (sd_bus_message_read_basic(message, 'x', &position) <= 0)
        return 0;
    if (position < 0)
        position = 0;
    each_owned_by(resident, sd_bus_message_get_sender(message), jump, &position);
    resident->changed = true;
    return 0;
}

static int on_name_owner_changed(sd_bus_message *message, void *userdata, sd_bus_error *error)
{
    (void)error;
    Resident *resident = userdata;
    const char *name, *old_owner, *new_owner;
    if (sd_bus_message_read(message, "sss", &name, &old_owner, &new_owner) <= 0
        || strncmp(name, MPRIS_PREFIX, strlen(MPRIS_PREFIX)) != 0)
        return 0;
    resident->changed = true;
    if (!new_owner[0]) {
        Player *player = by_name(resident, name);
        if (player)
            player->gone = true;
        return 0;
    }
    Player *player = add_player(resident, name);
    if (!player)
        return 0;
    char *owner = strdup(new_owner);
    if (owner) {
        free(player->owner);
        player->owner = owner;
    }
    player->gone = false;
    player->stale = true;
    return 0;
}

static uint64_t first_artwork_tag(void)
{
    uint64_t seed = 0;
    if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) != (ssize_t)sizeof seed)
        seed = (uint64_t)time(NULL) << 20 ^ (uint64_t)getpid();
    return seed;
}

static void take_artwork(Resident *resident, Player *player)
{
    const char *address = player->reading.art_url;
    if (same_text(address, player->artwork_for))
        return;
    free(player->artwork_for);
    free(player->artwork_owned);
    player->artwork_for = address ? strdup(address) : NULL;
    player->artwork = NULL;
    player->artwork_owned = NULL;
    if (address && artwork_base64(address, &player->artwork, &player->artwork_length, &player->artwork_owned)
        && player->artwork_length > ARTWORK_TEXT_MAX) {
        free(player->artwork_owned);
        player->artwork = NULL;
        player->artwork_owned = NULL;
    }
    player->artwork_tag = 0;
    if (player->artwork) {
        if (++resident->artwork_tags == 0)
            ++resident->artwork_tags;
        player->artwork_tag = resident->artwork_tags;
    }
}

// Reads a player that announced a change; the old anchor stays when the
// item, status and rate are the same and the live position agrees with it.
// `moved`, when given, says whether the item, status or rate changed, or,
// with `jumps`, the anchor.
static int refresh(Resident *resident, Player *player, bool jumps, bool *moved)
{
    player->stale = false;
    PlayerReading fresh;
    char *status = NULL;
    const int r = mpris_read_with_status(resident->bus, player->name, &fresh, &status);
    if (r < 0)
        return r;
    fresh.playing = same_text(status, "Playing");
    const PlayerReading *old = &player->reading;
    const double rate = mpris_reading_rate(&fresh);
    const bool same_run = same_text(status, player->status) && same_text(fresh.track_id, old->track_id)
        && same_text(fresh.title, old->title) && old->has_rate == fresh.has_rate
        && (!fresh.has_rate || old->rate == fresh.rate);
    bool anchored = same_run && old->has_position == fresh.has_position;
    if (same_run && old->has_position && fresh.has_position) {
        const Anchor anchor = {old->position_usec, old->position_read_at};
        anchored = anchor_holds(anchor, rate, (Anchor){fresh.position_usec, fresh.position_read_at});
        if (anchored) {
            fresh.position_usec = anchor.position_usec;
            fresh.position_read_at = anchor.at;
        }
    }
    if (moved)
        *moved = !same_run || (jumps && !anchored);
    mpris_reading_free(&player->reading);
    player->reading = fresh;
    free(player->status);
    player->status = status;
    take_artwork(resident, player);
    resident->changed = true;
    return 0;
}

// Drops the players that left and reads those that announced changes.
static int settle(Resident *resident)
{
    for (Player **at = &resident->players; *at;) {
        Player *player = *at;
        if (player->gone) {
            *at = player->next;
            player_free(player);
        } else {
            at = &player->next;
        }
    }
    // Reading may hear of more changes; a few rounds catch up with them.
    for (int round = 0; round < 3; ++round) {
        bool any = false;
        for (Player *player = resident->players; player; player = player->next) {
            if (!player->stale || player->gone)
                continue;
            any = true;
            const int r = refresh(resident, player, false, NULL);
            if (r < 0)
                return r;
        }
        if (!any)
            break;
    }
    return 0;
}

// As the one-shot bridge chooses: the first playing player in name order,
// else the first paused one.
static Player *active(Resident *resident)
{
    Player *paused = NULL;
    for (Player *player = resident->players; player; player = player->next) {
        if (player->gone)
            continue;
        if (same_text(player->status, "Playing"))
            return player;
        if (!paused && same_text(player->status, "Paused"))
            paused = player;
    }
    return paused;
}

// `held_artwork` is the tag of the cover the asker already holds: when it is
// the player's, the answer names the cover without carrying it again.
static int get(Resident *resident, bool allow_missing_title, uint64_t held_artwork)
{
    Player *player = active(resident);
    if (player && player->reading.has_position) {
        Anchor live;
        const int r = mpris_read_position(resident->bus, player->name, &live.position_usec, &live.at);
        if (r < 0)
            return r;
        PlayerReading *reading = &player->reading;
        const Anchor anchor = {reading->position_usec, reading->position_read_at};
        if (r > 0 && !anchor_holds(anchor, mpris_reading_rate(reading), live)) {
            reading->position_usec = live.position_usec;
            reading->position_read_at = live.at;
        }
    }
    if (!player || !player->reading.bundle_identifier || (!player->reading.title && !allow_missing_title))
        fputs("null\n", stdout);
    else if (!player->artwork)
        reading_json_write(stdout, &player->reading, NULL, 0, NULL);
    else {
        char tag[24];
        snprintf(tag, sizeof tag, "%" PRIu64, player->artwork_tag);
        const bool held = player->artwork_tag == held_artwork;
        reading_json_write(stdout, &player->reading, held ? NULL : player->artwork, player->artwork_length, tag);
    }
    return 0;
}

// Waits until `player` announces a change after `seen`, within NOTICE_USEC.
static int await_notice(Resident *resident, const Player *player, unsigned seen)
{
    const uint64_t deadline = monotonic_usec() + NOTICE_USEC;
    for (;;) {
        int r;
        while ((r = sd_bus_process(resident->bus, NULL)) > 0) {
        }
        if (r < 0)
            return r;
        const uint64_t now = monotonic_usec();
        if (player->notices != seen || now >= deadline)
            return 0;
        r = sd_bus_wait(resident->bus, deadline - now);
        if (r < 0)
            return r;
    }
}

static int answer_status(int status)
{
    printf("{\"exitStatus\":%d}\n", status);
    return 0;
}

static int command(Resident *resident, const char *method, const char *signature, int64_t argument)
{
    Player *player = active(resident);
    if (!player) {
        fputs("mpris-bridge: no active player\n", stderr);
        return answer_status(EXIT_NO_PLAYER);
    }
    const unsigned seen = player->notices;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int r;
    if (!signature)
        r = mpris_call(resident->bus, player->name, method, &error, NULL);
    else if (strcmp(signature, "ox") == 0)
        r = mpris_call(resident->bus, player->name, method, &error, signature, player->reading.track_id, argument);
    else
        r = mpris_call(resident->bus, player->name, method, &error, signature, argument);
    if (r < 0) {
        const int status = request_refused(player->name, method, &error, r);
        sd_bus_error_free(&error);
        if (r == -ECONNRESET || r == -ENOTCONN)
            return r;
        return answer_status(status);
    }
    sd_bus_error_free(&error);
    // Players change what they report before they announce it (mpv some
    // 60 ms later): a reading that already shows a change is the effect.
    // Only one that shows none waits for the notice. A position that strayed
    // from its anchor is the effect of a seek only (the one command with an
    // argument): some players' position stands still while they play.
    bool moved = false;
    r = refresh(resident, player, signature != NULL, &moved);
    if (r >= 0 && !moved)
        r = await_notice(resident, player, seen);
    if (r >= 0)
        r = settle(resident);
    return r < 0 ? r : answer_status(0);
}

static int seek(Resident *resident, int64_t target_usec)
{
    Player *player = active(resident);
    if (player && player->reading.track_id)
        return command(resident, "SetPosition", "ox", target_usec);
    Anchor live;
    const int r = player ? mpris_read_position(resident->bus, player->name, &live.position_usec, &live.at) : 0;
    if (r < 0)
        return r;
    if (player && r == 0) {
        fprintf(stderr, "mpris-bridge: %s refused Seek: %s\n", player->name, strerror(ENOTSUP));
        return answer_status(EXIT_REFUSED);
    }
    // Some players step by a fixed amount on Seek; SetPosition, above, is exact.
    return command(resident, "Seek", "x", player ? target_usec - live.position_usec : 0);
}

// One request; a negative errno when the bus is lost.
static int handle(Resident *resident, char *line)
{
    char *words[5] = {NULL, NULL, NULL, NULL, NULL};
    int count = 0;
    for (char *save = NULL, *word = strtok_r(line, " \t\r", &save); word; word = strtok_r(NULL, " \t\r", &save)) {
        if (count == 5)
            return answer_status(EXIT_USAGE);
        words[count++] = word;
    }
    // "reread": what was heard while nobody listened may lag the players
    // (their signals come after their answers), so every player is read again.
    if (count == 1 && strcmp(words[0], "reread") == 0) {
        const bool changed = resident->changed;
        for (Player *player = resident->players; player; player = player->next)
            player->stale = true;
        const int r = settle(resident);
        // The reading that follows shows what this found: no notice for it.
        resident->changed = changed;
        return r < 0 ? r : answer_status(0);
    }
    // A reading may end in "--held-artwork TAG", which the command line has not.
    uint64_t held_artwork = 0;
    if (count >= 3 && strcmp(words[0], "get") == 0 && strcmp(words[count - 2], "--held-artwork") == 0) {
        const char *text = words[count - 1];
        char *end = NULL;
        errno = 0;
        held_artwork = text[0] >= '0' && text[0] <= '9' ? strtoull(text, &end, 10) : 0;
        if (!end || *end != '\0' || errno != 0) {
            fputs("mpris-bridge: unknown request\n", stderr);
            return answer_status(EXIT_USAGE);
        }
        count -= 2;
    }
    Request request;
    if (!request_parse(count, words, &request) || request.kind == REQUEST_TEST || request.kind == REQUEST_STREAM) {
        fputs("mpris-bridge: unknown request\n", stderr);
        return answer_status(EXIT_USAGE);
    }
    // What the bus already holds goes first: a change that another client
    // has seen before asking shows in the answer.
    int r;
    while ((r = sd_bus_process(resident->bus, NULL)) > 0) {
    }
    if (r >= 0)
        r = settle(resident);
    if (r < 0)
        return r;
    switch (request.kind) {
    case REQUEST_GET: return get(resident, request.allow_missing_title, held_artwork);
    case REQUEST_SEND: return command(resident, request_commands[request.number], NULL, 0);
    default: return seek(resident, request.number);
    }
}

static int start(Resident *resident)
{
    static const struct {
        const char *match;
        sd_bus_message_handler_t handler;
    } matches[] = {
        {"type='signal',path='/org/mpris/MediaPlayer2',interface='org.freedesktop.DBus.Properties',"
         "member='PropertiesChanged',arg0='org.mpris.MediaPlayer2.Player'",
         on_properties_changed},
        {"type='signal',path='/org/mpris/MediaPlayer2',interface='org.mpris.MediaPlayer2.Player',member='Seeked'",
         on_seeked},
        {"type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',member='NameOwnerChanged',"
         "arg0namespace='org.mpris.MediaPlayer2'",
         on_name_owner_changed},
    };
    int r = 0;
    for (size_t i = 0; i < sizeof matches / sizeof *matches && r >= 0; ++i)
        r = sd_bus_add_match(resident->bus, NULL, matches[i].match, matches[i].handler, resident);
    // Subscribed first, so that a player that comes meanwhile is heard.
    char **names = NULL;
    if (r >= 0)
        r = mpris_list_players(resident->bus, &names);
    for (size_t i = 0; r >= 0 && names && names[i]; ++i) {
        const char *owner = NULL;
        sd_bus_creds *creds = NULL;
        Player *player = by_name(resident, names[i]) ? NULL : add_player(resident, names[i]);
        if (player && sd_bus_get_name_creds(resident->bus, names[i], SD_BUS_CREDS_UNIQUE_NAME, &creds) >= 0
            && sd_bus_creds_get_unique_name(creds, &owner) >= 0)
            player->owner = strdup(owner);
        sd_bus_creds_unref(creds);
        if (player)
            player->stale = true;
    }
    for (size_t i = 0; names && names[i]; ++i)
        free(names[i]);
    free(names);
    if (r >= 0)
        r = settle(resident);
    resident->changed = false;
    return r;
}

static bool flushed(void)
{
    if (fflush(stdout) == 0 && !ferror(stdout))
        return true;
    fprintf(stderr, "mpris-bridge: cannot write the output: %s\n", strerror(errno));
    return false;
}

int resident_run(sd_bus *bus)
{
    Resident resident = {bus, NULL, false, first_artwork_tag()};
    int r = start(&resident);
    char request[REQUEST_MAX + 1];
    size_t held = 0;
    bool overlong = false;
    bool input_open = true;
    while (r >= 0 && input_open) {
        while ((r = sd_bus_process(bus, NULL)) > 0) {
        }
        if (r >= 0)
            r = settle(&resident);
        if (r < 0)
            break;
        if (resident.changed) {
            resident.changed = false;
            fputs("\"changed\"\n", stdout);
            if (!flushed()) {
                r = -EPIPE;
                break;
            }
        }

        struct pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {sd_bus_get_fd(bus), (short)sd_bus_get_events(bus), 0}};
        uint64_t until = UINT64_MAX;
        int timeout = -1;
        if (sd_bus_get_timeout(bus, &until) > 0 && until != UINT64_MAX) {
            const uint64_t now = monotonic_usec();
            timeout = until <= now ? 0 : (int)((until - now + 999) / 1000);
        }
        if (poll(fds, 2, timeout) < 0) {
            if (errno == EINTR)
                continue;
            r = -errno;
            break;
        }
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        const ssize_t got = read(STDIN_FILENO, request + held, sizeof request - 1 - held);
        if (got <= 0) {
            input_open = got < 0 && (errno == EINTR || errno == EAGAIN);
            continue;
        }
        held += (size_t)got;
        char *line = request;
        char *end;
        while ((end = memchr(line, '\n', held - (size_t)(line - request)))) {
            *end = '\0';
            if (overlong)
                overlong = false;
            else
                r = handle(&resident, line);
            if (r >= 0 && !flushed())
                r = -EPIPE;
            if (r < 0)
                break;
            line = end + 1;
        }
        if (r < 0)
            break;
        held -= (size_t)(line - request);
        memmove(request, line, held);
        // A line that fills the buffer is no request: it is dropped to its end.
        if (held == sizeof request - 1) {
            overlong = true;
            held = 0;
        }
    }
    while (resident.players) {
        Player *next = resident.players->next;
        player_free(resident.players);
        resident.players = next;
    }
    if (r == -EPIPE)
        return 5;
    if (r < 0) {
        fprintf(stderr, "mpris-bridge: lost the session bus: %s\n", strerror(-r));
        return 2;
    }
    return 0;
}
