/*
 * Declares the Blackman analysis window and a factory that builds each size once and returns
 * references to the shared copy.
 */
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace KeyFinder {

// Blackman window applied to every analysis frame.
class TemporalWindow {
public:
    explicit TemporalWindow(unsigned size);
    const std::vector<double>& values() const { return _values; }

private:
    std::vector<double> _values;
};

class TemporalWindowFactory {
public:
    const TemporalWindow& getTemporalWindow(unsigned size);

private:
    std::mutex _mutex;
    // Each size maps to one heap window whose address stays fixed for the factory's life.
    std::map<unsigned, std::unique_ptr<TemporalWindow>> _windows;
};

} // namespace KeyFinder
