#pragma once

#include "chromagram.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace KeyFinder {

class LowPassFilter;
class ChromaTransform;
class TemporalWindow;
class FftAdapter;

// Scratch state of one chromagram run, carried from one progressive call to
// the next: the mix-down of an incomplete frame, the filter history, the
// decimated audio not yet framed, the FFT plan and the growing chromagram.
// Only the audio still needed is kept, so a long input costs little memory.
class Workspace {
public:
    Workspace();
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    Chromagram* chromagram = nullptr;

private:
    friend class KeyFinder;

    bool _started = false;
    bool _finished = false;
    unsigned _frameRate = 0;
    unsigned _channels = 0;
    unsigned _factor = 1;
    const LowPassFilter* _filter = nullptr;
    const ChromaTransform* _transform = nullptr;
    const TemporalWindow* _window = nullptr;

    // Channels summed so far for the frame that is not complete yet.
    double _partialSum = 0.0;
    unsigned _partialCount = 0;

    // Mono samples from absolute index _monoBase onwards.
    std::vector<double> _mono;
    std::int64_t _monoBase = 0;
    std::int64_t _monoCount = 0;
    // Index of the next decimated output (centred on mono sample _nextOutput * factor).
    std::int64_t _nextOutput = 0;

    // Decimated samples whose frames have not all been analysed.
    std::vector<double> _decimated;

    std::unique_ptr<FftAdapter> _fft;
    std::unique_ptr<Chromagram> _chromagram;
};

} // namespace KeyFinder
