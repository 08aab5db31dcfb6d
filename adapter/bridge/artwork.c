#include "artwork.h"

#include "artwork_cache.h"
#include "base64.h"
#include "percent.h"
#include "web_fetch.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

// Ignores case, as URL schemes and host names do. A text shorter than the prefix fails at its
// terminating zero.
static bool has_prefix(const char *text, const char *prefix)
{
    return strncasecmp(text, prefix, strlen(prefix)) == 0;
}

char *artwork_file_path(const char *address)
{
    if (!has_prefix(address, "file://"))
        return NULL;
    const char *rest = address + strlen("file://");
    // Skips the host but keeps the slash after it, which the next check needs. Any other host
    // leaves something before the slash and is refused.
    if (has_prefix(rest, "localhost/"))
        rest += strlen("localhost");
    if (rest[0] != '/')
        return NULL;
    // Query and fragment are cut before decoding, so an encoded %3F or %23 stays part of the file
    // name: "/a%20b.jpg?x" becomes "/a b.jpg". A decoded zero byte is refused because it would end
    // the path early.
    const size_t length = strcspn(rest, "?#");
    Bytes path = {0};
    if (!percent_decode(rest, length, &path, 4096) || memchr(path.data, '\0', path.length)
        || !bytes_append(&path, "", 1, 4097)) {
        bytes_free(&path);
        return NULL;
    }
    return (char *)path.data;
}

// The payload of a data: address and whether its header says Base64.
static const char *data_payload(const char *address, bool *base64)
{
    if (!has_prefix(address, "data:"))
        return NULL;
    const char *comma = strchr(address, ',');
    if (!comma)
        return NULL;
    // The length check keeps the look back over seven characters inside the header; with "data:,x"
    // the header is empty and nothing is compared.
    const size_t header_length = (size_t)(comma - address) - strlen("data:");
    *base64 = header_length >= 7 && strncasecmp(comma - 7, ";base64", 7) == 0;
    return comma + 1;
}

bool artwork_data_address(const char *address, Bytes *out)
{
    bool base64;
    const char *payload = data_payload(address, &base64);
    if (!payload)
        return false;
    Bytes decoded = {0};
    // Base64 text is about a third longer than its bytes, so a cover of 10 MiB needs some 13.3 MiB
    // here; hence the double limit. Data that is not Base64 is held to the single limit below.
    bool ok = percent_decode(payload, strlen(payload), &decoded, ARTWORK_MAX_BYTES * 2);
    if (ok && base64) {
        Bytes image = {0};
        ok = base64_decode((const char *)decoded.data, decoded.length, &image, ARTWORK_MAX_BYTES);
        bytes_free(&decoded);
        // Takes over the decoded image even after a failure, so that one bytes_free() below covers
        // both cases.
        decoded = image;
    } else if (ok && decoded.length > ARTWORK_MAX_BYTES) {
        ok = false;
    }
    if (!ok || decoded.length == 0) {
        bytes_free(&decoded);
        return false;
    }
    *out = decoded;
    return true;
}

// Passes only on text that is Base64, canonical and within the size limit once decoded. The result
// points into the address and must not be freed or outlive it.
bool artwork_data_base64(const char *address, const char **text, size_t *length)
{
    bool base64;
    const char *payload = data_payload(address, &base64);
    if (!payload || !base64)
        return false;
    // Canonical Base64 holds no '%', so percent decoding would leave it as it is.
    const size_t payload_length = strlen(payload);
    size_t decoded_length;
    if (!base64_is_canonical(payload, payload_length, &decoded_length) || decoded_length == 0
        || decoded_length > ARTWORK_MAX_BYTES)
        return false;
    *text = payload;
    *length = payload_length;
    return true;
}

char *artwork_web_address(const char *address)
{
    static const char spotify[] = "https://open.spotify.com/image/";
    if (has_prefix(address, spotify)) {
        const char *id = address + strlen(spotify);
        char *rewritten = malloc(strlen("https://i.scdn.co/image/") + strlen(id) + 1);
        if (rewritten)
            sprintf(rewritten, "https://i.scdn.co/image/%s", id);
        return rewritten;
    }
    if (has_prefix(address, "http://") || has_prefix(address, "https://"))
        return strdup(address);
    return NULL;
}

// Reads a regular file of at most ARTWORK_MAX_BYTES.
static bool read_file(const char *path, Bytes *out)
{
    // O_NONBLOCK keeps the open from hanging on a named pipe. The checks then use the open
    // descriptor, so they apply to the very file that is read.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info;
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0
        && (size_t)info.st_size <= ARTWORK_MAX_BYTES;
    Bytes bytes = {0};
    unsigned char chunk[65536];
    while (ok) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got == 0)
            break;
        // The limit applies again while reading, as the file may have grown since fstat().
        ok = got > 0 && bytes_append(&bytes, chunk, (size_t)got, ARTWORK_MAX_BYTES);
    }
    close(fd);
    if (!ok || bytes.length == 0) {
        bytes_free(&bytes);
        return false;
    }
    *out = bytes;
    return true;
}

static bool load_web(const char *address, Bytes *out)
{
    char *web = artwork_web_address(address);
    if (!web)
        return false;
    // The rewritten address is the cache key. A remembered failure skips the fetch and returns
    // false.
    ArtworkCacheLookup cached = artwork_cache_read(web, out);
    bool ok = cached == ARTWORK_CACHED;
    if (cached == ARTWORK_NOT_CACHED) {
        ok = web_fetch(web, ARTWORK_MAX_BYTES, out) && out->length > 0;
        // A failed or empty fetch is stored as well, as an entry without a cover, so that it is
        // not repeated on every reading.
        artwork_cache_write(web, ok ? out : NULL);
        if (!ok)
            bytes_free(out);
    }
    free(web);
    return ok;
}

bool artwork_load(const char *address, Bytes *out)
{
    if (has_prefix(address, "file:")) {
        char *path = artwork_file_path(address);
        const bool ok = path && read_file(path, out);
        free(path);
        return ok;
    }
    if (has_prefix(address, "data:"))
        return artwork_data_address(address, out);
    return load_web(address, out);
}

bool artwork_base64(const char *address, const char **text, size_t *length, char **owned)
{
    *owned = NULL;
    // Decoding and encoding a data: cover again cost more than the rest of a reading.
    if (artwork_data_base64(address, text, length))
        return true;
    Bytes artwork = {0};
    if (!artwork_load(address, &artwork))
        return false;
    FILE *out = open_memstream(owned, length);
    if (out) {
        base64_write(out, artwork.data, artwork.length);
        if (fclose(out) != 0) {
            free(*owned);
            *owned = NULL;
        }
    }
    bytes_free(&artwork);
    *text = *owned;
    return *owned != NULL;
}
