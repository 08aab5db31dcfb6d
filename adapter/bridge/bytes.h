#pragma once

#include <stdbool.h>
#include <stddef.h>

// An owned run of bytes.
typedef struct {
    unsigned char *data;
    size_t length;
} Bytes;

// Appends, growing as needed; false when memory runs out or the result would
// pass `limit` bytes (the bytes then stay as they were).
bool bytes_append(Bytes *bytes, const void *data, size_t length, size_t limit);
void bytes_free(Bytes *bytes);
