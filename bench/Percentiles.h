#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace quenlark::bench {

// The sample at fraction `p` (0 to 1) of the sorted samples, nearest rank; `values` must not be empty.
inline double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5))];
}

} // namespace quenlark::bench
