/*
 * Computes symmetric Blackman window values and caches one window per size behind a mutex.
 */
#include "temporal_window.h"

#include <cmath>
#include <numbers>

namespace KeyFinder {

TemporalWindow::TemporalWindow(unsigned size) : _values(size) {
    const double pi = std::numbers::pi;
    // Dividing by size - 1 zeroes both ends and gives exactly 1 at the middle of an odd size such
    // as 5; size 1 divides by 1 instead of 0.
    const double n = size > 1 ? size - 1 : 1;
    for (unsigned i = 0; i < size; ++i)
        _values[i] = 0.42 - 0.5 * std::cos(2.0 * pi * i / n) + 0.08 * std::cos(4.0 * pi * i / n);
}

const TemporalWindow& TemporalWindowFactory::getTemporalWindow(unsigned size) {
    std::lock_guard lock(_mutex);
    auto& slot = _windows[size];
    if (!slot)
        slot = std::make_unique<TemporalWindow>(size);
    return *slot;
}

} // namespace KeyFinder
