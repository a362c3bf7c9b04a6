#include "widgets/ui/spectrum/meter_state.h"

#include <algorithm>
#include <cmath>

void MeterState::feed(const float* samples, int count, int channels) {
    if (count <= 0 || channels <= 0)
        return;
    const int frames = count / channels;
    double l = 0, r = 0;
    for (int f = 0; f < frames; ++f) {
        l = std::max(l, double(std::abs(samples[f * channels])));
        if (channels >= 2)
            r = std::max(r, double(std::abs(samples[f * channels + 1])));
    }
    if (channels < 2)
        r = l;
    l = std::clamp(l, 0.0, 1.0);
    r = std::clamp(r, 0.0, 1.0);
    _pendingLeft = _pending ? std::max(_pendingLeft, l) : l;
    _pendingRight = _pending ? std::max(_pendingRight, r) : r;
    _pending = true;
}

namespace {

// A falling level (or peak line) stops at the input: the bars never show
// less than the signal's peak. A steady signal so shows a steady level,
// rather than one that drops a step below it every other frame and jumps
// back with the next block.
bool advance(MeterState::Channel& c) {
    const double level = c.level, peak = c.peak;
    c.level = c.input > c.level ? c.input : std::max(c.level - MeterState::levelFall, c.input);
    c.peak = c.input > c.peak ? c.input : std::max(c.peak - MeterState::peakFall, c.input);
    c.input = std::max(c.input - MeterState::inputFall, 0.0);
    return c.level != level || c.peak != peak;
}

} // namespace

bool MeterState::step() {
    if (_pending) {
        _left.input = _heldLeft = _pendingLeft;
        _right.input = _heldRight = _pendingRight;
        _pending = false;
        _framesWithoutBlock = 0;
    } else if (++_framesWithoutBlock == 1) {
        // Blocks come at the tap's pace, not the display's: one frame that
        // falls between two late blocks is not the signal going quiet, and
        // keeps the last block's peak. The fall starts with the next one.
        _left.input = _heldLeft;
        _right.input = _heldRight;
    }
    const bool l = advance(_left);
    const bool r = advance(_right);
    return l || r;
}

bool MeterState::settled() const {
    auto still = [](const Channel& c) { return c.level == 0 && c.peak == 0 && c.input == 0; };
    return !_pending && still(_left) && still(_right);
}
