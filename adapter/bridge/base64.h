#pragma once

#include "bytes.h"

#include <stdio.h>

// Writes `length` bytes as standard padded Base64.
void base64_write(FILE *out, const unsigned char *data, size_t length);

// Decodes standard Base64, skipping white space and accepting missing padding;
// false on any other character.
bool base64_decode(const char *text, size_t length, Bytes *out, size_t limit);

// Whether `text` is exactly what base64_write writes for the bytes it stands
// for (padded, no white space, unused bits zero), so that it can be passed
// on without decoding; their count goes to `decoded_length`.
bool base64_is_canonical(const char *text, size_t length, size_t *decoded_length);
