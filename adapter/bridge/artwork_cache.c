/*
 * Keeps fetched covers, and recent failures to fetch one, as files in the user's cache folder. An
 * address is hashed to a file name, and the address stored inside the file confirms the match on
 * reading. Writing creates the folder, puts the entry in place by renaming and then prunes the
 * folder. Trouble with the disk or memory is not reported: a read counts as not cached and a write
 * is dropped.
 */
#include "artwork_cache.h"

#include "artwork.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

// Entries beyond this many are pruned, oldest first.
#define CACHE_MAX_ENTRIES 64
// How long a failed fetch is not retried.
#define FAILURE_SECONDS 60

// Each entry holds the address, a newline, then the cover (none for a failure),
// so that two addresses with the same hash never share a cover.

static char *cache_folder(void)
{
    // Only absolute paths are taken, so an empty or relative XDG_CACHE_HOME falls back to HOME.
    // With neither usable the result is NULL. The caller frees the folder.
    const char *base = getenv("XDG_CACHE_HOME");
    const char *home = getenv("HOME");
    char *folder = NULL;
    if (base && base[0] == '/') {
        if (asprintf(&folder, "%s/quenlark/artwork", base) < 0)
            return NULL;
    } else if (home && home[0] == '/') {
        if (asprintf(&folder, "%s/.cache/quenlark/artwork", home) < 0)
            return NULL;
    }
    return folder;
}

static bool make_folders(char *path)
{
    // Cuts the path at each slash in turn, so "/a/b/c" makes /a, then /a/b, then the whole once no
    // slash is left. The path must be writable and is whole again on return. Starting at path + 1
    // skips the leading slash.
    for (char *slash = strchr(path + 1, '/');; slash = strchr(slash + 1, '/')) {
        if (slash)
            *slash = '\0';
        const bool ok = mkdir(path, 0700) == 0 || errno == EEXIST;
        if (slash)
            *slash = '/';
        if (!ok)
            return false;
        if (!slash)
            return true;
    }
}

// FNV-1a: enough to spread addresses over file names; the stored address decides.
static char *entry_path(const char *folder, const char *address)
{
    uint64_t hash = 14695981039346656037ull;
    for (const unsigned char *c = (const unsigned char *)address; *c; ++c)
        hash = (hash ^ *c) * 1099511628211ull;
    char *path = NULL;
    // Always 16 hex digits with leading zeros; prune() recognises entries by that length.
    if (asprintf(&path, "%s/%016" PRIx64, folder, hash) < 0)
        return NULL;
    return path;
}

ArtworkCacheLookup artwork_cache_read(const char *address, Bytes *out)
{
    char *folder = cache_folder();
    char *path = folder ? entry_path(folder, address) : NULL;
    free(folder);
    FILE *file = path ? fopen(path, "rbe") : NULL;
    free(path);
    if (!file)
        return ARTWORK_NOT_CACHED;

    ArtworkCacheLookup lookup = ARTWORK_NOT_CACHED;
    const size_t address_length = strlen(address);
    char *stored = malloc(address_length + 1);
    struct stat info;
    // One byte beyond the address is read to check for the newline, which rejects an entry whose
    // longer address merely begins with this one.
    if (stored && fstat(fileno(file), &info) == 0 && fread(stored, 1, address_length + 1, file) == address_length + 1
        && memcmp(stored, address, address_length) == 0 && stored[address_length] == '\n') {
        // Cannot wrap, since the read above proved that many bytes exist. A 40-character address
        // in a file of 1041 bytes leaves a cover of 1000.
        const size_t cover_length = (size_t)info.st_size - address_length - 1;
        if (cover_length == 0) {
            // A failure aged 59 seconds still counts; at 60 the address is fetched again and the
            // entry overwritten. Covers do not expire by age.
            if (time(NULL) - info.st_mtime < FAILURE_SECONDS)
                lookup = ARTWORK_CACHED_FAILURE;
        } else if (cover_length <= ARTWORK_MAX_BYTES) {
            Bytes cover = {malloc(cover_length), cover_length, cover_length};
            if (cover.data && fread(cover.data, 1, cover_length, file) == cover_length) {
                *out = cover;
                lookup = ARTWORK_CACHED;
            } else {
                bytes_free(&cover);
            }
        }
    }
    free(stored);
    fclose(file);
    return lookup;
}

static void prune(const char *folder)
{
    DIR *dir = opendir(folder);
    if (!dir)
        return;
    struct {
        char name[64];
        time_t mtime;
    } entries[CACHE_MAX_ENTRIES + 1];
    size_t count = 0;
    for (struct dirent *entry; (entry = readdir(dir));) {
        struct stat info;
        // Skips ".", ".." and the temporary files, whose names have 11 characters.
        if (strlen(entry->d_name) != 16 || fstatat(dirfd(dir), entry->d_name, &info, 0) != 0)
            continue;
        snprintf(entries[count].name, sizeof entries[count].name, "%s", entry->d_name);
        entries[count].mtime = info.st_mtime;
        // The array has room for one entry more than may stay. As soon as the 65th is in, the
        // oldest is deleted and the last one moves into its place, so any number of files fits.
        // Age counts from the writing, as reading does not change mtime.
        if (++count > CACHE_MAX_ENTRIES) {
            size_t oldest = 0;
            for (size_t i = 1; i < count; ++i)
                if (entries[i].mtime < entries[oldest].mtime)
                    oldest = i;
            unlinkat(dirfd(dir), entries[oldest].name, 0);
            entries[oldest] = entries[--count];
        }
    }
    closedir(dir);
}

// A NULL cover records a failure: the file then ends after the newline, which artwork_cache_read()
// takes as one.
void artwork_cache_write(const char *address, const Bytes *cover)
{
    char *folder = cache_folder();
    if (!folder || !make_folders(folder)) {
        free(folder);
        return;
    }
    char *path = entry_path(folder, address);
    char *temporary = NULL;
    if (path && asprintf(&temporary, "%s/.tmp-XXXXXX", folder) >= 0) {
        // Written aside and renamed, so that a reader never sees half an entry.
        const int fd = mkostemp(temporary, O_CLOEXEC);
        FILE *file = fd >= 0 ? fdopen(fd, "wb") : NULL;
        bool ok = file && fprintf(file, "%s\n", address) >= 0
            && (!cover || fwrite(cover->data, 1, cover->length, file) == cover->length);
        // fclose() comes before ok so that the file is closed even after a failed write; it also
        // reports errors in flushing the buffer.
        ok = file && fclose(file) == 0 && ok;
        // Once fdopen() succeeds, fclose() closes the descriptor too; only when it fails is the
        // descriptor closed here.
        if (!file && fd >= 0)
            close(fd);
        // The temporary file lies in the same folder, so the rename stays within one file system
        // and replaces an older entry in one step.
        if (!ok || rename(temporary, path) != 0)
            unlink(temporary);
        prune(folder);
    }
    free(temporary);
    free(path);
    free(folder);
}
