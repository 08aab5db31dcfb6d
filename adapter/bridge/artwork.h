#pragma once

#include "bytes.h"

// Covers are bounded: anything bigger counts as no artwork.
#define ARTWORK_MAX_BYTES ((size_t)10 * 1024 * 1024)

// The cover bytes behind an MPRIS art address (file://, data: or http(s)://);
// false when there are none to be had.
bool artwork_load(const char *address, Bytes *out);

// The local path of a file:// address, percent-decoded; NULL for any other
// address or a remote host. The caller frees it.
char *artwork_file_path(const char *address);

// The bytes inside a data: address.
bool artwork_data_address(const char *address, Bytes *out);

// The Base64 text inside a data: address, when the bridge would write its
// bytes back as exactly that text: a cover passed on as it came, without
// decoding and encoding it on every reading. The text lies within `address`.
bool artwork_data_base64(const char *address, const char **text, size_t *length);

// The cover behind `address` as standard padded Base64: a data: cover
// already in that form is passed on as it came (`text` then lies within
// `address`), anything else is loaded and encoded into `*owned`, which the
// caller frees. False when there is no cover to be had.
bool artwork_base64(const char *address, const char **text, size_t *length, char **owned);

// The address to fetch for a web address: Spotify's open.spotify.com/image/ID
// answers only as i.scdn.co/image/ID. NULL when it is not http(s). The caller frees it.
char *artwork_web_address(const char *address);
