#pragma once

#include <vector>

namespace KeyFinder {

// Hops x 72 band magnitudes, one row per analysed frame.
class Chromagram {
public:
    unsigned getHops() const { return static_cast<unsigned>(_hops.size()); }
    unsigned getBands() const;
    double getMagnitude(unsigned hop, unsigned band) const;
    void append(const std::vector<double>& hop);
    // Per-band mean over all hops; zeros when there are none.
    std::vector<double> collapseToOneHop() const;

private:
    std::vector<std::vector<double>> _hops;
};

} // namespace KeyFinder
