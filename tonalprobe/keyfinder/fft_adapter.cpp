/*
 * Owns the FFTW buffers and a plan for one transform size. Creation, destruction and the buffer
 * calls take the shared lock, while magnitudes() runs without it.
 */
#include "fft_adapter.h"

#include <cmath>
#include <mutex>
#include <new>

namespace KeyFinder {

namespace {
std::mutex& plannerMutex() {
    static std::mutex mutex;
    return mutex;
}
} // namespace

FftAdapter::FftAdapter(unsigned size) : _size(size) {
    std::lock_guard lock(plannerMutex());
    _input = fftw_alloc_real(size);
    _output = fftw_alloc_complex(size / 2 + 1);
    if (_input)
        _plan = fftw_plan_dft_r2c_1d(static_cast<int>(size), _input, _output, FFTW_ESTIMATE);
    // Any failed step frees whatever was obtained and throws std::bad_alloc, so a constructed
    // adapter holds all three.
    if (!_input || !_output || !_plan) {
        if (_plan)
            fftw_destroy_plan(_plan);
        fftw_free(_input);
        fftw_free(_output);
        throw std::bad_alloc();
    }
}

FftAdapter::~FftAdapter() {
    std::lock_guard lock(plannerMutex());
    fftw_destroy_plan(_plan);
    fftw_free(_input);
    fftw_free(_output);
}

void FftAdapter::magnitudes(double* magnitudes) {
    fftw_execute(_plan);
    for (unsigned k = 0; k < binCount(); ++k)
        magnitudes[k] = std::hypot(_output[k][0], _output[k][1]);
}

} // namespace KeyFinder
