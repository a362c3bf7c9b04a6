/*
 * Chooses the timer resolution to request, in 100-ns units.
 */
#include "platform/timer_resolution.h"

#include <algorithm>

namespace platform {

std::uint32_t desiredResolution(std::uint32_t finest) {
    constexpr std::uint32_t oneMillisecond = 10000;
    if (finest == 0)
        finest = oneMillisecond;
    // Finest 5000 (0.5 ms) gives 10000 (1 ms); finest 156250 (15.625 ms) stays 156250; 0 gives
    // 10000.
    return std::max(finest, oneMillisecond);
}

} // namespace platform
