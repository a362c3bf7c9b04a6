#pragma once

// The stereo meter's levels: per channel a displayed level, a peak line and
// the input, advanced once per display frame. Blocks arrive faster than
// frames, so a frame's input is the largest block peak since the last step.
class MeterState {
public:
    static constexpr double levelFall = 0.018;
    static constexpr double peakFall = 0.004;
    static constexpr double inputFall = 0.004;

    struct Channel {
        double level = 0;
        double peak = 0;
        double input = 0;
    };

    // Interleaved samples; nothing happens for no samples or no channels.
    void feed(const float* samples, int count, int channels);
    // True when a level or a peak moved.
    bool step();
    bool settled() const;

    const Channel& left() const { return _left; }
    const Channel& right() const { return _right; }

private:
    Channel _left;
    Channel _right;
    double _pendingLeft = 0;
    double _pendingRight = 0;
    bool _pending = false;
    // The last block's peaks and the frames stepped since it came.
    double _heldLeft = 0;
    double _heldRight = 0;
    int _framesWithoutBlock = 0;
};
