/*
 * Turns one block of mono samples into smoothed per-band levels, using a real FFT from FFTW. The
 * constructor does the fixed work once: the window table, the bin range of each band, and the FFTW
 * buffers and plan. analyze() then only windows, transforms and folds bins into bands. It carries
 * _smoothed from call to call until reset() zeroes it. Plans are made and destroyed under one
 * process-wide lock.
 */
#include "player/spectrum_analyzer.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {
// FFTW's planner is not thread-safe.
std::mutex& planMutex() {
    static std::mutex m;
    return m;
}
} // namespace

std::vector<double> SpectrumAnalyzer::bandEdges(const SpectrumSettings& s) {
    std::vector<double> edges(size_t(s.bands) + 1);
    // The edges are geometric. With 20 to 20000 Hz and 10 bands, each edge is about 1.995 times
    // the one before, so edge 1 lies near 39.9 Hz.
    const double ratio = std::log(s.maxFrequency / s.minFrequency);
    for (int i = 0; i <= s.bands; ++i)
        edges[size_t(i)] = s.minFrequency * std::exp(ratio * i / s.bands);
    return edges;
}

SpectrumAnalyzer::SpectrumAnalyzer(const SpectrumSettings& settings, int sampleRate)
    : _settings(settings), _sampleRate(sampleRate > 0 ? sampleRate : 44100) {
    const int n = _settings.fftSize;
    _window.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
        const double x = 2.0 * M_PI * i / (n - 1);
        _window[size_t(i)] = _settings.window == SpectrumSettings::Window::blackmanHarris
                                 ? float(0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x))
                                 : float(0.5 - 0.5 * std::cos(x));
    }
    // Bin k sits at k * binHz. For example, 44100 Hz and 2048 points give about 21.53 Hz per bin,
    // so a 20 to 39.9 Hz band covers bins ceil(0.93)=1 to ceil(1.85)-1=1.
    const double binHz = double(_sampleRate) / n;
    const int lastBin = n / 2;
    const auto edges = bandEdges(_settings);
    for (int b = 0; b < _settings.bands; ++b) {
        int first = int(std::ceil(edges[size_t(b)] / binHz));
        int last = int(std::ceil(edges[size_t(b) + 1] / binHz)) - 1;
        first = std::clamp(first, 0, lastBin);
        last = std::clamp(last, 0, lastBin);
        if (last < first) {
            // Narrower than a bin: the bin nearest the band's centre.
            const int centre = std::clamp(int(std::lround(std::sqrt(edges[size_t(b)] * edges[size_t(b) + 1]) / binHz)), 0, lastBin);
            first = last = centre;
        }
        _bandBins.emplace_back(first, last);
    }
    _smoothed.assign(size_t(_settings.bands), 0.0f);
    // Only planning and freeing take the lock; fftwf_execute in analyze() runs the finished plan
    // without it.
    std::lock_guard lock(planMutex());
    _in = fftwf_alloc_real(size_t(n));
    _out = fftwf_alloc_complex(size_t(n / 2 + 1));
    _plan = fftwf_plan_dft_r2c_1d(n, _in, static_cast<fftwf_complex*>(_out), FFTW_ESTIMATE);
}

SpectrumAnalyzer::~SpectrumAnalyzer() {
    std::lock_guard lock(planMutex());
    fftwf_destroy_plan(static_cast<fftwf_plan>(_plan));
    fftwf_free(_in);
    fftwf_free(_out);
}

void SpectrumAnalyzer::reset() { std::fill(_smoothed.begin(), _smoothed.end(), 0.0f); }

SpectrumFrame SpectrumAnalyzer::analyze(const float* samples) {
    const int n = _settings.fftSize;
    for (int i = 0; i < n; ++i)
        _in[i] = samples[i] * _window[size_t(i)];
    fftwf_execute(static_cast<fftwf_plan>(_plan));
    auto* out = static_cast<fftwf_complex*>(_out);
    const double half = n / 2.0;
    const double span = _settings.ceilingDb - _settings.floorDb;
    SpectrumFrame frame;
    frame.bands.resize(_settings.bands);
    for (int b = 0; b < _settings.bands; ++b) {
        const auto [first, last] = _bandBins[size_t(b)];
        double sum = 0;
        for (int k = first; k <= last; ++k) {
            const double mag = std::hypot(out[k][0], out[k][1]);
            // Each magnitude is scaled by N/2. The 1e-12 keeps log10 finite for an empty bin,
            // which then reads about -240 dB.
            sum += 20.0 * std::log10(mag / half + 1e-12);
        }
        const double db = sum / (last - first + 1);
        const float target = float(std::clamp((db - _settings.floorDb) / span, 0.0, 1.0));
        float& v = _smoothed[size_t(b)];
        // A rising level moves by the attack share of the gap and a falling one by the release
        // share; with attack 0.5, a level of 0.2 heading for 0.6 becomes 0.4.
        v += float(target > v ? _settings.attack : _settings.release) * (target - v);
        frame.bands[b] = v;
    }
    return frame;
}
