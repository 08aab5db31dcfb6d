#include "anchor.h"

#include <math.h>

int64_t anchor_position_at(Anchor anchor, double rate, struct timespec now)
{
    const double passed_usec = (double)(now.tv_sec - anchor.at.tv_sec) * 1e6
        + (double)(now.tv_nsec - anchor.at.tv_nsec) / 1e3;
    const double position = (double)anchor.position_usec + passed_usec * rate;
    if (!(position > 0))
        return 0;
    return position >= 9223372036854775807.0 ? INT64_MAX : (int64_t)position;
}

bool anchor_holds(Anchor anchor, double rate, Anchor live)
{
    const double drift = (double)live.position_usec - (double)anchor_position_at(anchor, rate, live.at);
    return fabs(drift) <= ANCHOR_TOLERANCE_USEC;
}
