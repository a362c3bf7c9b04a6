/*
 * Stereo blocks are turned into side/mid points kept in two rings of `ringSize`, and the
 * left/right correlation is smoothed from block to block. feed() writes up to about 220 points a
 * block and flags the cloud as moved unless a full cloud of one point gets more of that point.
 * step() reports a feed and, while not playing, shrinks the cloud and lets the correlation decay.
 */
#include "widgets/ui/spectrum/scope_state.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

void ScopeState::feed(const float* samples, int count, int channels) {
    _fed = true;
    // Mono or too short input adds no points and sets the correlation straight to 1.
    if (channels < 2 || count < 2) {
        _correlation = 1.0;
        return;
    }
    const int frames = count / channels;
    // For 4410 frames the step is 20, so frames 0, 20, up to 4400 give 221 points.
    const int step = std::max(frames / 220, 1);
    const float invSqrt2 = float(1.0 / std::numbers::sqrt2);
    // Taken before writing: the ring was full and every point in it equal to the newest one.
    const bool wasOnePoint = _count == ringSize && _sameRun >= ringSize;
    bool allSame = true;
    for (int f = 0; f < frames; f += step) {
        const float l = samples[f * channels], r = samples[f * channels + 1];
        const float side = (l - r) * invSqrt2, mid = (l + r) * invSqrt2;
        // side(0) and mid(0) still read the newest point written before this one.
        const bool same = _count > 0 && side == this->side(0) && mid == this->mid(0);
        _sameRun = same ? std::min(_sameRun + 1, ringSize) : 1;
        allSame = allSame && same;
        _side[size_t(_write)] = side;
        _mid[size_t(_write)] = mid;
        _write = (_write + 1) % ringSize;
        _count = std::min(_count + 1, ringSize);
    }
    if (!(wasOnePoint && allSame))
        _cloudMoved = true;
    double lr = 0, ll = 0, rr = 0;
    for (int f = 0; f < frames; ++f) {
        const double l = samples[f * channels], r = samples[f * channels + 1];
        lr += l * r;
        ll += l * l;
        rr += r * r;
    }
    const double denom = std::sqrt(ll * rr);
    const double target = denom <= 1e-9 ? 0.0 : std::clamp(lr / denom, -1.0, 1.0);
    // The correlation moves a quarter of the way to the block's value: from 0 towards 1 it reads
    // 0.25.
    _correlation += (target - _correlation) * 0.25;
}

bool ScopeState::step() {
    const bool fed = std::exchange(_fed, false);
    if (_playing || _count == 0)
        return fed;
    // A full ring of 900 drains in 30 frames at 30 points each.
    _count = std::max(_count - drainPerFrame, 0);
    _cloudMoved = true;
    if (_correlation != 0)
        _correlation *= correlationFall;
    return true;
}

QColor ScopeState::correlationColor(double correlation, const QColor& base) {
    if (correlation < -0.1)
        return QColor::fromRgba(0xFFEF5350);
    if (correlation < 0.35)
        return QColor::fromRgba(0xFF66BB6A);
    return base;
}
