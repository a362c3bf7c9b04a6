#pragma once

#include "player/audio_feeds.h"

#include <vector>

// Turns the newest `fftSize` mono samples into smoothed band magnitudes:
// windowed FFT, per bin 20*log10(|X| / (N/2) + 1e-12) dB, bins averaged per
// log-spaced band, floor..ceiling mapped to 0..1, then attack/release.
class SpectrumAnalyzer {
public:
    explicit SpectrumAnalyzer(const SpectrumSettings& settings = {}, int sampleRate = 44100);
    ~SpectrumAnalyzer();
    SpectrumAnalyzer(const SpectrumAnalyzer&) = delete;
    SpectrumAnalyzer& operator=(const SpectrumAnalyzer&) = delete;

    // `window` holds exactly fftSize samples, oldest first.
    SpectrumFrame analyze(const float* window);
    void reset();

    // Band edges in Hz: bands + 1 values from the lowest to the highest.
    static std::vector<double> bandEdges(const SpectrumSettings& settings);
    const SpectrumSettings& settings() const { return _settings; }

private:
    SpectrumSettings _settings;
    int _sampleRate;
    std::vector<float> _window;
    std::vector<std::pair<int, int>> _bandBins; // [first, last] bin per band
    std::vector<float> _smoothed;
    float* _in = nullptr;
    void* _out = nullptr; // fftwf_complex*
    void* _plan = nullptr; // fftwf_plan
};
