#pragma once

#include <cstddef>
#include <optional>
#include <vector>

// Tempo estimation in two stages: a spectral-flux series from a short-time
// Fourier transform of mono audio at 11025 Hz, then the beat period found in
// that series by a harmonic-weighted autocorrelation that prefers tempos near
// 120 BPM, refined between lags. Pure functions, safe to call from several
// threads at once.
class BpmAnalyzer {
public:
    static constexpr int frameSize = 1024;
    static constexpr int hopSize = 128;
    static constexpr int binCount = frameSize / 2 + 1;
    static constexpr double sampleRate = 11025.0;
    static constexpr double frameRate = sampleRate / hopSize; // 86.1328125 flux values per second
    // Below this many samples no transform work is done at all.
    static constexpr std::size_t minSamples = 8192;

    // One flux value per frame after the first: the summed positive change of
    // the 513 bin magnitudes from the previous frame. Empty below minSamples.
    static std::vector<double> spectralFlux(const float* samples, std::size_t count);

    // The tempo in BPM (unrounded, 60..200) or nothing.
    static std::optional<double> tempoFromFlux(const std::vector<double>& flux, double frameRate);

    // The symmetric 1024-point Hann window used for every frame.
    static std::vector<double> hannWindow();
};
