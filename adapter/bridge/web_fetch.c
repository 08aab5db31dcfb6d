/*
 * Downloads a web resource into memory through libcurl functions that are looked up by name at run
 * time. web_fetch sets up one transfer, and while easy_perform runs, the library hands each
 * arriving piece to collect, which reaches the growing body and its limit through a Sink. The body
 * is gathered locally, so the caller's out changes only after the whole transfer has succeeded.
 */
#include "web_fetch.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <stdlib.h>

#define CONNECT_TIMEOUT_MS 1000L
#define TOTAL_TIMEOUT_MS 2000L

typedef struct {
    Bytes *body;
    size_t limit;
} Sink;

static size_t collect(char *data, size_t size, size_t count, void *context)
{
    Sink *sink = context;
    // Returning less than was given aborts the transfer.
    return bytes_append(sink->body, data, size * count, sink->limit) ? size * count : 0;
}

bool web_fetch(const char *address, size_t limit, Bytes *out)
{
    void *library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return false;
    CURL *(*easy_init)(void) = (CURL * (*)(void)) dlsym(library, "curl_easy_init");
    CURLcode (*easy_setopt)(CURL *, CURLoption, ...) = (CURLcode(*)(CURL *, CURLoption, ...))dlsym(library, "curl_easy_setopt");
    CURLcode (*easy_perform)(CURL *) = (CURLcode(*)(CURL *))dlsym(library, "curl_easy_perform");
    void (*easy_cleanup)(CURL *) = (void (*)(CURL *))dlsym(library, "curl_easy_cleanup");
    // A single missing symbol leaves curl NULL, so an incomplete library ends like a failed start.
    CURL *curl = easy_init && easy_setopt && easy_perform && easy_cleanup ? easy_init() : NULL;
    if (!curl) {
        dlclose(library);
        return false;
    }

    Bytes body = {0};
    Sink sink = {&body, limit};
    easy_setopt(curl, CURLOPT_URL, address);
    easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    easy_setopt(curl, CURLOPT_MAXREDIRS, 3L);
    easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, CONNECT_TIMEOUT_MS);
    easy_setopt(curl, CURLOPT_TIMEOUT_MS, TOTAL_TIMEOUT_MS);
    // Refuses a body whose announced size is over the limit before it is read; collect stops those
    // that announce none.
    easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t)limit);
    easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    const bool ok = easy_perform(curl) == CURLE_OK;
    easy_cleanup(curl);
    dlclose(library);

    if (!ok) {
        bytes_free(&body);
        return false;
    }
    *out = body;
    return true;
}
