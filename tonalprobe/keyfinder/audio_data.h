#pragma once

#include <vector>

namespace KeyFinder {

// Interleaved PCM handed to the chromagram: frame rate, channel count and the
// samples widened to doubles.
class AudioData {
public:
    unsigned getFrameRate() const { return _frameRate; }
    void setFrameRate(unsigned frameRate);
    unsigned getChannels() const { return _channels; }
    void setChannels(unsigned channels);

    unsigned getSampleCount() const { return static_cast<unsigned>(_samples.size()); }
    // Appends `count` zero samples.
    void addToSampleCount(unsigned count);
    double getSample(unsigned index) const;
    void setSample(unsigned index, double value);

    const std::vector<double>& samples() const { return _samples; }

private:
    unsigned _frameRate = 0;
    unsigned _channels = 0;
    std::vector<double> _samples;
};

} // namespace KeyFinder
