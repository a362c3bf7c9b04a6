/*
 * Setters validate as they store: a zero rate or channel count, an index past the end, or a
 * non-finite value throws KeyFinder::Exception and leaves the stored data unchanged.
 */
#include "audio_data.h"

#include "exception.h"

#include <cmath>

namespace KeyFinder {

void AudioData::setFrameRate(unsigned frameRate) {
    if (frameRate == 0)
        throw Exception("frame rate must be > 0");
    _frameRate = frameRate;
}

void AudioData::setChannels(unsigned channels) {
    if (channels == 0)
        throw Exception("channel count must be > 0");
    _channels = channels;
}

void AudioData::addToSampleCount(unsigned count) {
    // Compares against the remaining room instead of adding, so size() + count cannot wrap.
    if (count > _samples.max_size() - _samples.size())
        throw Exception("sample count too large");
    _samples.resize(_samples.size() + count, 0.0);
}

double AudioData::getSample(unsigned index) const {
    if (index >= _samples.size())
        throw Exception("sample index out of range");
    return _samples[index];
}

void AudioData::setSample(unsigned index, double value) {
    if (index >= _samples.size())
        throw Exception("sample index out of range");
    if (!std::isfinite(value))
        throw Exception("sample value is not finite");
    _samples[index] = value;
}

} // namespace KeyFinder
