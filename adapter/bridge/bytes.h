#pragma once

#include <stdbool.h>
#include <stddef.h>

// An owned run of bytes, with room for `capacity`.
typedef struct {
    unsigned char *data;
    size_t length;
    size_t capacity;
} Bytes;

// Appends, growing geometrically so that appending byte by byte stays linear;
// false when memory runs out or the result would pass `limit` bytes (the
// bytes then stay as they were).
bool bytes_append(Bytes *bytes, const void *data, size_t length, size_t limit);

// Makes room for `length` more bytes without adding any, when the result
// stays within `limit`.
bool bytes_reserve(Bytes *bytes, size_t length, size_t limit);

void bytes_free(Bytes *bytes);
