/*
 * Builds Hamming-windowed sinc low-pass taps and caches one filter per order, sample rate and
 * corner frequency under a mutex.
 */
#include "low_pass_filter.h"

#include <cmath>
#include <numbers>
#include <tuple>

namespace KeyFinder {

LowPassFilter::LowPassFilter(unsigned order, unsigned frameRate, double cornerFrequency) : _order(order) {
    const double pi = std::numbers::pi;
    // Cut-off as a fraction of the sample rate; above Nyquist the ideal
    // response passes everything.
    const double cutoff = std::min(cornerFrequency / frameRate, 0.5);
    const unsigned size = order + 1;
    const double centre = order / 2.0;
    _taps.resize(size);
    double sum = 0.0;
    for (unsigned i = 0; i < size; ++i) {
        const double t = i - centre;
        // At t == 0 the sinc's limit is used: a 4410 Hz corner at 44100 Hz gives cutoff 0.1 and a
        // centre tap of 0.2 before windowing.
        const double ideal = t == 0.0 ? 2.0 * cutoff : std::sin(2.0 * pi * cutoff * t) / (pi * t);
        const double hamming = 0.54 - 0.46 * std::cos(2.0 * pi * i / order);
        _taps[i] = ideal * hamming;
        sum += _taps[i];
    }
    // Dividing by the sum makes the taps add to 1, so a constant input passes at unity gain.
    for (auto& tap : _taps)
        tap /= sum;
}

const LowPassFilter& LowPassFilterFactory::getLowPassFilter(unsigned order, unsigned frameRate,
                                                            double cornerFrequency) {
    std::lock_guard lock(_mutex);
    // Each filter lives in its own heap object that is never erased, so returned references stay
    // valid while the factory lives.
    auto& slot = _filters[std::make_tuple(order, frameRate, cornerFrequency)];
    if (!slot)
        slot = std::make_unique<LowPassFilter>(order, frameRate, cornerFrequency);
    return *slot;
}

} // namespace KeyFinder
