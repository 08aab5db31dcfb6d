/*
 * Turns split words into a Request by trying each command with its exact word count, and maps a
 * failed player call to a message and a status. Numbers are range-checked during the match, so a
 * bad one makes the whole request fail.
 */
#include "request.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

const char *const request_commands[6] = {"Play", "Pause", "PlayPause", "Stop", "Next", "Previous"};

// A decimal integer in [0, max] and nothing else.
static bool parse_count(const char *text, int64_t max, int64_t *value)
{
    // strtoull alone would skip leading blanks and accept a sign, so the first character must be a
    // digit; this also rejects an empty string.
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

bool request_parse(int count, char *const *words, Request *request)
{
    const char *command = count > 0 ? words[0] : "";
    *request = (Request){REQUEST_GET, false, 0};
    if (strcmp(command, "get") == 0 && (count == 1 || (count == 2 && strcmp(words[1], "--allow-missing-title") == 0))) {
        request->allow_missing_title = count == 2;
        return true;
    }
    // The bound of 5 keeps the number a valid index into request_commands.
    if (strcmp(command, "send") == 0 && count == 2 && parse_count(words[1], 5, &request->number)) {
        request->kind = REQUEST_SEND;
        return true;
    }
    if (strcmp(command, "seek") == 0 && count == 2 && parse_count(words[1], INT64_MAX, &request->number)) {
        request->kind = REQUEST_SEEK;
        return true;
    }
    if (strcmp(command, "test") == 0 && count == 1) {
        request->kind = REQUEST_TEST;
        return true;
    }
    if (strcmp(command, "stream") == 0 && count == 1) {
        request->kind = REQUEST_STREAM;
        return true;
    }
    return false;
}

int request_refused(const char *player, const char *method, const sd_bus_error *error, int r)
{
    // Without a D-Bus error set, the text comes from `r`, a negative errno.
    fprintf(stderr, "mpris-bridge: %s refused %s: %s\n", player, method,
            sd_bus_error_is_set(error) ? error->message : strerror(-r));
    return r == -ETIMEDOUT ? EXIT_NO_ANSWER : EXIT_REFUSED;
}
