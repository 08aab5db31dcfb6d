#pragma once

#include "bytes.h"

// Appends the bytes that `length` bytes of `text` stand for, with each %XX
// escape replaced by its byte; false on a malformed escape or when the
// result would pass `limit` bytes.
bool percent_decode(const char *text, size_t length, Bytes *out, size_t limit);
