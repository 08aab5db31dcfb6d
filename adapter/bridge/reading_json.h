#pragma once

#include "mpris.h"

#include <stdio.h>

// One reading as the bridge prints it: a JSON object on one line. Its
// position is moved to the whole second of its timestamp. `artwork` is the
// cover's Base64 text, written as it is; NULL for none. `artwork_tag`, when
// not NULL, names the cover (resident answers only), whether or not its text
// is written.
void reading_json_write(FILE *out, const PlayerReading *reading, const char *artwork, size_t artwork_length,
                        const char *artwork_tag);
