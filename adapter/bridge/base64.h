#pragma once

#include "bytes.h"

#include <stdio.h>

// Writes `length` bytes as standard padded Base64.
void base64_write(FILE *out, const unsigned char *data, size_t length);

// Decodes standard Base64, skipping white space and accepting missing padding;
// false on any other character.
bool base64_decode(const char *text, size_t length, Bytes *out, size_t limit);
