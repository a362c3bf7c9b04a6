/*
 * Adds wheel deltas up in _pending across calls and returns the volume moved by at most one step
 * once a whole notch has built up.
 */
#include "modules/main/mediabar/wheel_volume.h"

#include <algorithm>

WheelVolume::WheelVolume(QObject* parent) : QObject(parent) {}

double WheelVolume::next(double volume, int angleDeltaY) {
    if (angleDeltaY == 0)
        return volume;
    if ((_pending > 0 && angleDeltaY < 0) || (_pending < 0 && angleDeltaY > 0))
        _pending = 0;
    _pending += angleDeltaY;
    if (std::abs(_pending) < notchUnits)
        return volume;
    const int direction = _pending > 0 ? 1 : -1;
    // Keep what is left of a partial notch beyond the whole ones consumed.
    _pending %= notchUnits;
    return std::clamp(volume + direction * volumeStep, 0.0, 1.0);
}

double WheelVolume::nextAnyDirection(double volume, int angleDeltaX, int angleDeltaY) {
    return next(volume, angleDeltaY != 0 ? angleDeltaY : std::abs(angleDeltaX));
}
