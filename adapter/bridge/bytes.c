/*
 * Grows a heap buffer under a ceiling passed with each call: bytes_append lets bytes_reserve make
 * room, then copies. A Bytes must start zeroed or hold a malloc-family block, since realloc and
 * free act on its pointer.
 */
#include "bytes.h"

#include <stdlib.h>
#include <string.h>

bool bytes_reserve(Bytes *bytes, size_t length, size_t limit)
{
    /* Subtracting from `limit` instead of adding the lengths keeps this test from overflowing. */
    if (length > limit || bytes->length > limit - length)
        return false;
    const size_t needed = bytes->length + length;
    if (needed <= bytes->capacity)
        return true;
    size_t capacity = bytes->capacity < 64 ? 64 : bytes->capacity;
    /* With 64 held, 70 needed and a limit of 100, doubling would overshoot, so the capacity
       becomes 100. */
    while (capacity < needed)
        capacity = capacity > limit / 2 ? limit : capacity * 2;
    if (capacity > limit)
        capacity = limit;
    unsigned char *grown = realloc(bytes->data, capacity);
    if (!grown)
        return false;
    bytes->data = grown;
    bytes->capacity = capacity;
    return true;
}

bool bytes_append(Bytes *bytes, const void *data, size_t length, size_t limit)
{
    if (!bytes_reserve(bytes, length, limit))
        return false;
    if (length > 0)
        memcpy(bytes->data + bytes->length, data, length);
    bytes->length += length;
    return true;
}

void bytes_free(Bytes *bytes)
{
    free(bytes->data);
    bytes->data = NULL;
    bytes->length = 0;
    bytes->capacity = 0;
}
