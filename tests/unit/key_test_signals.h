#pragma once

// Test signals for the key tool and its chromagram library: sine tones and
// chords with a few decaying harmonics, as interleaved 32-bit floats.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace KeyTestSignals {

inline double midiFrequency(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// `frames` frames of a sum of sines, the same on every channel.
inline std::vector<float> tones(const std::vector<double>& frequencies, std::int64_t frames, int rate,
                                int channels = 1, double amplitude = 0.2) {
    std::vector<float> out(static_cast<std::size_t>(frames * channels));
    for (std::int64_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        double s = 0.0;
        for (double f : frequencies)
            s += std::sin(2.0 * std::numbers::pi * f * t);
        for (int c = 0; c < channels; ++c)
            out[static_cast<std::size_t>(i * channels + c)] = float(amplitude * s);
    }
    return out;
}

// A struck chord of MIDI notes: four harmonics each, a short attack and a
// decay, `seconds` long.
inline std::vector<float> chord(const std::vector<int>& notes, double seconds, int rate, int channels = 1) {
    const auto frames = static_cast<std::int64_t>(seconds * rate);
    std::vector<float> out(static_cast<std::size_t>(frames * channels));
    for (std::int64_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const double envelope = std::min(1.0, t / 0.01) * std::exp(-1.2 * t);
        double s = 0.0;
        for (int note : notes)
            for (int h = 1; h <= 4; ++h) {
                const double f = midiFrequency(note) * h;
                if (f < rate / 2.0)
                    s += std::sin(2.0 * std::numbers::pi * f * t) / (h * h);
            }
        for (int c = 0; c < channels; ++c)
            out[static_cast<std::size_t>(i * channels + c)] = float(0.15 * envelope * s);
    }
    return out;
}

inline void append(std::vector<float>& to, const std::vector<float>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

} // namespace KeyTestSignals
