/*
 * Prints one player reading as a single-line JSON object, written piece by piece straight to the
 * stream. One `first` flag passes through the helpers, which choose the opening brace or a comma
 * from it, so fields can be left out freely. Absent strings, position, length and artwork give no
 * key, while playing and playbackRate are written for every reading.
 */
#include "reading_json.h"

#include "json_writer.h"

#include <string.h>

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

void reading_json_write(FILE *out, const PlayerReading *reading, const char *artwork, size_t artwork_length,
                        const char *artwork_tag)
{
    bool first = true;
    write_text(out, &first, "bundleIdentifier", reading->bundle_identifier);
    write_text(out, &first, "title", reading->title);
    write_text(out, &first, "artist", reading->artist);
    write_key(out, &first, "playing");
    fputs(reading->playing ? "true" : "false", out);

    const double rate = mpris_reading_rate(reading);
    if (reading->has_position) {
        // The timestamp carries whole seconds, so the position is moved to the
        // whole second next to the moment it was read.
        double elapsed = (double)reading->position_usec / 1e6;
        time_t second = reading->position_read_at.tv_sec;
        const double fraction = (double)reading->position_read_at.tv_nsec / 1e9;
        // At rate 1, 10.25 s read half a second into a second becomes 9.75 s at its start; 0.2 s
        // would turn negative, so it becomes 0.7 s at the next second. At rate 0 the position
        // stays put.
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

    if (artwork) {
        write_key(out, &first, "artworkData");
        fputc('"', out);
        // Base64 text needs no JSON escaping, and the explicit length means no terminator is
        // relied on.
        fwrite(artwork, 1, artwork_length, out);
        fputc('"', out);
    }
    write_text(out, &first, "artworkTag", artwork_tag);
    fputs("}\n", out);
}
