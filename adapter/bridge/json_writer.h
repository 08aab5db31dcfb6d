#pragma once

#include <stdio.h>

// JSON output without a document model: callers write keys and values in order.

// A quoted string; control characters, quotes and backslashes are escaped and
// every invalid UTF-8 sequence becomes U+FFFD.
void json_write_string(FILE *out, const char *text, size_t length);

// The shortest form that reads back as the same double; `null` for NaN and
// infinities, which JSON cannot carry.
void json_write_number(FILE *out, double value);
