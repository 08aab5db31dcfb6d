#pragma once

#include <stdbool.h>
#include <stdint.h>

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
