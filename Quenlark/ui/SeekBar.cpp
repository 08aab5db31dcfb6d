#include "Quenlark/ui/SeekBar.h"

#include <cmath>
#include <cstdint>

namespace quenlark {

QString SeekBar::clock(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    // Beyond 2^63 seconds the value cannot be truncated; such times read as the largest one.
    constexpr double limit = 9223372036854775807.0;
    const std::int64_t s = seconds >= limit ? INT64_MAX : static_cast<std::int64_t>(seconds);
    const std::int64_t m = (s % 3600) / 60;
    const std::int64_t r = s % 60;
    if (s < 3600)
        return QString::asprintf("%d:%02d", static_cast<int>(m), static_cast<int>(r));
    return QString::asprintf("%lld:%02d:%02d", static_cast<long long>(s / 3600), static_cast<int>(m),
                             static_cast<int>(r));
}

} // namespace quenlark
