#pragma once

#include "bytes.h"

// Covers fetched from the web, kept on disk by address under
// $XDG_CACHE_HOME/quenlark/artwork so that polling fetches each one once.
// A failed fetch is remembered for a while too, so that an unreachable
// address does not cost a time-out on every reading.

typedef enum {
    ARTWORK_NOT_CACHED,
    ARTWORK_CACHED,
    ARTWORK_CACHED_FAILURE,
} ArtworkCacheLookup;

ArtworkCacheLookup artwork_cache_read(const char *address, Bytes *out);

// Stores the cover of `address`, or its failure when `cover` is NULL. Best
// effort: a cache that cannot be written only costs a later fetch.
void artwork_cache_write(const char *address, const Bytes *cover);
