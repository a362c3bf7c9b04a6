/*
 * Stores analysed hops as rows, checking sizes and indices on entry. collapseToOneHop averages
 * each band over the rows, so band values 2 and 4 give 3; a segment's key is taken from that mean.
 */
#include "chromagram.h"

#include "constants.h"
#include "exception.h"

namespace KeyFinder {

unsigned Chromagram::getBands() const {
    return BANDS;
}

double Chromagram::getMagnitude(unsigned hop, unsigned band) const {
    if (hop >= _hops.size() || band >= BANDS)
        throw Exception("chromagram index out of range");
    return _hops[hop][band];
}

void Chromagram::append(const std::vector<double>& hop) {
    // Every row must hold exactly BANDS values so that the mean can index every band.
    if (hop.size() != BANDS)
        throw Exception("a chromagram hop holds 72 bands");
    _hops.push_back(hop);
}

std::vector<double> Chromagram::collapseToOneHop() const {
    std::vector<double> mean(BANDS, 0.0);
    if (_hops.empty())
        return mean;
    for (const auto& hop : _hops)
        for (unsigned b = 0; b < BANDS; ++b)
            mean[b] += hop[b];
    for (auto& value : mean)
        value /= static_cast<double>(_hops.size());
    return mean;
}

} // namespace KeyFinder
