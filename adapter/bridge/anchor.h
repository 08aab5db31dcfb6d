#pragma once

#include <stdbool.h>
#include <stdint.h>
#include <time.h>

// A steady play reads the same: the position is told as where it stood at
// the last change (of the item, the status, the rate, or a jump), and that
// anchor stays while the live position agrees with it.

// How far the live position may stray from its anchor before it counts as a jump.
#define ANCHOR_TOLERANCE_USEC (250 * 1000)

typedef struct {
    int64_t position_usec;
    struct timespec at; // CLOCK_REALTIME
} Anchor;

// Where the anchored position stands at `now`, moving at `rate` (0 when not
// playing); never before 0.
int64_t anchor_position_at(Anchor anchor, double rate, struct timespec now);

// Whether the live position, read at `live.at`, agrees with the anchor.
bool anchor_holds(Anchor anchor, double rate, Anchor live);
