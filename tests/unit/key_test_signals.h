#pragma once

// Test signals for the key tool and its chromagram library: sine tones and
// chords with a few decaying harmonics, as interleaved 32-bit floats.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

namespace KeyTestSignals {

inline double midiFrequency(int note) {
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// Sine oscillators advanced by rotation: far cheaper than one sin() per
// sample, and accurate to well below a 16-bit step over minutes of audio.
class Oscillators {
public:
    Oscillators(const std::vector<double>& frequencies, const std::vector<double>& gains, int rate) {
        for (std::size_t i = 0; i < frequencies.size(); ++i) {
            const double w = 2.0 * std::numbers::pi * frequencies[i] / rate;
            _step.emplace_back(std::cos(w), std::sin(w));
            _phase.emplace_back(1.0, 0.0);
            _gain.push_back(gains[i]);
        }
    }
    double next() {
        double s = 0.0;
        for (std::size_t i = 0; i < _phase.size(); ++i) {
            s += _gain[i] * _phase[i].imag();
            _phase[i] *= _step[i];
        }
        return s;
    }

private:
    std::vector<std::complex<double>> _step, _phase;
    std::vector<double> _gain;
};

// `frames` frames of a sum of sines, the same on every channel.
inline std::vector<float> tones(const std::vector<double>& frequencies, std::int64_t frames, int rate,
                                int channels = 1, double amplitude = 0.2) {
    Oscillators oscillators(frequencies, std::vector<double>(frequencies.size(), amplitude), rate);
    std::vector<float> out(static_cast<std::size_t>(frames * channels));
    for (std::int64_t i = 0; i < frames; ++i) {
        const float s = float(oscillators.next());
        for (int c = 0; c < channels; ++c)
            out[static_cast<std::size_t>(i * channels + c)] = s;
    }
    return out;
}

// A struck chord of MIDI notes: four harmonics each, a short attack and a
// decay, `seconds` long.
inline std::vector<float> chord(const std::vector<int>& notes, double seconds, int rate, int channels = 1) {
    std::vector<double> frequencies, gains;
    for (int note : notes)
        for (int h = 1; h <= 4; ++h)
            if (midiFrequency(note) * h < rate / 2.0) {
                frequencies.push_back(midiFrequency(note) * h);
                gains.push_back(1.0 / (h * h));
            }
    Oscillators oscillators(frequencies, gains, rate);
    const auto frames = static_cast<std::int64_t>(seconds * rate);
    std::vector<float> out(static_cast<std::size_t>(frames * channels));
    const double decay = std::exp(-1.2 / rate);
    double envelope = 1.0;
    for (std::int64_t i = 0; i < frames; ++i) {
        const double attack = std::min(1.0, double(i) / rate / 0.01);
        const float s = float(0.15 * attack * envelope * oscillators.next());
        envelope *= decay;
        for (int c = 0; c < channels; ++c)
            out[static_cast<std::size_t>(i * channels + c)] = s;
    }
    return out;
}

inline void append(std::vector<float>& to, const std::vector<float>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

} // namespace KeyTestSignals
