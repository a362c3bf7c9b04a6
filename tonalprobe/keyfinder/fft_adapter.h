#pragma once

#include <fftw3.h>

namespace KeyFinder {

// Real forward transform of a fixed size. Planning goes through one lock:
// FFTW's planner is not thread-safe, its execution is.
class FftAdapter {
public:
    explicit FftAdapter(unsigned size);
    ~FftAdapter();
    FftAdapter(const FftAdapter&) = delete;
    FftAdapter& operator=(const FftAdapter&) = delete;

    unsigned size() const { return _size; }
    unsigned binCount() const { return _size / 2 + 1; }
    double* input() { return _input; }
    // Transforms input() and fills `magnitudes` (binCount() values).
    void magnitudes(double* magnitudes);

private:
    unsigned _size;
    double* _input = nullptr;
    fftw_complex* _output = nullptr;
    fftw_plan _plan = nullptr;
};

} // namespace KeyFinder
