#pragma once

#include "bytes.h"

// Fetches an http(s) address with a short time-out; false on any failure, a
// status other than 2xx, or a body over `limit` bytes. libcurl is loaded only
// here, on first use, so that readings without a web cover never pay for it.
bool web_fetch(const char *address, size_t limit, Bytes *out);
