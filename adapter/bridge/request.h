#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <systemd/sd-bus.h>

// The status a request is answered with: the one-shot bridge's exit status,
// and the resident mode's "exitStatus".
enum {
    EXIT_USAGE = 1,
    EXIT_NO_BUS = 2,
    EXIT_NO_PLAYER = 3,
    EXIT_REFUSED = 4,
    EXIT_OUTPUT = 5,
    EXIT_NO_ANSWER = 6,
};

// What the bridge is asked, on its command line or as a line in resident mode.
typedef enum { REQUEST_GET, REQUEST_SEND, REQUEST_SEEK, REQUEST_TEST, REQUEST_STREAM } RequestKind;

typedef struct {
    RequestKind kind;
    bool allow_missing_title; // get
    int64_t number;           // send: the command 0-5; seek: microseconds
} Request;

// The Player method that each "send" number calls.
extern const char *const request_commands[6];

// The request that `words` make; false when they make none.
bool request_parse(int count, char *const *words, Request *request);

// Says on standard error that `player` refused `method` (the call's error, or
// errno `r`), and gives the status for it: a player that outlasted the call
// did not answer rather than refuse.
int request_refused(const char *player, const char *method, const sd_bus_error *error, int r);
