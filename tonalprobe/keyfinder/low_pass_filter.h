#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace KeyFinder {

// Linear-phase FIR: an ideal low-pass response brought to the time domain,
// centred and shaped by a Hamming window, scaled to unity gain at DC.
class LowPassFilter {
public:
    LowPassFilter(unsigned order, unsigned frameRate, double cornerFrequency);
    const std::vector<double>& taps() const { return _taps; }
    unsigned delay() const { return _order / 2; }

private:
    unsigned _order;
    std::vector<double> _taps;
};

// Designs each filter once and hands out the shared copy.
class LowPassFilterFactory {
public:
    const LowPassFilter& getLowPassFilter(unsigned order, unsigned frameRate, double cornerFrequency);

private:
    std::mutex _mutex;
    std::map<std::tuple<unsigned, unsigned, double>, std::unique_ptr<LowPassFilter>> _filters;
};

} // namespace KeyFinder
